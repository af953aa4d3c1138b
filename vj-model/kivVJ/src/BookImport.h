// Names for book import that tests drive with a fixed clock.
#pragma once

#include "kivshell/clock.h"

#include <chrono>
#include <string>

namespace kiv::vj {

// The name of a new import resource folder, relative to `base`: `prefix`
// (a "\" appended when it lacks one) and the local date and time as 14
// digits, "_Import\20101231235959". When a folder of that name exists the
// clock is read again, for at most `wait`, since the next second frees the
// name; after that a counter suffix ("-1", "-2", ...) makes it free. The
// name may hold a sub-folder that does not exist yet: the caller creates the
// missing folders.
std::u16string newResourceFolderName(const std::string &base, std::u16string_view prefix,
                                     const kiv::shell::Clock &clock,
                                     std::chrono::milliseconds wait);

} // namespace kiv::vj
