/*
 * Converts GUIDs between their text and binary forms, makes random ones, and supplies the task
 * memory functions. parseGuid and formatGuid do the work on UTF-8 text; the extern "C" functions
 * wrap them for UTF-16 strings and HRESULTs. StringFromCLSID hands out memory from CoTaskMemAlloc,
 * which the caller returns through CoTaskMemFree.
 */
#include "kivcom/types.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "kivtext/text.h"

namespace kiv::com {

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

bool parseGuid(std::string_view text, GUID *out) {
    // Braces are optional here and only count as a pair: 38 characters shrink to the 36 between
    // them, and a lone brace fails on length or as a bad digit.
    if (text.size() == 38 && text.front() == '{' && text.back() == '}')
        text = text.substr(1, 36);
    if (text.size() != 36)
        return false;
    // Dashes stand exactly between the groups and nowhere else: every other
    // place holds a hex digit, so all sixteen bytes are read.
    std::uint8_t bytes[16];
    int n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-')
                return false;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        bytes[n++] = std::uint8_t(hi * 16 + lo);
        i += 2;
    }
    // The text gives the first three fields most significant byte first, so they are put together
    // by shifts, whatever the byte order of the machine: "00112233" gives Data1 0x00112233. Data4
    // is plain bytes and is copied.
    GUID g;
    g.Data1 = std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 |
              std::uint32_t(bytes[2]) << 8 | bytes[3];
    g.Data2 = std::uint16_t(bytes[4] << 8 | bytes[5]);
    g.Data3 = std::uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(g.Data4, bytes + 8, 8);
    if (out)
        *out = g;
    return true;
}

std::string formatGuid(REFGUID g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                  g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

} // namespace kiv::com

extern "C" {

HRESULT CoCreateGuid(GUID *pguid) {
    if (!pguid)
        return E_INVALIDARG;
    std::uint8_t b[16];
    bool ok = false;
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ok = ::read(fd, b, sizeof b) == ssize_t(sizeof b);
        ::close(fd);
    }
    // A short read counts as a failure, and then all 16 bytes are drawn again.
    if (!ok) {
        std::random_device rd;
        for (auto &x : b)
            x = std::uint8_t(rd());
    }
    // Only the marked bits change: 0xAB in b[6] becomes 0x4B, and 0xFF in b[8] becomes 0xBF.
    b[6] = std::uint8_t((b[6] & 0x0F) | 0x40); // version 4
    b[8] = std::uint8_t((b[8] & 0x3F) | 0x80); // variant 1
    pguid->Data1 =
        std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | b[3];
    pguid->Data2 = std::uint16_t(b[4] << 8 | b[5]);
    pguid->Data3 = std::uint16_t(b[6] << 8 | b[7]);
    std::memcpy(pguid->Data4, b + 8, 8);
    return S_OK;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID *pclsid) {
    if (!pclsid)
        return E_INVALIDARG;
    *pclsid = GUID_NULL;
    // A null string is accepted and means GUID_NULL.
    if (!lpsz)
        return S_OK;
    std::string text = kiv::text::utf16ToUtf8(lpsz);
    // Unlike parseGuid, this insists on the braces. On failure *pclsid stays GUID_NULL, since
    // parseGuid writes only a complete result.
    if (text.empty() || text.front() != '{' || !kiv::com::parseGuid(text, pclsid))
        return CO_E_CLASSSTRING;
    return S_OK;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID *piid) {
    HRESULT hr = CLSIDFromString(lpsz, piid);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}

void *CoTaskMemAlloc(std::size_t cb) {
    // A request for 0 bytes still gets a block of its own, so null means out of memory and nothing
    // else.
    return std::malloc(cb ? cb : 1);
}
void CoTaskMemFree(void *pv) {
    std::free(pv);
}

HRESULT StringFromCLSID(REFCLSID rclsid, LPOLESTR *lplpsz) {
    if (!lplpsz)
        return E_INVALIDARG;
    std::u16string s = kiv::text::utf8ToUtf16(kiv::com::formatGuid(rclsid));
    auto *p = static_cast<OLECHAR *>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
    if (!p)
        return E_OUTOFMEMORY;
    std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(OLECHAR));
    *lplpsz = p;
    return S_OK;
}

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
    std::string s = kiv::com::formatGuid(rguid);
    // The 38 characters need 39 places with the terminator: cchMax 38 writes nothing and gives 0,
    // cchMax 39 gives 39.
    if (!lpsz || cchMax < int(s.size() + 1))
        return 0;
    for (std::size_t i = 0; i < s.size(); ++i)
        lpsz[i] = char16_t(s[i]);
    lpsz[s.size()] = 0;
    return int(s.size() + 1);
}
}
