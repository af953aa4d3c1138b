// Plain records the playlist tool exchanges with its callers.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <string>
#include <vector>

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

// One resource file that chosen books use: the path exactly as the rows
// store it and the file's size (its low 32 bits; 0 when it is no readable
// regular file).
struct UsingResourceFile {
    std::string path;
    std::uint32_t size = 0;
};

// What an archive or an export measured of one list type.
class CArchiveInnnerInformation {
  public:
    virtual ~CArchiveInnnerInformation() = default;

    std::string type;
    kiv::com::ComPtr<_VJPLReplacementResources> replacementResources;
    std::vector<UsingResourceFile> files;
    // Byte thresholds 32 MiB apart (createProgressMarks).
    std::vector<std::int64_t> marks;
};
