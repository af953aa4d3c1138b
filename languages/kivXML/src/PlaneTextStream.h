// The text sink handed to QueryEnvironment handlers for one marker.
#pragma once

#include "kivXML.h"

#include <string>

namespace kiv::xml {

using namespace kiv::com;

// The object is reference counted, so a handler may hold it beyond the event. text() returns a
// reference to the member, valid only while the stream lives and until the next write changes it.
class PlaneTextStream final
    : public ComObject<PlaneTextStream, _PlaneTextStream, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _PlaneTextStream::iid;
    static const DispatchTable &dispatchTable();

    HRESULT put_PlaneText(BSTR value) override;
    HRESULT get_PlaneText(BSTR *value) override;
    HRESULT writeText(BSTR strText, VARIANT_BOOL *result) override;

    const std::u16string &text() const { return m_text; }

  private:
    std::u16string m_text;
};

} // namespace kiv::xml
