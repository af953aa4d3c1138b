// The tag walk of the movie conversion, on a first body piece of any content.
// The first input byte chooses the direction; the piece is what follows, at
// most the 1024 bytes conversion looks at.
#include "SwfConvert.h"

#include <algorithm>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    // An exact-size copy, so that the sanitizer sees any step past its end.
    std::vector<std::uint8_t> chunk(data + 1, data + 1 + std::min<std::size_t>(size - 1, 1024));
    kivSWF::patchFileAttributes(chunk.data(), chunk.size(), data[0] & 1);
    return 0;
}
