// Switches a movie between the two ActionScript machines in place: towards
// AVM2 version 9 and the ActionScript 3 flag of FileAttributes set, towards
// AVM1 version 8 and the flag cleared. Everything else is copied, compressed
// movies stay compressed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kivSWF {

enum class ConvertOutcome {
    Converted,
    AlreadyOnTarget, // the movie suits the target machine; nothing was written
    Failed,          // *message says why; the movie is untouched
};

// path is a UTF-8 file-system path; a file whose name differs from it only in
// letter case is the one converted. The new movie is written beside it and
// renamed over it only when complete.
ConvertOutcome convertMovie(const std::string &path, bool toAvm2, std::string *message);

// Sets (towards AVM2) or clears the ActionScript 3 flag of the first
// FileAttributes tag found in the first piece of an SWF body (the bytes after
// the 8-byte header, starting with the frame rectangle). Tags that do not
// lie wholly inside the piece are not looked at. True when a flag was found.
bool patchFileAttributes(std::uint8_t *chunk, std::size_t length, bool toAvm2);

} // namespace kivSWF
