// Shared set-up of the kivVJ tests: the common temporary registry (holding the
// DOM, the record store, the playlist tree, the SWF parser, the loggers and
// kivVJ) and folder, which is also the trash's XDG_DATA_HOME; the four list
// types as the player describes them; and a dump of a library for golden
// files.
#pragma once

#include "kivLogging.h"
#include "kivVJ.h"

#include "kivcom/com.h"
#include "kivtest/books.h"
#include "kivtest/errors.h"
#include "kivtest/files.h"
#include "kivtest/registry.h"
#include "kivtext/values.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vjtest {

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::create;
using kiv::test::errorDescription;
using kiv::test::readFile;
using kiv::test::tempDir;
using kiv::test::writeFile;
// Element text of the documents the tests write.
using kiv::text::escapeXml;

// A new, empty folder under tempDir().
fs::path freshDir(const std::string &name);

inline Bstr bstr(std::string_view utf8) {
    return Bstr::fromUtf8(utf8);
}
std::string utf8(BSTR text);

// The application's book settings and the sample data folder in the tree.
fs::path settingsDir();
fs::path sampleDir();
// A copy of the sample data folder under tempDir().
fs::path copyOfSample(const std::string &name);

// A book file in the layout of the application's schemes: attributes as
// key/value pairs, rows as lists of key/value pairs.
using kiv::test::bookXml;
using kiv::test::Pairs;

// ---- the list types ------------------------------------------------------------

struct ListType {
    std::string typeName;
    std::string folderName;
    std::string extention;
    std::string emptyResource; // file name under settingsDir()
    std::string newRowResource;
    std::vector<std::string> keywords;
    std::vector<std::string> resourceKeywords;
    std::vector<std::string> hiddenKeywords;
};
// PlayList, LinkMovie, RepeatEffect and OnAirContents, as the player
// describes them.
const std::vector<ListType> &playerListTypes();
const ListType &listType(const std::string &typeName);

ComPtr<IKWBRecordMapKeys> keyList(ITrove *trove, const std::vector<std::string> &keys);
// One description: folders under `root`, my lists in root/MyLists/<type>,
// the schemes and templates of settingsDir().
ComPtr<_VJPLCreationParameter> description(ITrove *trove, const ListType &type,
                                           const fs::path &root);
ComPtr<_VJPLCreationParameters>
descriptions(ITrove *trove, const fs::path &root,
             const std::vector<ListType> &types = playerListTypes());

// A record store engine, a factory with its schema map and a playlist
// manager, as the player sets them up.
struct VJWorld {
    ComPtr<ITrove> trove;
    ComPtr<_kivVJFactory> factory;
    ComPtr<_VJPLCreationParameters> types;
    ComPtr<_kivVJSchemaNamedMap> schemas;
    ComPtr<_kivVJPlayList> manager;

    explicit VJWorld(const fs::path &root,
                     const std::vector<ListType> &listTypes = playerListTypes());
    ComPtr<IPlayListLibrary> build(const fs::path &root);
    ComPtr<_VJPLCreationParameter> type(const std::string &typeName) const;
};

// ---- the tree -------------------------------------------------------------------

std::string tagOf(IUnknown *node);
template <class I> std::string tagOf(const ComPtr<I> &node) {
    return tagOf(static_cast<IUnknown *>(node.get()));
}
LONG countOf(IUnknown *list);
template <class I> LONG countOf(const ComPtr<I> &list) {
    return countOf(static_cast<IUnknown *>(list.get()));
}
// The first member of a child list tagged `tag` (null when none).
ComPtr<IPlayListStack> stackOf(IPlayListLibrary *library, const std::string &tag);
ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, const std::string &stack,
                               const std::string &shelf);
ComPtr<IPlayListBook> bookOf(IPlayListLibrary *library, const std::string &stack,
                             const std::string &shelf, const std::string &book);
ComPtr<IPlayListChapter> chapterOf(IPlayListBook *book, const std::string &tag);
ComPtr<IPlayListChapter> chapterAt(IPlayListBook *book, LONG index);
ComPtr<IPlayListRow> rowAt(IPlayListChapter *chapter, LONG index);
std::vector<std::string> tagsOf(IUnknown *list);
template <class I> std::vector<std::string> tagsOf(const ComPtr<I> &list) {
    return tagsOf(static_cast<IUnknown *>(list.get()));
}
ComPtr<IPlayListBooks> booksOf(IPlayListShelf *shelf);
ComPtr<IPlayListRows> rowsOf(IPlayListChapter *chapter);

ComPtr<IKWBRecord> recordOf(IPlayListRow *row);
// Field `position` of a row's record ("<none>" when there is none).
std::string fieldOf(IPlayListRow *row, LONG position);
void setField(IPlayListRow *row, LONG position, const std::string &value);
// The value of keyword `keyword` of a mapped row of list type `type`.
std::string valueOf(IPlayListRow *row, const std::string &type, const std::string &keyword);
// The value of an attribute of a book ("<none>" when there is none).
std::string attributeOf(IPlayListBook *book, const std::string &key);

// The whole library as text: every stack, shelf and book with its chapters;
// rows with their tags and non-empty key/value pairs. A chapter or row met
// a second time is written as a reference to where it was first met, so
// the text shows which objects books share.
std::string dumpLibrary(IPlayListLibrary *library);

// ---- logging ---------------------------------------------------------------------

// A logger that keeps its lines ("warn: text"), for the logging checks.
class RecordingLogger;
ComPtr<IKivLogger> recordingLogger(std::vector<std::string> **lines);

} // namespace vjtest
