// The SWF header reader, on the first block of any file (inflate included).
#include "MovieInfo.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    kivSWF::MovieInfo info;
    kivSWF::parseSwfHeader(data, std::min(size, kivSWF::SwfHeaderReadSize), &info);
    return 0;
}
