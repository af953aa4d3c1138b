// Fixture trees for the file-operation, rule and first-run tests: files with
// set modification times, and a folder read back as a listing with contents.
#pragma once

#include "kivtest/files.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace filesynctest {

namespace fs = std::filesystem;

// A fixed moment on a whole second, far enough from now that no test races
// the clock.
inline fs::file_time_type baseTime() {
    static const fs::file_time_type base = std::chrono::floor<std::chrono::seconds>(
        fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
    return base;
}

// Writes a file and sets its modification time `offset` after baseTime().
inline void writeAt(const fs::path &path, const std::string &contents,
                    std::chrono::milliseconds offset) {
    kiv::test::writeFile(path, contents);
    fs::last_write_time(path, baseTime() + offset);
}

// Every entry below the folder by its "/" path: a file's contents, "<dir>"
// for a folder, "-> target" for a symbolic link (never followed).
inline std::map<std::string, std::string> listing(const fs::path &folder) {
    std::map<std::string, std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().lexically_relative(folder).generic_string();
        if (it->is_symlink())
            entries[name] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            entries[name] = "<dir>";
        else
            entries[name] = kiv::test::readFile(it->path());
    }
    return entries;
}

// The same with every entry's modification time, to see that nothing was
// touched.
inline std::map<std::string, fs::file_time_type> times(const fs::path &folder) {
    std::map<std::string, fs::file_time_type> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (!it->is_symlink())
            entries[it->path().lexically_relative(folder).generic_string()] =
                fs::last_write_time(it->path());
    return entries;
}

} // namespace filesynctest
