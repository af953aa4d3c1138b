// The trash's choice of folders, apart so that tests can check it without a
// second file system.
#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace kiv::shell {

// The top folder of the volume that holds `folder` (a real path): the
// highest folder above it on the device `device`.
std::string volumeTopFolder(const std::string &folder, dev_t device);

// The trash of the volume whose top folder is `topFolder`, made when missing:
// "$topdir/.Trash/$uid" when the administrator's "$topdir/.Trash" is a real
// folder with the sticky bit, else "$topdir/.Trash-$uid". No answer when
// neither can be made or the one found is not a folder of our own.
std::optional<std::string> volumeTrashFolder(const std::string &topFolder, uid_t uid);

// The original path as the info file records it: whole for the home trash
// (empty `topFolder`), else relative to the volume's top folder.
std::string recordedPath(const std::string &originalPath, const std::string &topFolder);

} // namespace kiv::shell
