// Plain records the playlist tool exchanges with its callers.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <memory>
#include <optional>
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

// What a restore does with one archived book.
enum RestoreMethod {
    rmNoImport = 0,           // leave the book out
    rmImport = 1,             // import it as a new book
    rmOverWrite = 2,          // import it in place of the book of the same title
    rmRenameToNewElement = 3, // import it under strNewTitle
};

// One archived book offered for restore. nStatus is the outcome of the last
// check: 0 no problem, 1 not checked yet, 2 the title exists on the target
// shelf, 3 the title to overwrite does not, 4 the new title exists, 5 the new
// title does not, 6 a title holds "&", 7 rename error, 8 the extracted book
// file is missing (or its path leads out of the extraction folder), 9 a
// parameter error (type, name space or title).
struct RestoreInformation {
    std::string strType;
    std::string strNameSpace; // "" for an album, "playlist" for a my list
    std::string strTitle;
    std::string strNewTitle;
    std::string strPath; // the extracted book file; "" when the archive named none usable
    int nMethod = rmImport;
    int nStatus = 1;
};
using RestoreInformations = std::vector<RestoreInformation>;

} // namespace PlayListTool

// One resource file that chosen books use: the path exactly as the rows
// store it and the file's size (its low 32 bits; 0 when it is no readable
// regular file).
struct UsingResourceFile {
    std::string path;
    std::uint32_t size = 0;
    // What looking at the file found, kept so that bringing it in does not
    // look again: the folder (shared by the files of one listing) and file
    // mode it was looked at for, whether as a folder of foreign data (the
    // file confined below it), the file as it may be read from there (empty
    // when it may not be, or for a trusted folder) and why it may not (empty
    // when it is there and may be read).
    struct Check {
        std::shared_ptr<const std::string> folder;
        int fileMode = 0;
        std::string source;
        std::string refusal;
        bool outside = true;
    };
    std::optional<Check> checked;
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
