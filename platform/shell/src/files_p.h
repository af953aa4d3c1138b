// Shared between the atomic save and the durable copy.
#pragma once

#include <string>
#include <sys/types.h>

namespace kiv::shell {

mode_t currentUmask();
// The folder of a path in "/" form: "." for a bare name, "/" for the root.
std::string folderForFiles(const std::string &path);

} // namespace kiv::shell
