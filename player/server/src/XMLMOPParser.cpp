#include "server/XMLMOPParser.h"

#include <mutex>

using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

// The class object behind "kivMOP.MOPParser", looked up once: every received
// document makes a parser, and each lookup by name reads the registry and
// resolves the module again. It is kept for the life of the process, as the
// module stays loaded anyway.
HRESULT parserFactory(IClassFactory **factory) {
    static std::mutex mutex;
    static IClassFactory *cached = nullptr;
    std::lock_guard lock(mutex);
    if (!cached) {
        CLSID clsid;
        HRESULT hr = CLSIDFromProgID(u"kivMOP.MOPParser", &clsid);
        if (SUCCEEDED(hr))
            hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                                  reinterpret_cast<void **>(&cached));
        if (FAILED(hr)) {
            cached = nullptr;
            return hr;
        }
    }
    cached->AddRef();
    *factory = cached;
    return S_OK;
}

} // namespace

CXMLMOPParser::CXMLMOPParser(std::u16string_view text) : CXMLMOPParser(kiv::com::Bstr(text)) {}

CXMLMOPParser::CXMLMOPParser(kiv::com::Bstr text) {
    ComPtr<IClassFactory> factory;
    throwIfFailed(parserFactory(factory.put()));
    throwIfFailed(factory->CreateInstance(nullptr, _MOPParser::iid, m_parser.putVoid()));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(m_parser->loadXML(text, &loaded));
}
