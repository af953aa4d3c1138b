// The property library's book property dialog and item property sheet behind
// the My List dialog's prompts. The dialog prepares the sheet's pages as
// descriptions (kind, book, rows); the sheet itself makes the real pages for
// the type and shelf, starts on the page the dialog chose, and the rows it
// changed and the page it showed last go back to the dialog's listener.
#pragma once

#include "mylist/MyListPrompts.h"

#include <functional>
#include <memory>
#include <string>

class CPlayListShellInterface;

namespace mylist {

using ActivePlayListSetter = std::function<void(const std::string &type, const std::string &title)>;

std::shared_ptr<PropertyLauncher> makePropertyLauncher(CPlayListShellInterface &shell,
                                                       ActivePlayListSetter setActivePlayList);

} // namespace mylist
