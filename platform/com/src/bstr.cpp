#include "kivcom/types.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "kivtext/text.h"

// Its poisoning macros do nothing outside a sanitizer build.
#include <sanitizer/asan_interface.h>

// Layout: [uint32 byte length][characters][NUL char16_t]. The BSTR points at
// the first character. The header is 8 bytes to keep the characters aligned.
namespace {
constexpr std::size_t kHeader = 8;

// Short texts (tags, keys, values read through the interfaces) are made and
// released by the hundred in every request. The block of one released on a
// thread is kept, a few of each size, for the next text of its size made on
// that thread, instead of a trip through the allocator each way. A kept
// block is poisoned for the address sanitizer, so that a text used or
// released again after its release is still caught.
constexpr std::size_t kGrain = 16;
constexpr std::size_t kKeptSizes = 16; // blocks of up to 256 bytes are kept
constexpr std::size_t kKeptPerSize = 16;

// The block of a text of `bytes`: header, characters, a wide and a byte NUL.
std::size_t blockBytes(std::size_t bytes) {
    return kHeader + bytes + sizeof(OLECHAR) + 1;
}
// The size a block of `bytes` is kept under, in grains; above kKeptSizes
// for a block that is not kept.
std::size_t grainsOf(std::size_t bytes) {
    return (blockBytes(bytes) + kGrain - 1) / kGrain;
}

// Zero-initialised and trivially destroyed, so that it can be used until
// the thread ends, from the destructors of other objects too.
struct KeptBlocks {
    char *blocks[kKeptSizes][kKeptPerSize];
    unsigned char count[kKeptSizes];
    bool armed;  // the thread's KeptRelease is made
    bool closed; // the thread is ending: released blocks go straight back
};
thread_local KeptBlocks kept;

// Gives the kept blocks back when the thread ends; made when the thread
// keeps its first block.
struct KeptRelease {
    bool made = false;
    ~KeptRelease() {
        KeptBlocks &k = kept;
        k.closed = true;
        for (std::size_t s = 0; s < kKeptSizes; ++s) {
            while (k.count[s] > 0) {
                char *block = k.blocks[s][--k.count[s]];
                ASAN_UNPOISON_MEMORY_REGION(block, (s + 1) * kGrain);
                std::free(block);
            }
        }
    }
};
thread_local KeptRelease keptRelease;

[[gnu::noinline]] void armRelease() {
    keptRelease.made = true;
}

char *newBlock(std::size_t bytes) {
    const std::size_t grains = grainsOf(bytes);
    if (grains > kKeptSizes)
        return static_cast<char *>(std::malloc(blockBytes(bytes)));
    KeptBlocks &k = kept;
    unsigned char &count = k.count[grains - 1];
    if (count == 0)
        return static_cast<char *>(std::malloc(grains * kGrain));
    char *block = k.blocks[grains - 1][--count];
    ASAN_UNPOISON_MEMORY_REGION(block, grains * kGrain);
    return block;
}

void releaseBlock(char *block, std::size_t bytes) {
    const std::size_t grains = grainsOf(bytes);
    if (grains > kKeptSizes) {
        std::free(block);
        return;
    }
    // The thread's blocks are found once, before any call: each look-up of
    // a thread-local of a shared library is a call itself.
    KeptBlocks *const k = &kept;
    unsigned char &count = k->count[grains - 1];
    char **const blocks = k->blocks[grains - 1];
    if (k->closed || count >= kKeptPerSize) {
        std::free(block);
        return;
    }
    ASAN_POISON_MEMORY_REGION(block, grains * kGrain);
    blocks[count++] = block;
    if (!k->armed) {
        k->armed = true;
        armRelease();
    }
}

BSTR allocBytes(const void *data, std::size_t bytes) {
    if (bytes > std::numeric_limits<std::uint32_t>::max() - 16)
        return nullptr;
    char *block = newBlock(bytes);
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
    if (!b)
        return;
    char *const block = reinterpret_cast<char *>(b) - kHeader;
    std::uint32_t len;
    std::memcpy(&len, block + kHeader - 4, 4);
    releaseBlock(block, len);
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
    // ASCII, most texts, is widened straight into the text's block instead
    // of into a converted copy first.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        BSTR text = allocBytes(nullptr, utf8.size() * sizeof(OLECHAR));
        if (text)
            std::transform(utf8.begin(), utf8.end(), text, [](char c) { return char16_t(c); });
        return text;
    }
    return allocBstr(kiv::text::utf8ToUtf16(utf8));
}
std::string bstrToUtf8(const OLECHAR *b) {
    return kiv::text::utf16ToUtf8(bstrView(b));
}
} // namespace kiv::com
