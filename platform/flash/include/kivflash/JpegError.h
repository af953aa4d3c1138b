// libjpeg ends the process on a fatal error unless its error manager says
// otherwise. This one jumps back to the caller instead:
//
//   kiv::flash::JpegError error;
//   decoder.err = kiv::flash::useJpegError(&error);
//   if (setjmp(error.jump)) {
//       jpeg_destroy_decompress(&decoder); // error.message says what went wrong
//       return false;
//   }
#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h wants FILE and size_t declared first

#include <jpeglib.h>

namespace kiv::flash {

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Prepares `error` and returns the manager for a libjpeg object's `err`: a
// fatal error longjmps to error->jump with its text in error->message;
// warnings are dropped.
jpeg_error_mgr *useJpegError(JpegError *error);

} // namespace kiv::flash
