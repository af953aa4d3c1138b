// The thread's error info as the tests read it.
#pragma once

#include <string>

#include "kivcom/com.h"

namespace kiv::test {

namespace detail {
inline std::string errorText(HRESULT (IErrorInfo::*get)(BSTR *)) {
    kiv::com::ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    kiv::com::Bstr text;
    (info.get()->*get)(text.put());
    // GetErrorInfo hands the error over; put it back for the next reader.
    SetErrorInfo(0, info.get());
    return text.utf8();
}
} // namespace detail

// Description of the thread's error info, "" when there is none.
inline std::string errorDescription() {
    return detail::errorText(&IErrorInfo::GetDescription);
}

// Source of the thread's error info, "" when there is none.
inline std::string errorSource() {
    return detail::errorText(&IErrorInfo::GetSource);
}

} // namespace kiv::test
