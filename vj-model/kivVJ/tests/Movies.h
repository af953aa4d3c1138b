// Movies and pictures the tests make for themselves, byte by byte: an SWF
// header of a given stage size and a JPEG picture of a given size.
#pragma once

#include <string>

namespace vjtest {

// An uncompressed SWF movie of one frame whose stage is width x height pixels.
std::string swfMovie(int width, int height, int frames = 1);
// A JPEG picture (a colour gradient) of width x height pixels.
std::string jpegPicture(int width, int height);

} // namespace vjtest
