// swfinfo FILE: prints what SWFParser.load reads from a movie (or a JPEG
// picture): size, frame rate, frame count and version.
#include "MovieInfo.h"
#include "Paths.h"

#include <cstdio>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: swfinfo FILE\n");
        return 2;
    }
    kivSWF::MovieInfo info;
    if (!kivSWF::loadMovieInfo(kivSWF::fsPath(argv[1]), &info)) {
        std::fprintf(stderr, "swfinfo: %s: not a readable SWF movie or JPEG picture\n", argv[1]);
        return 1;
    }
    std::printf("size: %dx%d\n", info.width, info.height);
    std::printf("rate: %.2f (%d)\n", info.frameRate / 256.0, info.frameRate);
    std::printf("frames: %d\n", info.frameCount);
    std::printf("version: %d\n", info.version);
    std::printf("compressed: %s\n", info.compressed ? "yes" : "no");
    return 0;
}
