// Reads page sources (a "Template" document whose "page" element is the page
// template) through the record store, and hands out the page element of the
// document the store loaded. The scheme is read once for all sources, and the
// element is used as it stands instead of being written out as text and
// parsed again.
#pragma once

#include "Trove2.h"
#include "msxml/msxml.h"

#include "kivcom/comptr.h"

#include <string>

class PageSourceReader {
  public:
    enum class Outcome {
        // The source, or the scheme, does not load as a record set.
        NotLoaded,
        // It loads but holds no record.
        NoRecord,
        // Its record has no page element: the page template is empty.
        NoPage,
        Found,
    };

    explicit PageSourceReader(const std::string &schemePath);
    PageSourceReader(const PageSourceReader &) = delete;
    PageSourceReader &operator=(const PageSourceReader &) = delete;

    // Loads the source at `path`; `page` is its page element when Found. The
    // element belongs to a document of its own, kept alive by the element.
    Outcome read(const std::string &path, kiv::com::ComPtr<IXMLDOMElement> &page) const;

  private:
    kiv::com::ComPtr<ITrove> m_trove;
    kiv::com::ComPtr<IKWBSchema> m_schema;
};
