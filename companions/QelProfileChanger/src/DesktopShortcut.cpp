/*
 * Writes a link file that opens a folder from the desktop. The whole text is put together first,
 * with the name escaped and the target turned into a file URL, and then written under the first
 * free name. Failure is told only by an empty result.
 */
#include "DesktopShortcut.h"

#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A desktop entry value: backslashes and line ends written as escapes.
std::string entryValue(const std::string &text) {
    std::string value;
    for (char c : text) {
        if (c == '\\')
            value += "\\\\";
        else if (c == '\n')
            value += "\\n";
        else if (c == '\r')
            value += "\\r";
        else
            value += c;
    }
    return value;
}

// Percent-encodes byte by byte: a space, 0x20, becomes "%20" from its high and low four bits, and
// "%" itself becomes "%25". Bytes from 0x80 up pass unchanged, so UTF-8 names stay readable.
std::string fileUrl(const std::string &path) {
    static const char *const hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~' ||
            c >= 0x80)
            url += char(c);
        else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

} // namespace

std::string DesktopShortcut::create(const std::string &desktopFolder, const std::string &name,
                                    const std::string &target) {
    if (desktopFolder.empty() || name.empty())
        return {};
    const std::string contents =
        "[Desktop Entry]\nType=Link\nName=" + entryValue(name) +
        "\nComment=" + entryValue("プロファイルの複製によって作成されたフォルダ") +
        "\nURL=" + fileUrl(target) + "\nIcon=folder\n";
    // The plain name is tried first, then "(1)" up to "(9999)". Only a taken name leads to the
    // next number; another error ends the search.
    for (int number = 0; number < 10000; ++number) {
        const std::string file =
            desktopFolder + "/" + name + " のショートカット" +
            (number == 0 ? std::string() : "(" + std::to_string(number) + ")") + ".desktop";
        // O_EXCL: a name taken meanwhile is never overwritten.
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        const bool written =
            ::write(fd, contents.data(), contents.size()) == ssize_t(contents.size());
        ::close(fd);
        // A short write counts as a failure, and the partial file is removed so no broken link
        // stays behind.
        if (!written) {
            ::unlink(file.c_str());
            return {};
        }
        return file;
    }
    return {};
}
