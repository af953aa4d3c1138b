/*
 * Derives the application folder from the path of a binary, the user's folders from the
 * environment, and small integer tokens from addresses in loaded objects. The folder functions
 * work on path text and do not check that a result exists or create it. Tokens are positions in
 * the list walked by dl_iterate_phdr: moduleToken() searches it by address and modulePath() walks
 * it again by position, so both must see the same list. Nothing is cached between calls, and
 * failure shows as an empty string or the token -1.
 */
#include "kivappdirs/appdirs.h"

#include <climits>
#include <cstdlib>
#include <link.h>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace kiv::appdirs {

namespace {

// An empty HOME counts as unset. The result is empty when the password database has no folder
// either.
std::string homeFolder() {
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    // No HOME (a service, a stripped environment): the password database knows.
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, hence the check of the found pointer.
    // pw_dir points into the buffer, so it is copied into the returned string before the buffer
    // goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// An XDG base folder: the variable when it holds an absolute path (relative
// ones are to be ignored), else the fallback below the home folder.
std::string xdgFolder(const char *variable, std::string_view fallbackBelowHome) {
    if (const char *value = std::getenv(variable); value && value[0] == '/') {
        std::string folder = value;
        // "/x/data//" becomes "/x/data"; the size test keeps a lone "/" from becoming empty.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        return folder;
    }
    std::string home = homeFolder();
    if (home.empty())
        return {};
    // A home of "/" already ends in a slash, and a second one would give "//.local/share".
    if (home.back() != '/')
        home += '/';
    return home.append(fallbackBelowHome);
}

void appendComponent(std::string &path, std::string_view name) {
    if (name.empty())
        return;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name);
}

std::string_view parentOf(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return {};
    // The root keeps its slash: the parent of "/tool" is "/", not an empty text.
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string_view lastComponent(std::string_view path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string programPath() {
    char buffer[PATH_MAX];
    // readlink cuts a long path silently and adds no terminating zero. A result that fills the
    // buffer may be cut, so it is treated as a failure, and the string is built from the returned
    // length.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 && static_cast<std::size_t>(n) < sizeof buffer ? std::string(buffer, n)
                                                                : std::string();
}

struct TokenSearch {
    std::uintptr_t address = 0;
    std::int32_t index = 0;
    std::int32_t found = -1;
};

// Called once per loaded object; a nonzero return ends the walk. The index advances only past
// objects without a match, so at a hit it is the object's position.
int findAddress(dl_phdr_info *info, std::size_t, void *data) {
    auto *search = static_cast<TokenSearch *>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &segment = info->dlpi_phdr[i];
        if (segment.p_type != PT_LOAD)
            continue;
        // Segment addresses are relative to the load base of the object, which has to be added
        // before comparing.
        std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        if (search->address >= start && search->address < start + segment.p_memsz) {
            search->found = search->index;
            return 1;
        }
    }
    ++search->index;
    return 0;
}

struct PathSearch {
    std::int32_t token = 0;
    std::int32_t index = 0;
    std::string name;
    bool found = false;
};

// Must count objects just as findAddress does, or tokens would name the wrong object.
int findToken(dl_phdr_info *info, std::size_t, void *data) {
    auto *search = static_cast<PathSearch *>(data);
    if (search->index++ != search->token)
        return 0;
    search->found = true;
    search->name = info->dlpi_name ? info->dlpi_name : "";
    return 1;
}

} // namespace

std::string applicationFolderOf(std::string_view binaryPath) {
    std::string_view folder = parentOf(binaryPath);
    std::string_view name = lastComponent(folder);
    // The size test demands something above the folder: "/opt/kiv/app/bin" gives "/opt/kiv/app",
    // but "/bin" has 4 characters, not more than 3 + 1, and stays.
    if ((name == "bin" || name == "modules") && folder.size() > name.size() + 1)
        folder = parentOf(folder);
    return std::string(folder);
}

std::string applicationFolder() {
    return applicationFolderOf(programPath());
}

std::int32_t moduleToken(const void *addressInModule) {
    TokenSearch search;
    search.address = reinterpret_cast<std::uintptr_t>(addressInModule);
    dl_iterate_phdr(findAddress, &search);
    return search.found;
}

std::string modulePath(std::int32_t token) {
    if (token < 0)
        return {};
    // The program comes first in the list, under an empty name.
    if (token == 0)
        return programPath();
    PathSearch search;
    search.token = token;
    dl_iterate_phdr(findToken, &search);
    if (!search.found || search.name.empty())
        return {};
    if (search.name.front() == '/')
        return search.name;
    char resolved[PATH_MAX];
    // A name without a leading slash is resolved against the current directory; if no such file
    // exists there, the result is empty.
    return realpath(search.name.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::string userDataFolder() {
    return xdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string dataFolder(std::string_view company, std::string_view product) {
    std::string path = userDataFolder();
    // Without a base folder the names would form a relative path, so the empty result is passed
    // on.
    if (path.empty())
        return path;
    appendComponent(path, company);
    appendComponent(path, product);
    return path;
}

std::string stateFolder() {
    return xdgFolder("XDG_STATE_HOME", ".local/state");
}

} // namespace kiv::appdirs
