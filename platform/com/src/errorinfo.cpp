/*
 * Carries failure details between COM code and C++ code through one error object per thread. A
 * failing method calls reportError, which builds an ErrorInfo and parks it in t_errorInfo; the
 * code that sees the failed HRESULT then picks it up with GetErrorInfo, as a ComError in
 * throwIfFailed or as an EXCEPINFO in fillExcepInfoFromErrorInfo. Picking up empties the slot, so
 * the details can be read once and must be fetched on the thread that reported them. sameObject
 * stands apart and compares two interface pointers for object identity.
 */
#include "kivcom/object.h"

#include "kivtext/text.h"

#include <cstdio>

namespace kiv::com {
namespace {

// The error object of the runtime: what CreateErrorInfo hands out.
class ErrorInfo final : public ComObject<ErrorInfo, IErrorInfo, ICreateErrorInfo> {
  public:
    HRESULT GetGUID(GUID *p) override {
        if (!p)
            return E_INVALIDARG;
        *p = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR *p) override { return copyOut(m_source, p); }
    HRESULT GetDescription(BSTR *p) override { return copyOut(m_description, p); }
    HRESULT GetHelpFile(BSTR *p) override { return copyOut(m_helpFile, p); }
    HRESULT GetHelpContext(DWORD *p) override {
        if (!p)
            return E_INVALIDARG;
        *p = m_helpContext;
        return S_OK;
    }
    HRESULT SetGUID(REFGUID g) override {
        m_guid = g;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return assign(m_source, s); }
    HRESULT SetDescription(LPOLESTR s) override { return assign(m_description, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return assign(m_helpFile, s); }
    HRESULT SetHelpContext(DWORD c) override {
        m_helpContext = c;
        return S_OK;
    }

  private:
    // Every string getter ends here. The out pointer is overwritten without a look at what it
    // held, so a caller passes one that owns no string.
    static HRESULT copyOut(const Bstr &b, BSTR *p) {
        if (!p)
            return E_INVALIDARG;
        *p = b.copy();
        return S_OK;
    }
    static HRESULT assign(Bstr &b, LPOLESTR s) {
        b = Bstr(s);
        return S_OK;
    }
    GUID m_guid = GUID_NULL;
    Bstr m_source, m_description, m_helpFile;
    DWORD m_helpContext = 0;
};

thread_local ComPtr<IErrorInfo> t_errorInfo;

} // namespace

// Gives hr back unchanged whether or not the error object could be made, so a method can report
// and return in one statement. Help file and help context keep their defaults.
HRESULT reportError(std::u16string_view description, std::u16string_view source, REFIID iid,
                    HRESULT hr) {
    ComPtr<ICreateErrorInfo> create;
    if (SUCCEEDED(CreateErrorInfo(create.put()))) {
        Bstr d(description), s(source);
        create->SetDescription(d.get());
        create->SetSource(s.get());
        create->SetGUID(iid);
        if (auto info = create.as<IErrorInfo>())
            SetErrorInfo(0, info.get());
    }
    return hr;
}

HRESULT reportErrorUtf8(std::string_view description, std::string_view source, REFIID iid,
                        HRESULT hr) {
    return reportError(kiv::text::utf8ToUtf16(description), kiv::text::utf8ToUtf16(source), iid,
                       hr);
}

void fillExcepInfoFromErrorInfo(EXCEPINFO *excep) {
    if (!excep)
        return;
    // The code is there even when the method left no error object.
    excep->wCode = 0;
    excep->scode = DISP_E_EXCEPTION;
    // Without an error object the strings and the help context are left as the caller set them;
    // only the two codes above are written.
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return;
    info->GetSource(&excep->bstrSource);
    info->GetDescription(&excep->bstrDescription);
    info->GetHelpFile(&excep->bstrHelpFile);
    info->GetHelpContext(&excep->dwHelpContext);
}

// The base class is built before the members, so it reads description before the move empties it.
// An empty description gives a what() such as "COM call failed: 0x80004005".
ComError::ComError(HRESULT hr, std::string description, std::string source)
    : std::runtime_error(description.empty() ? "COM call failed: " + formatHresult(hr)
                                             : description),
      m_hr(hr), m_description(std::move(description)), m_source(std::move(source)) {}

std::string formatHresult(HRESULT hr) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", unsigned(hr));
    return buf;
}

void throwIfFailed(HRESULT hr) {
    if (SUCCEEDED(hr))
        return;
    std::string description, source;
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) == S_OK && info) {
        Bstr d, s;
        info->GetDescription(d.put());
        info->GetSource(s.put());
        description = d.utf8();
        source = s.utf8();
    }
    throw ComError(hr, description, source);
}

bool sameObject(IUnknown *a, IUnknown *b) {
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    // COM lets an object hand out different pointers for its interfaces, but a query for IUnknown
    // gives the same one each time. Both references are held until the comparison is done.
    ComPtr<IUnknown> ua, ub;
    a->QueryInterface(IID_IUnknown, ua.putVoid());
    b->QueryInterface(IID_IUnknown, ub.putVoid());
    return ua.get() == ub.get();
}

} // namespace kiv::com

extern "C" {

HRESULT CreateErrorInfo(ICreateErrorInfo **pp) {
    return kiv::com::createObject<kiv::com::ErrorInfo>(ICreateErrorInfo::iid,
                                                       reinterpret_cast<void **>(pp));
}

HRESULT SetErrorInfo(ULONG, IErrorInfo *info) {
    // Replaces what the thread had; a null info empties the slot.
    kiv::com::t_errorInfo = info;
    return S_OK;
}

// Hands the thread's error object to the caller and clears it, as the
// platform does; S_FALSE when there is none.
HRESULT GetErrorInfo(ULONG, IErrorInfo **pp) {
    if (!pp)
        return E_INVALIDARG;
    *pp = kiv::com::t_errorInfo.detach();
    return *pp ? S_OK : S_FALSE;
}
}
