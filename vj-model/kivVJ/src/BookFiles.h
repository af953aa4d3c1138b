// Helpers of the book file operations (export, import, save, rename,
// delete, normalise): attributes of a book, free names and tags, placement
// in a shelf and the temporary file of an export.
#pragma once

#include "BookNames.h"
#include "Common.h"
#include "kivshell/filestamp.h"

#include <functional>
#include <optional>

namespace kiv::vj {

// A file name of our own in the system's temporary folder: it lies in a
// private folder that mkdtemp makes, so no other process can have taken or
// planted the name. The file is not made ahead: a save that names it
// replaces nothing, so the file system has no cause to write it out before
// it is read back and removed. The folder and all it holds are removed with
// the object, whichever way the operation ends.
class TemporaryFile {
  public:
    TemporaryFile();
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    // False when no folder could be made.
    bool isOpen() const { return !m_path.empty(); }
    const std::string &path() const { return m_path; }

  private:
    std::string m_folder;
    std::string m_path;
};

// Template files (a type's empty book) kept read, each handed out as a copy
// of its document: every book an import or a save writes starts from one,
// and a restore writes hundreds. A template is read again once its file is
// no longer the one read (another file, size or change time); one that does
// not load is not kept.
class TemplateDocuments {
  public:
    // A connection of `factory` over a document of its own holding `path`,
    // as loading the file would give it; `loaded` false when the file does
    // not load (the connection then stands as the failed load left it).
    HRESULT load(ITrove *factory, std::u16string_view path, ComPtr<IKWBConnection> *connection,
                 bool *loaded);

  private:
    struct Entry {
        std::u16string path;
        ComPtr<ITrove> factory;
        kiv::shell::FileStamp stamp;
        ComPtr<IKWBConnection> document;
    };
    std::vector<Entry> m_entries;
};

// The attribute `key` of an "attribute" chapter as text; nothing when the
// chapter has no such attribute.
HRESULT attributeText(IPlayListChapter *chapter, std::u16string_view key,
                      std::optional<std::u16string> *value);
// Sets the attribute, making it when missing.
HRESULT setAttribute(IPlayListBook *book, IPlayListChapter *chapter, std::u16string_view key,
                     std::u16string_view value);
// Removes every row of the attribute: "path" must never reach a file, even
// when a book carries it twice.
HRESULT removeAttribute(IPlayListChapter *chapter, std::u16string_view key);

// The books of a shelf, and those of their tags that begin with `prefix`
// (a free-name search needs only the tags its names could be).
HRESULT shelfBooks(IPlayListShelf *shelf, ComPtr<IPlayListBooks> *books);
HRESULT nodeTags(IPlayListNodeList *list, std::u16string_view prefix, TagSet *tags);

// The first of candidate(0), candidate(1), candidate(2), ... that is not
// taken. It ends: every number that is taken is a name held by someone.
std::u16string firstFreeName(const std::function<std::u16string(int)> &candidate,
                             const std::function<bool(const std::u16string &)> &taken);
// "(n)" for n > 0, "" for 0.
std::u16string bracketSuffix(int n);

// Takes the book out of its shelf and inserts it again before the first
// book whose tag is greater than `tag` in code-unit order, or at the end.
HRESULT placeSorted(IPlayListShelf *shelf, IPlayListBook *book, std::u16string_view tag);

// The entry `fileName` directly in `folder` (names without case as Windows
// finds them) that deleting a book removes: a regular file, or a symbolic
// link itself (the library reads books through links; deleting the book
// removes the link, never what it points to). The folder must exist and the
// name be a bare file name.
std::optional<std::string> bookFileToDelete(std::u16string_view folder,
                                            std::u16string_view fileName);

} // namespace kiv::vj
