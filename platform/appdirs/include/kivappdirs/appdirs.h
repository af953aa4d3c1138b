// Where the suite's files live on this machine. Every program and module asks
// here, so that all of them agree on the application folder and on the
// per-user folders.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::appdirs {

// The installed tree that holds the running program: the folder of
// /proc/self/exe, or its parent when that folder is the tree's "bin".
std::string applicationFolder();
// The same rule for any program or module file: a file in the tree's "bin"
// or "modules" folder belongs to the tree above it. Empty for an empty path.
std::string applicationFolderOf(std::string_view binaryPath);

// A module token is the 32-bit stand-in for a module handle: the position of
// the loaded object in the process's list of loaded objects, 0 being the
// program itself. Tokens stay valid while no module is unloaded.
std::int32_t moduleToken(const void *addressInModule);
// The full path of the object behind a token; empty when there is none.
std::string modulePath(std::int32_t token);

// The user's application-data folder: ${XDG_DATA_HOME:-$HOME/.local/share}.
std::string userDataFolder();
// The per-user data folder of a product: userDataFolder()/company/product.
// Empty names add no component.
std::string dataFolder(std::string_view company, std::string_view product);
// The user's state folder, for logs: ${XDG_STATE_HOME:-$HOME/.local/state}.
std::string stateFolder();

} // namespace kiv::appdirs
