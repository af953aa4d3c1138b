// flv2swf IN OUT [METHOD WIDTH HEIGHT]: builds the SWF movie FLVParser.export
// builds (version 8, the video's own frame rate). METHOD is a resize method
// 0-4 (4, the video's own size, when left out); WIDTH and HEIGHT give the
// stage for methods 0-3.
#include "FlvToSwfConverter.h"
#include "Paths.h"

#include <cstdio>
#include <cstdlib>

namespace {
bool parseLong(const char *text, long *out) {
    char *end = nullptr;
    *out = std::strtol(text, &end, 10);
    return end != text && *end == '\0';
}
} // namespace

int main(int argc, char **argv) {
    long method = 4;
    long width = 0;
    long height = 0;
    if ((argc != 3 && argc != 6) ||
        (argc == 6 && (!parseLong(argv[3], &method) || !parseLong(argv[4], &width) ||
                       !parseLong(argv[5], &height)))) {
        std::fprintf(stderr, "usage: flv2swf IN OUT [METHOD WIDTH HEIGHT]\n");
        return 2;
    }
    kivSWF::CFlvToSwfConverter converter;
    if (!converter.convert(kivSWF::fsPath(argv[1]), kivSWF::fsPath(argv[2]), 8, width, height,
                           method, 0)) {
        std::fprintf(stderr, "flv2swf: %s (error %d)\n", converter.errorMessage().c_str(),
                     converter.errorCode());
        return 1;
    }
    return 0;
}
