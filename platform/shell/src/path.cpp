/*
 * Works on paths purely as text and takes both "/" and "\" as separators. Classifying the start of
 * a path gives its form, the form gives the length of the root, and what follows the root is split
 * into parts that are cleaned and joined again with "/". Combining two paths and finding a
 * relative path both build on that normalised form, while the name, extension and folder queries
 * cut the given text directly. Functions that return a string_view return a piece of the caller's
 * text, which must outlive the result.
 */
#include "kivshell/path.h"

#include "kivtext/text.h"

#include <vector>

namespace kiv::shell {

namespace {

bool isSeparator(char c) {
    return c == '/' || c == '\\';
}

// The position of the last "/" or "\", npos for none. (find_last_of
// looks each character up in its set, which costs more on long paths.)
std::size_t lastSeparator(std::string_view path) {
    // `i` stays one past the character tested, so the unsigned counter stops at 0 without wrapping
    // and an empty path skips the loop.
    for (std::size_t i = path.size(); i > 0; --i)
        if (isSeparator(path[i - 1]))
            return i - 1;
    return std::string_view::npos;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

bool hasDriveLetter(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && isAsciiLetter(path[0]);
}

// Length of the root at the start of a path: "/", "//", "C:/" or "C:".
std::size_t rootLength(std::string_view path) {
    switch (pathForm(path)) {
    case PathForm::Rooted:
        return 1;
    case PathForm::Unc:
        return 2;
    case PathForm::DriveLetter:
        // "C:/x" has the root "C:/" (3), but "C:x" only "C:" (2), since it is relative to the
        // drive's current folder.
        return path.size() > 2 && isSeparator(path[2]) ? 3 : 2;
    case PathForm::Relative:
        break;
    }
    return 0;
}

std::vector<std::string_view> splitParts(std::string_view rest) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // `<=` lets the last pass start at the very end, where substr still gives a valid empty part;
    // `end + 1` then steps past the size and ends the loop.
    while (start <= rest.size()) {
        std::size_t end = start;
        while (end < rest.size() && !isSeparator(rest[end]))
            ++end;
        std::string_view part = rest.substr(start, end - start);
        // Drops empty parts and ".", so "a//./b" gives "a" and "b". ".." is kept, because its
        // meaning depends on the root, which the caller knows.
        if (!part.empty() && part != ".")
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

std::string joinParts(const std::vector<std::string_view> &parts, std::size_t from = 0) {
    std::string joined;
    for (std::size_t i = from; i < parts.size(); ++i) {
        // Testing `joined` for emptiness is enough to place the separators because splitParts
        // never yields an empty part.
        if (!joined.empty())
            joined += '/';
        joined.append(parts[i]);
    }
    return joined;
}

// A normalised path split into its root ("/", "//", "C:/", "C:" or "") and its
// parts. The parts point into `text`.
struct SplitPath {
    PathForm form = PathForm::Relative;
    std::string root;
    std::vector<std::string_view> parts;
};

// Resolves ".." while splitting, using the parts kept so far as a stack. "a/../../b" pushes "a",
// pops it, keeps the second ".." and ends as "..", "b"; "/../b" ends as just "b".
SplitPath splitNormalized(std::string_view text) {
    SplitPath split;
    split.form = pathForm(text);
    const std::size_t rootSize = rootLength(text);
    // With the root in forward slashes, later checks need to look only for a final "/".
    split.root = toSlashes(text.substr(0, rootSize));
    // A network path keeps its server and share: ".." never climbs above them.
    const std::size_t fixedParts = split.form == PathForm::Unc ? 2 : 0;
    // Only a root that ends in a separator stops "..": "C:.." is relative to
    // the drive's current folder, like a plain relative path.
    const bool keepsLeadingParents = split.root.empty() || split.root.back() != '/';
    const auto pieces = splitParts(text.substr(rootSize));
    split.parts.reserve(pieces.size());
    for (std::string_view part : pieces) {
        if (part != "..") {
            split.parts.push_back(part);
        } else if (split.parts.size() > fixedParts && split.parts.back() != "..") {
            // A ".." that was itself kept is not popped, otherwise "../.." would cancel out to
            // nothing.
            split.parts.pop_back();
        } else if (keepsLeadingParents) {
            split.parts.push_back(part);
        }
    }
    return split;
}

bool samePart(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? kiv::text::equalsIgnoreAsciiCase(a, b) : a == b;
}

bool isFullyQualified(const SplitPath &path) {
    return !path.root.empty() && path.root.back() == '/';
}

} // namespace

PathForm pathForm(std::string_view path) {
    // Must come before the single-separator test, which would also match "//server".
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]))
        return PathForm::Unc;
    if (!path.empty() && isSeparator(path[0]))
        return PathForm::Rooted;
    if (hasDriveLetter(path))
        return PathForm::DriveLetter;
    return PathForm::Relative;
}

bool isRelative(std::string_view path) {
    return pathForm(path) == PathForm::Relative;
}

bool isUrl(std::string_view text) {
    if (text.empty() || !isAsciiLetter(text[0]))
        return false;
    std::size_t i = 1;
    while (i < text.size() && (isAsciiLetter(text[i]) || isAsciiDigit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    // Needs at least two characters before the colon, so "C:/x" counts as a drive path and
    // "mailto:x" as a URL. What follows the colon is not checked.
    return i >= 2 && i < text.size() && text[i] == ':';
}

std::string toSlashes(std::string_view path) {
    std::string result(path);
    for (char &c : result) {
        if (c == '\\')
            c = '/';
    }
    return result;
}

std::string toBackslashes(std::string_view path) {
    std::string result(path);
    for (char &c : result) {
        if (c == '/')
            c = '\\';
    }
    return result;
}

// A quick test that builds no strings. False means only that the long route is needed: "../a"
// fails here, yet normalize returns it unchanged.
bool isNormal(std::string_view path) {
    if (path.empty() || path.find('\\') != std::string_view::npos)
        return false;
    const std::string_view rest = path.substr(rootLength(path));
    // A bare root such as "/" is normal; without this the loop would see an empty part and reject
    // it.
    if (rest.empty())
        return true;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('/', start);
        const std::string_view part = rest.substr(start, end - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// ".." is resolved in the text alone, without asking the file system, so "a/link/.." becomes "a"
// even where "link" is a symbolic link.
std::string normalize(std::string_view path) {
    if (path.empty())
        return {};
    if (isNormal(path))
        return std::string(path);
    SplitPath split = splitNormalized(path);
    std::string result = split.root + joinParts(split.parts);
    // An empty input stays empty, but a path that cancels itself out, such as "a/..", becomes ".".
    return result.empty() ? std::string(".") : result;
}

void combineInto(std::string &out, std::string_view folder, std::string_view path) {
    if (path.empty()) {
        out = normalize(folder);
    } else if (folder.empty() || !isRelative(path)) {
        // Any path with a root replaces the folder, even "C:x", whose form is a drive letter and
        // not relative.
        out = normalize(path);
    } else {
        out.assign(folder);
        out += '/';
        out.append(path);
        if (!isNormal(out))
            out = normalize(out);
    }
}

std::string combine(std::string_view folder, std::string_view path) {
    std::string combined;
    combineInto(combined, folder, path);
    return combined;
}

std::string_view fileName(std::string_view path) {
    const std::size_t slash = lastSeparator(path);
    if (slash != std::string_view::npos)
        return path.substr(slash + 1);
    // With no separator, a drive prefix is still not part of the name: "C:a.txt" gives "a.txt".
    return hasDriveLetter(path) ? path.substr(2) : path;
}

std::string_view extension(std::string_view path) {
    const std::string_view name = fileName(path);
    const std::size_t dot = name.rfind('.');
    // The dot is included, and a leading dot counts too: ".profile" is all extension and has an
    // empty base name. Without a dot the result is an empty view at the end of the name.
    return dot == std::string_view::npos ? name.substr(name.size()) : name.substr(dot);
}

std::string_view baseName(std::string_view path) {
    const std::string_view name = fileName(path);
    return name.substr(0, name.size() - extension(name).size());
}

std::string folderOf(std::string_view path) {
    const std::size_t rootSize = rootLength(path);
    // A last separator inside the root must not be cut off: "C:/a" gives "C:/" and "/a" gives "/",
    // while "a/b" gives "a" and a plain "a" gives an empty string.
    const std::size_t slash = lastSeparator(path);
    if (slash == std::string_view::npos || slash < rootSize)
        return toSlashes(path.substr(0, rootSize));
    return toSlashes(path.substr(0, slash));
}

std::optional<std::string> relativePathTo(std::string_view fromFolder, std::string_view toPath) {
    // The normalised texts need names of their own because the parts of both split paths point
    // into them until the end of the function.
    const std::string fromText = normalize(fromFolder);
    const std::string toText = normalize(toPath);
    const SplitPath from = splitNormalized(fromText);
    const SplitPath to = splitNormalized(toText);
    if (from.form != to.form || !isFullyQualified(from) || !isFullyQualified(to))
        return std::nullopt;
    // Drive and network paths compare without regard to ASCII case, so "C:/A" and "c:/a" match;
    // paths rooted at "/" must match exactly.
    const bool ignoreCase = from.form != PathForm::Rooted;
    if (!samePart(from.root, to.root, ignoreCase))
        return std::nullopt;

    std::size_t common = 0;
    while (common < from.parts.size() && common < to.parts.size() &&
           samePart(from.parts[common], to.parts[common], ignoreCase))
        ++common;
    // A network path has no root of its own: server and share must both match.
    if (from.form == PathForm::Unc && common < 2)
        return std::nullopt;

    const std::string rest = joinParts(to.parts, common);
    // Each folder left in `from` after the common parts costs one "..". From "/a/b" to "/a/c/d"
    // one part is common, so one climb and the rest "c/d" give "../c/d".
    const std::size_t climbs = from.parts.size() - common;
    if (climbs == 0)
        return rest.empty() ? std::string(".") : "./" + rest;
    std::string result;
    for (std::size_t i = 0; i < climbs; ++i)
        result += i == 0 ? ".." : "/..";
    if (!rest.empty())
        result += '/' + rest;
    return result;
}

} // namespace kiv::shell
