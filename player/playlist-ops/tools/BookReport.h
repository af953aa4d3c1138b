// The report bookimport and booktoalbum print for the book they made.
#pragma once

#include "ConsoleApp.h"

#include <string>
#include <vector>

namespace kiv::playlisttools {

// The folder a new book of the type lands in: the type's folder for an
// album, its my-list folder for a my list.
std::string bookFolder(ConsoleApp &app, const std::string &type, bool myList);

// "album TITLE" or "mylist TITLE", "book PATH" (the file new in `folder`
// against `before`, relative to the data folder), then "present VALUE" or
// "missing VALUE" per distinct resource path of the rows.
void printBookReport(ConsoleApp &app, CPlayListTool &tool, IPlayListLibrary *library,
                     IPlayListBook *book, const std::string &type, bool myList,
                     const std::string &folder, const std::vector<std::string> &before);

} // namespace kiv::playlisttools
