// One run of kivXML.MultiText with an environment sink connected: expands the
// text of template elements and writes pages in the suite's 8-bit code page.
#pragma once

#include "kivXML.h"
#include "msxml/msxml.h"

#include "kivcom/comptr.h"

#include <string>

class MultiTextRun {
  public:
    // Creates the MultiText object; valid() tells whether it could be made.
    MultiTextRun();
    // Disconnects the sink.
    ~MultiTextRun();
    MultiTextRun(const MultiTextRun &) = delete;
    MultiTextRun &operator=(const MultiTextRun &) = delete;

    bool valid() const { return bool(m_multiText); }
    // Connects `sink` (created with `created`) to the MultiText events.
    // Raises "CCI Event sink failed" when the sink could not be made and
    // "DispEventAdvise failed" when it cannot be connected.
    void connect(HRESULT created, IDispatch *sink);
    // The text of the element's children with its markers expanded; the
    // failed result of the expansion otherwise.
    HRESULT expand(IXMLDOMElement *element, std::u16string &text);

  private:
    kiv::com::ComPtr<_MultiText> m_multiText;
    kiv::com::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

// A new DOM document; none when the DOM cannot be created.
kiv::com::ComPtr<IXMLDOMDocument> createDocument();

// Writes the expanded text to `path` in code page 932 with every line end as
// CR LF (a LF alone gains its CR, a CR LF stays as it is). The file is
// replaced whole or not at all, and not at all when it already holds those
// bytes. False when it could not be written.
bool writePageText(const std::string &path, std::u16string_view text);
