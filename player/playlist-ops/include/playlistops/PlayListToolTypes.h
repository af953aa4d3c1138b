// Plain records the playlist tool exchanges with its callers.
#pragma once

#include "kivVJ.h"

#include <string>

namespace PlayListTool {

// One book chosen for an export or an archive. The book is borrowed: the
// caller keeps it alive while the information is used.
struct ArchiveInformation {
    std::string type; // the list type name (stack name)
    IPlayListBook *book = nullptr;
    std::string nameSpace; // "playlist" for a my list, empty for an album

    // Form 0: the word used for folders inside an archive ("mylist" for
    // "playlist", "" for an album, any other name space as it is); form 1:
    // the name space as stored; any other form "".
    std::string getNameSpace(int form) const {
        if (form == 0)
            return nameSpace == "playlist" ? std::string("mylist") : nameSpace;
        if (form == 1)
            return nameSpace;
        return {};
    }
};

// The attributes read from one book file.
struct PlayListInfomation {
    enum Found { TypeFound = 1, TitleFound = 2, UuidFound = 4 };
    std::string type;
    std::string title;
    std::string uuid;
    int found = 0; // a mask of Found, cleared before reading
};

} // namespace PlayListTool
