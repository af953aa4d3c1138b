#include "kivcom/types.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "kivtext/text.h"

// Layout: [uint32 byte length][characters][NUL char16_t]. The BSTR points at
// the first character. The header is 8 bytes to keep the characters aligned.
namespace {
constexpr std::size_t kHeader = 8;

BSTR allocBytes(const void *data, std::size_t bytes) {
    if (bytes > std::numeric_limits<std::uint32_t>::max() - 16)
        return nullptr;
    auto *block = static_cast<char *>(std::malloc(kHeader + bytes + sizeof(OLECHAR) + 1));
    if (!block)
        return nullptr;
    std::uint32_t len = std::uint32_t(bytes);
    std::memcpy(block + kHeader - 4, &len, 4);
    if (data)
        std::memcpy(block + kHeader, data, bytes);
    else
        std::memset(block + kHeader, 0, bytes);
    // Terminate both as a wide string and, for odd byte lengths, as bytes.
    block[kHeader + bytes] = 0;
    block[kHeader + bytes + 1] = 0;
    block[kHeader + bytes + 2] = 0;
    return reinterpret_cast<BSTR>(block + kHeader);
}
} // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR *psz) {
    if (!psz)
        return nullptr;
    std::size_t n = std::char_traits<char16_t>::length(psz);
    return allocBytes(psz, n * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR *strIn, UINT ui) {
    return allocBytes(strIn, std::size_t(ui) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char *psz, UINT len) {
    return allocBytes(psz, len);
}

int SysReAllocString(BSTR *pbstr, const OLECHAR *psz) {
    if (!pbstr)
        return FALSE;
    BSTR n = SysAllocString(psz);
    if (psz && !n)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = n;
    return TRUE;
}

int SysReAllocStringLen(BSTR *pbstr, const OLECHAR *psz, UINT len) {
    if (!pbstr)
        return FALSE;
    BSTR n = SysAllocStringLen(psz, len);
    if (!n)
        return FALSE;
    SysFreeString(*pbstr);
    *pbstr = n;
    return TRUE;
}

void SysFreeString(BSTR b) {
    if (b)
        std::free(reinterpret_cast<char *>(b) - kHeader);
}

UINT SysStringByteLen(BSTR b) {
    if (!b)
        return 0;
    std::uint32_t len;
    std::memcpy(&len, reinterpret_cast<char *>(b) - 4, 4);
    return len;
}

UINT SysStringLen(BSTR b) {
    return SysStringByteLen(b) / sizeof(OLECHAR);
}
}

namespace kiv::com {
BSTR allocBstr(std::u16string_view s) {
    return allocBytes(s.data(), s.size() * sizeof(OLECHAR));
}
BSTR allocBstrUtf8(std::string_view utf8) {
    return allocBstr(kiv::text::utf8ToUtf16(utf8));
}
std::string bstrToUtf8(const OLECHAR *b) {
    return kiv::text::utf16ToUtf8(bstrView(b));
}
} // namespace kiv::com
