// The writers that work through stdio get a stream of their own over a file
// that someone else keeps open: the temporary file of an atomic save.
#pragma once

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace kivSWF {

// A "wb" stream over a duplicate of `handle`; null with errno set when there
// is none.
inline std::FILE *openDuplicateStream(int handle) {
    const int own = ::fcntl(handle, F_DUPFD_CLOEXEC, 0);
    if (own < 0)
        return nullptr;
    std::FILE *stream = ::fdopen(own, "wb");
    if (!stream) {
        const int error = errno;
        ::close(own);
        errno = error;
    }
    return stream;
}

} // namespace kivSWF
