#include "server/XMLMOPParser.h"

#include <mutex>

using kiv::com::throwIfFailed;

namespace {

// The class id behind "kivMOP.MOPParser", looked up once: every received
// document makes a parser, and the lookup reads the registry each time.
HRESULT parserClassId(CLSID *clsid) {
    static std::mutex mutex;
    static CLSID cached = CLSID_NULL;
    std::lock_guard lock(mutex);
    if (cached == CLSID_NULL) {
        HRESULT hr = CLSIDFromProgID(u"kivMOP.MOPParser", &cached);
        if (FAILED(hr)) {
            cached = CLSID_NULL;
            return hr;
        }
    }
    *clsid = cached;
    return S_OK;
}

} // namespace

CXMLMOPParser::CXMLMOPParser(std::u16string_view text) {
    CLSID clsid;
    throwIfFailed(parserClassId(&clsid));
    throwIfFailed(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, _MOPParser::iid,
                                   m_parser.putVoid()));
    kiv::com::Bstr source(text);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(m_parser->loadXML(source, &loaded));
}
