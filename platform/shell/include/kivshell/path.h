// Path text as stored data writes it. Stored paths come from Windows: they use
// "\" (sometimes "/"), may carry a drive letter or a network server, and name
// files case-insensitively. These helpers read both separators and answer in
// the "/" form that the file system here takes. They work on the text only
// and never touch the disk.
//
// Text is UTF-8, where "\" and "/" never occur inside a multi-byte character,
// so no code page rules are needed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiv::shell {

// What kind of path a text is. Drive-letter and network paths are not
// relative, yet they name nothing on this machine: callers that must tell
// "usable absolute path" from "foreign path" look at the form.
enum class PathForm {
    Relative,    // "clip.swf", "movies\clip.swf", "" (PathIsRelative answers true)
    Rooted,      // "/data/clip.swf", "\data\clip.swf": absolute here
    DriveLetter, // "C:\data\clip.swf", "C:clip.swf": a Windows drive
    Unc,         // "\\server\share\clip.swf", "//server/share": a Windows network path
};

PathForm pathForm(std::string_view path);
// True only for PathForm::Relative, as PathIsRelative answers.
bool isRelative(std::string_view path);
// A URL as PathIsURL sees one: a scheme of at least two characters (a letter,
// then letters, digits, "+", "-" or ".") followed by ":". So "http://x",
// "https://x", "file:///x" and "rsc://x" are URLs, "C:\x" is not.
bool isUrl(std::string_view text);

// Every "\" turned into "/", and back.
std::string toSlashes(std::string_view path);
std::string toBackslashes(std::string_view path);

// The path in "/" form with "." parts and doubled separators removed and each
// ".." folded into the part before it, as PathCanonicalize does. A ".." above
// a root is dropped; a ".." above the start of a relative path is kept. A
// trailing separator is dropped except on a root; a relative path that folds
// to nothing is ".".
std::string normalize(std::string_view path);
// Whether the path is as normalize writes paths, so that it gives the path
// back: not empty, "/" separators only, and after the root no empty, "." or
// ".." part. Most stored paths are. (A leading ".." that normalize keeps
// still counts as not normal.)
bool isNormal(std::string_view path);

// The folder and the path joined as PathCombine does: an empty path gives the
// folder, a path that is not relative stays as it is, and the result is
// normalised. URLs are not paths: test with isUrl first.
std::string combine(std::string_view folder, std::string_view path);
// combine into `out`, which keeps its room from path to path. Neither view
// may point into `out`.
void combineInto(std::string &out, std::string_view folder, std::string_view path);

// The parts of a path: for "movies\clip.swf", fileName is "clip.swf",
// extension ".swf" (with its dot, empty when the name has none), baseName
// "clip" (fileName = baseName + extension) and folderOf "movies". The last dot
// of the name starts the extension, so ".cache" is all extension. A path that
// ends in a separator has an empty file name.
std::string_view fileName(std::string_view path);
std::string_view extension(std::string_view path);
std::string_view baseName(std::string_view path);
// The path without its last part, in "/" form, as PathRemoveFileSpec leaves
// it: a root stays a root ("/x" gives "/", "C:\x" gives "C:/"); a bare name
// gives "".
std::string folderOf(std::string_view path);

// The path to `toPath` written relative to the folder `fromFolder`, as
// PathRelativePathTo does it: "./" and the rest for a path below the folder,
// one "../" per folder to climb otherwise ("." for the folder itself).
// Both must be fully qualified and of one form; drive letters and network
// shares must match (without case, as on Windows). Rooted paths compare
// exactly, since names here are case-sensitive. No answer when there is no
// common root.
std::optional<std::string> relativePathTo(std::string_view fromFolder, std::string_view toPath);

} // namespace kiv::shell
