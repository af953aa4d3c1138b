/*
 * Works out which folder a new book lands in and, once the book is made, tells which file it
 * became and whether its resource files exist. The caller lists the folder from bookFolder before
 * making the book and passes that list to printBookReport, which finds the new file by comparison.
 * The report must therefore come after the library is saved.
 */
#include "BookReport.h"

#include "kivcom/com.h"
#include "kivshell/path.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace kiv::playlisttools {

namespace {

std::string parameterText(_VJPLCreationParameter *parameter,
                          HRESULT (_VJPLCreationParameter::*get)(BSTR *)) {
    Bstr text;
    check((parameter->*get)(text.put()));
    return kiv::shell::toSlashes(text.utf8());
}

std::string typeFolder(ConsoleApp &app, _VJPLCreationParameter *parameter) {
    return kiv::shell::toSlashes(
        app.resolvePath(parameterText(parameter, &_VJPLCreationParameter::get_FolderName), 2));
}

} // namespace

std::string bookFolder(ConsoleApp &app, const std::string &type, bool myList) {
    ComPtr<_VJPLCreationParameter> parameter = app.getCreationParameter(type);
    if (!parameter)
        throw Refused{"no list type " + type};
    if (!myList)
        return typeFolder(app, parameter.get());
    // The my-list path is joined straight onto the data folder, whereas an album's folder name
    // goes through resolvePath.
    return kiv::shell::combine(
        kiv::shell::toSlashes(app.getBaseFolder(2)),
        parameterText(parameter.get(), &_VJPLCreationParameter::get_PlayListPath));
}

void printBookReport(ConsoleApp &app, CPlayListTool &tool, IPlayListLibrary *library,
                     IPlayListBook *book, const std::string &type, bool myList,
                     const std::string &folder, const std::vector<std::string> &before) {
    Bstr title;
    check(book->get_tagName(title.put()));
    std::printf("%s %s\n", myList ? "mylist" : "album", title.utf8().c_str());
    const std::string data = kiv::shell::toSlashes(app.getBaseFolder(2));
    for (const std::string &name : filesOf(folder)) {
        // The first name not listed before is taken as the book, and the loop ends there. With no
        // new name, no "book" line is printed.
        if (std::find(before.begin(), before.end(), name) != before.end())
            continue;
        const std::string path = kiv::shell::combine(folder, name);
        std::string relative = kiv::shell::relativePathTo(data, path).value_or(path);
        if (relative.starts_with("./"))
            relative.erase(0, 2);
        std::printf("book %s\n", relative.c_str());
        break;
    }
    // Resource values are looked up under the type's folder even for a my list, whose own file
    // lies elsewhere.
    const std::string resources = typeFolder(app, app.getCreationParameter(type).get());
    for (const std::string &value : resourcePaths(app, tool, library, book, type)) {
        std::error_code ec;
        // With the error code passed, a path that cannot be examined counts as missing instead of
        // throwing.
        const bool present = std::filesystem::is_regular_file(
            kiv::shell::combine(resources, kiv::shell::toSlashes(value)), ec);
        std::printf("%s %s\n", present ? "present" : "missing", value.c_str());
    }
}

} // namespace kiv::playlisttools
