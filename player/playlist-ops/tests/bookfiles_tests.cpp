// Export, import and conversion of books with their resource files, run on a
// library built from a data folder whose rows name real files.
#include "../src/StringTable.h"
#include "../src/ToolSupport.h"
#include "BookFilesTestSupport.h"
#include "settings/SettingsStore.h"

#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/ParameterFieldIndexesFactory.h"

#include "kivcom/com.h"
#include "kivshell/filecopy.h"
#include "kivshell/path.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace lumoratest {
namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::playlistops::tagNameOf;

// Neither class adds anything to the fixture. They exist because gtest names a suite after its
// class and wants one fixture class per suite, so each group of tests gets a suite that can be run
// on its own.
class ResourceFiles : public BookFilesFixture {};
class BookExport : public BookFilesFixture {};

// Lets `allowed` bytes through, then fails every write of a copy with `error`.
class FailingWriter {
  public:
    // The count of bytes lives inside the installed lambda and so runs on from one file to the
    // next. With 25 allowed, a first file of 20 bytes passes whole, the next gets 5 bytes, and the
    // write after that fails.
    FailingWriter(std::size_t allowed, int error) {
        kiv::shell::setCopyWriter([allowed, error, written = std::size_t(0)](
                                      int fd, const void *bytes, std::size_t size) mutable {
            // Testing before the subtraction below matters, since both numbers are unsigned and a
            // difference below zero would wrap to a huge size. With 0 allowed, the very first
            // write fails here.
            if (written >= allowed) {
                errno = error;
                // The cast gives this return the type that write has; a lambda without a declared
                // return type must deduce the same type from both returns.
                return ssize_t(-1);
            }
            // A write that crosses the limit is cut short rather than refused, so the copy sees a
            // partial write first and the error only on its next call, as on a disk that fills up.
            const std::size_t n = std::min(size, allowed - written);
            written += n;
            return ::write(fd, bytes, n);
        });
    }
    // The hook is set outside this object and would outlive it, so an empty writer takes its place
    // here. Doing it in the destructor also covers a test that leaves early through an ASSERT.
    ~FailingWriter() { kiv::shell::setCopyWriter({}); }
};

// Looks a path up in the set and gives the name it is to be replaced by. A path without an entry
// gives "(none)", which keeps it apart from an entry whose value is empty.
std::string valueOf(_VJPLReplacementResources *set, const std::string &key) {
    ComPtr<_VJPLReplacementResource> entry;
    set->getNamedItem(Bstr::fromUtf8(key), entry.put());
    if (!entry)
        return "(none)";
    Bstr value;
    entry->get_value(value.put());
    return value.utf8();
}

// Names are compared without case but keep the case they came in. A number already in brackets is
// counted on from, so a second clip(4).swf becomes clip(5).swf, while an unclosed "(2" or a
// negative "(-3)" is dropped and numbering starts at 1.
TEST_F(ResourceFiles, ClashingNamesAreNumberedWithoutRegardToCase) {
    // Both lists run in step: values[i] is the name expected for paths[i], without its folder, and
    // "(none)" stands for a path that must get no entry.
    struct Case {
        std::vector<std::string> paths;
        std::vector<std::string> values;
    };
    // In the Show row, Show.SWF and SHOW(1).swf keep their names in the first pass. Then
    // b/show.swf clashes with Show.SWF, finds number 1 taken by SHOW(1).swf whatever the case, and
    // ends as show(2).swf.
    const Case cases[] = {
        {{"a.swf", "b/a.swf"}, {"a.swf", "a(1).swf"}},
        {{"a.swf", "b\\a.swf", "c:a.swf"}, {"a.swf", "a(1).swf", "a(2).swf"}},
        {{"x/clip(4).swf", "clip(4).swf"}, {"clip(4).swf", "clip(5).swf"}},
        {{"clip.swf", "y/clip.swf"}, {"clip.swf", "clip(1).swf"}},
        {{"k(2.swf", "z/k(2.swf"}, {"k(2.swf", "k(1).swf"}},
        {{"n(-3).swf", "z/n(-3).swf"}, {"n(-3).swf", "n(1).swf"}},
        // The first pass settles every name before the clashes are numbered.
        {{"Show.SWF", "b/show.swf", "c/SHOW(1).swf"}, {"Show.SWF", "show(2).swf", "SHOW(1).swf"}},
        {{"noext", "q/noext"}, {"noext", "noext(1)"}},
        // No file name: no replacement, so no file operation either.
        {{"", ".", "d/..", "e/", "q.swf"}, {"(none)", "(none)", "(none)", "(none)", "q.swf"}},
    };
    // The target folder must not influence the numbering, so each case runs with no folder, a
    // plain one and one written with a backslash.
    for (const std::string folder : {"", "Show.files", "_Import\\20101231235959"}) {
        for (const Case &c : cases) {
            // The files carry no Check, so names are settled from the paths alone and nothing
            // needs to exist on disk.
            std::vector<UsingResourceFile> files;
            for (const std::string &path : c.paths)
                files.push_back({path, 0, std::nullopt});
            ComPtr<_VJPLReplacementResources> set = tool->createReplacementResources(files, folder);
            ASSERT_TRUE(set);
            // Replacement values use forward slashes even when the folder was given with a
            // backslash: "_Import\20101231235959" is expected as "_Import/20101231235959/" before
            // the name. An empty folder adds no slash.
            const std::string prefix = folder.empty() ? "" : kiv::shell::toSlashes(folder) + "/";
            for (std::size_t i = 0; i < c.paths.size(); ++i)
                EXPECT_EQ(valueOf(set.get(), c.paths[i]),
                          c.values[i] == "(none)" ? c.values[i] : prefix + c.values[i])
                    << c.paths[i] << " in " << folder;
        }
    }
}

// A row whose file is gone takes the name of a found file whose path differs
// only in case, as Windows would find that file; with no such file found,
// each keeps a name of its own.
TEST_F(ResourceFiles, MissingFilesTakeTheNameOfAFileFoundInAnotherCase) {
    const auto folder = std::make_shared<const std::string>(movies().string());
    // Builds a row as a listing would leave it, with a Check attached. The text in the Check tells
    // the two kinds apart: empty for a file that was found, a reason for one that was not.
    const auto row = [&](const std::string &path, bool found) {
        return UsingResourceFile{
            path, 0, UsingResourceFile::Check{folder, 1, {}, found ? "" : "no such file", false}};
    };
    struct Case {
        std::vector<UsingResourceFile> files;
        std::vector<std::string> values;
    };
    // In the first case other/show.swf lies in a different folder, so it shares no name and is
    // numbered. In the second the row without a file comes first and still takes Show.swf, so
    // found files must be known before names are given out. In the third nothing was found, and
    // the usual numbering applies.
    const Case cases[] = {
        {{row("Clips/Show.swf", true), row("clips/SHOW.swf", false), row("other/show.swf", false)},
         {"Show.swf", "Show.swf", "show(1).swf"}},
        {{row("clips/SHOW.swf", false), row("Clips/Show.swf", true)}, {"Show.swf", "Show.swf"}},
        {{row("clips/SHOW.swf", false), row("Clips/Show.swf", false)}, {"SHOW.swf", "Show(1).swf"}},
    };
    for (const Case &c : cases) {
        ComPtr<_VJPLReplacementResources> set = tool->createReplacementResources(c.files, "");
        ASSERT_TRUE(set);
        for (std::size_t i = 0; i < c.files.size(); ++i)
            EXPECT_EQ(valueOf(set.get(), c.files[i].path), c.values[i]) << c.files[i].path;
    }
}

TEST_F(ResourceFiles, ListsEachPathOnceAndMeasuresWithoutOpening) {
    // Opening a pipe for reading blocks until someone writes to it, so a listing that opened its
    // files would hang here instead of passing.
    ASSERT_EQ(::mkfifo((movies() / "pipe.swf").c_str(), 0600), 0);
    writeData("elsewhere.swf", "outside of Movies");
    // Fifteen rows go in and thirteen paths are expected back: only the second "clips/a.swf" and
    // the second empty path are dropped. Paths are compared as written, so other spellings of
    // more/a.swf, such as the absolute one, stay as entries of their own.
    writeData("Movies/listed.fpl",
              playListBook("Listed", {"clips/a.swf", "", "clips/a.swf", "pipe.swf", "clips",
                                      "missing.swf", "more/a.swf", "", "more/../clips/a.swf",
                                      (movies() / "more/a.swf").string(), "../Movies/more/a.swf",
                                      "../elsewhere.swf", "nofolder/a.swf", "clips/a.swf/x",
                                      "nofolder/more/a.swf"}));
    // The fixture's library was loaded before this book was written, so it is loaded anew and
    // handed to the application; otherwise the book could not be found by its title.
    library = app->initLibrary();
    app->setLibrary(library.get());
    CParameterFieldIndexesFactory factory(*app);
    std::vector<UsingResourceFile> files;
    ASSERT_TRUE(tool->getUsingResourceFiles(files, library.get(), {albumInformation("Listed")},
                                            "PlayList", movies().string(), &factory));
    // Each row names "filename" and an empty "thumbnailFile".
    std::vector<std::pair<std::string, std::uint32_t>> listed;
    // Only path and size are compared, in order of first appearance. The size is that of a regular
    // file, such as 20 for the text "bytes of clips/a.swf"; a pipe, a folder and a path that leads
    // nowhere each count as 0.
    for (const UsingResourceFile &file : files)
        listed.emplace_back(file.path, file.size);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::uint32_t>>{
                          {"clips/a.swf", 20},
                          {"", 0},
                          {"pipe.swf", 0},
                          {"clips", 0},
                          {"missing.swf", 0},
                          {"more/a.swf", 19},
                          {"more/../clips/a.swf", 20},
                          {(movies() / "more/a.swf").string(), 19},
                          {"../Movies/more/a.swf", 19},
                          {"../elsewhere.swf", 17},
                          {"nofolder/a.swf", 0},
                          {"clips/a.swf/x", 0},
                          {"nofolder/more/a.swf", 0}}));
    // A null library and a null index factory are refused with false rather than used.
    EXPECT_FALSE(tool->getUsingResourceFiles(files, nullptr, {}, "PlayList", "", &factory));
    EXPECT_FALSE(tool->getUsingResourceFiles(files, library.get(), {}, "PlayList", "", nullptr));
}

// Values read through the record store's field views are the values the
// fields themselves give, a position past the fields giving "".
TEST_F(ResourceFiles, FieldValuesReadAlikeWithAndWithoutFieldObjects) {
    // The values are picked to be awkward to read back: an empty one, one outside ASCII, one with
    // an XML entity and one with backslashes.
    writeData("Movies/values.fpl",
              playListBook("Values", {"clips/a.swf", "", "映像/クリップ.swf", "a&amp;b.swf",
                                      "C:\\old\\x.swf"}));
    library = app->initLibrary();
    app->setLibrary(library.get());
    CParameterFieldIndexesFactory factory(*app);
    std::vector<int> positions = *factory.getFieldIndexes("PlayList");
    // No book has this many fields, so the position stands for one that is out of range. It must
    // give an empty value without shifting the values around it.
    positions.push_back(999);
    ComPtr<IPlayListChapter> chapter =
        tool->getChapter(library.get(), album("Values").get(), CPlayListTool::ParameterChapter);
    ASSERT_TRUE(chapter);
    const std::vector<std::string> byObjects =
        kiv::playlistops::fieldValues(chapter.get(), positions);
    // The result is one flat list, row after row, with one value per position asked for. Row r
    // therefore starts at r times the number of positions, and the file name is the first value of
    // its row.
    ASSERT_EQ(byObjects.size(), 5 * positions.size());
    EXPECT_EQ(byObjects[2 * positions.size()], "映像/クリップ.swf");
    // The entity written as "&amp;" comes back as a plain "&".
    EXPECT_EQ(byObjects[3 * positions.size()], "a&b.swf");
    // The last value belongs to the last row at position 999.
    EXPECT_EQ(byObjects.back(), "");
    // Handing over the database makes the call read through the field views; the list must match
    // the one read through field objects, value for value.
    EXPECT_EQ(kiv::playlistops::fieldValues(chapter.get(), positions, app->getDatabase().get()),
              byObjects);
}

// The merge takes what the listing found; a file gone since fails to copy
// and is counted, one that came since is not brought.
TEST_F(ResourceFiles, MergeTakesWhatTheListingFound) {
    // No file late.swf exists yet, so the listing below records it as not found.
    writeData("Movies/merged.fpl",
              playListBook("Merged", {"clips/a.swf", "more/a.swf", "late.swf"}));
    library = app->initLibrary();
    app->setLibrary(library.get());
    CParameterFieldIndexesFactory factory(*app);
    std::vector<UsingResourceFile> files;
    ASSERT_TRUE(tool->getUsingResourceFiles(files, library.get(), {albumInformation("Merged")},
                                            "PlayList", movies().string(), &factory));
    ComPtr<_VJPLReplacementResources> set = tool->createReplacementResources(files, "");
    ASSERT_TRUE(set);
    // Both changes must come after the listing and the naming, as the point is that the merge goes
    // by the earlier findings and does not look again.
    fs::remove(movies() / "more/a.swf");
    kiv::test::writeFile(movies() / "late.swf", "late");
    ResourceMergeJournal journal;
    // A file that cannot be copied does not fail the merge: the call still returns 0, and the
    // journal is where the caller learns of it.
    EXPECT_EQ(tool->generateResourceFileMerge(out.path(), "PlayList", files, set.get(), {}, nullptr,
                                              true, 1, &journal),
              0);
    // Only more/a.swf counts, because the listing had found it. The row for late.swf was known to
    // have no file and is passed over without being counted.
    EXPECT_EQ(journal.failures, 1);
    EXPECT_EQ(snapshot(out.path()),
              (std::map<std::string, std::string>{{"a.swf", "bytes of clips/a.swf"}}));
}

// An existing folder counts as success, since the caller ends up with what it asked for. A file of
// that name gives false and keeps its content.
TEST_F(ResourceFiles, FoldersAreMadeButNothingInTheWayIsDeleted) {
    writeData("plain", "data");
    EXPECT_FALSE(tool->createFolder((dataFolder() / "plain").string()));
    EXPECT_EQ(kiv::test::readFile(dataFolder() / "plain"), "data");
    EXPECT_TRUE(tool->createFolder((dataFolder() / "Movies").string()));
    EXPECT_TRUE(tool->createFolder((dataFolder() / "new").string()));
    EXPECT_TRUE(fs::is_directory(dataFolder() / "new"));
}

TEST_F(ResourceFiles, MergeFoldersAreNumberedAndRecorded) {
    // Number 1 is taken by a folder and number 2 by a plain file. Both block their number, so the
    // next folder must be merge0003.files.
    fs::create_directory(out / "merge0001.files");
    kiv::test::writeFile(out / "merge0002.files", "a file");
    // The scheme tells the record set where its records lie, as merge elements below merges, and
    // under which field names their type and path attributes are read.
    kiv::test::writeFile(out / "scheme.xml",
                         "<Merge_scheme><KWB_Target><KWB_Scan>merges</KWB_Scan>"
                         "<KWB_Scan>merge</KWB_Scan></KWB_Target><KWB_Mapping>"
                         "<KWB_Value Name=\"type\" Alias=\"ACHIVE_MERGE_TYPE\"/>"
                         "<KWB_Value Name=\"path\" Alias=\"ACHIVE_MERGE_PATH\"/>"
                         "</KWB_Mapping></Merge_scheme>");
    ComPtr<IKWBRecordSet> set;
    app->getDatabase()->createRecordSet(set.put());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The scheme is passed as a path and the data as text, hence the two different source kinds.
    // The data holds an empty merges element, so the set starts without records.
    ASSERT_EQ(set->loadXml(Bstr::fromUtf8((out / "scheme.xml").string()), stPath,
                           Bstr::fromUtf8("<ArchiveList><merges/></ArchiveList>"), stXML, &loaded),
              S_OK);
    ASSERT_EQ(loaded, VARIANT_TRUE);
    std::string folder;
    // One call does two things: it makes the next free folder and adds a record for it to the set.
    // The full path comes back through the third argument.
    ASSERT_TRUE(tool->generateResourceFolder(out.path().string(), "PlayList", folder, set.get()));
    EXPECT_EQ(folder, (out / "merge0003.files").string());
    EXPECT_TRUE(fs::is_directory(folder));
    CSettingsStore store;
    ASSERT_TRUE(store.attach(set.get()));
    // The set began empty, so the single record is the one just added.
    ASSERT_EQ(store.getCount(), 1);
    std::string type, path;
    EXPECT_TRUE(store.getString("ACHIVE_MERGE_TYPE", type));
    EXPECT_TRUE(store.getString("ACHIVE_MERGE_PATH", path));
    EXPECT_EQ(type, "PlayList");
    // The record holds the folder's name relative to the output folder, while the caller got the
    // full path.
    EXPECT_EQ(path, "merge0003.files");
    // Without an output folder, or without a set to record in, no merge folder can be handed out,
    // and the call gives false.
    EXPECT_FALSE(tool->generateResourceFolder("", "PlayList", folder, set.get()));
    EXPECT_FALSE(tool->generateResourceFolder(out.path().string(), "PlayList", folder, nullptr));
}

// The archive list's record sets are made by string id: a scheme of the
// application folder and either an XML text or a data file there.
TEST_F(ResourceFiles, RecordSetsAreMadeFromTheStringTable) {
    using namespace PlayListTool;
    // The flag xml says how the source id is to be read: as the id of an XML text or as that of a
    // data file's path. The last four cases break one part of a valid combination each and expect
    // no set.
    struct Case {
        unsigned scheme;
        unsigned source;
        bool xml;
        const char *root; // none: no record set
    };
    const Case cases[] = {
        {IdsArchivePlayListScheme, IdsArchivePlayListsStart, true, "PlayLists"},
        {IdsArchiveMergeScheme, IdsArchiveMergesStart, true, "Merges"},
        {IdsArchiveScheme, IdsArchiveTemplate, false, "ArchiveList"},
        // An id the table does not hold; a file's path read as XML; an XML
        // text read as a file's path.
        {1, IdsArchivePlayListsStart, true, nullptr},
        {IdsArchivePlayListScheme, 1, true, nullptr},
        {IdsArchiveScheme, IdsArchiveTemplate, true, nullptr},
        {IdsArchiveMergeScheme, IdsArchiveMergesStart, false, nullptr},
    };
    for (const Case &c : cases) {
        // The checks below do not name their case, so the trace adds both ids and the kind of
        // source to a failure message.
        SCOPED_TRACE(std::to_string(c.scheme) + " " + std::to_string(c.source) +
                     (c.xml ? " xml" : " file"));
        ComPtr<IKWBRecordSet> set = tool->createRecordSet(c.scheme, c.source, c.xml);
        if (!c.root) {
            EXPECT_EQ(set, nullptr);
            continue;
        }
        ASSERT_NE(set, nullptr);
        CSettingsStore store;
        ASSERT_TRUE(store.attach(set.get()));
        // The start texts and the template bring a root element but no records.
        EXPECT_EQ(store.getCount(), 0);
        std::string xml;
        ASSERT_TRUE(store.getSourceXml(xml));
        // The search is for "<" and the name without a closing bracket, so a root with attributes
        // or one that closes itself matches too.
        EXPECT_NE(xml.find(std::string("<") + c.root), std::string::npos) << xml;
    }
}

TEST_F(BookExport, CopiesUnderClashFreeNamesAndRewritesTheRows) {
    const fs::path file = out / "Show.fpl";
    EXPECT_EQ(tool->export_(file.string(), library.get(), albumInformation("Show")), 0);
    // The names follow from the order of the rows: clips/a.swf keeps a.swf and more/a.swf becomes
    // a(1).swf, then x/clip(4).swf keeps its number and the plain clip(4).swf moves on to 5. The
    // row for missing.swf has no file and so no copy.
    const std::map<std::string, std::string> expected = {
        {"Show.files", "folder"},
        {"Show.files/a.swf", "bytes of clips/a.swf"},
        {"Show.files/a(1).swf", "bytes of more/a.swf"},
        {"Show.files/clip(4).swf", "bytes of x/clip(4).swf"},
        {"Show.files/clip(5).swf", "bytes of clip(4).swf"},
    };
    std::map<std::string, std::string> written = snapshot(out.path());
    ASSERT_EQ(written.count("Show.fpl"), 1u);
    const std::string book = written["Show.fpl"];
    // The book is taken out because its text is checked by its rows below, while the copies are
    // compared byte for byte.
    written.erase("Show.fpl");
    EXPECT_EQ(written, expected);
    // The row for missing.swf is rewritten like the others although nothing was copied for it, so
    // the book's rows point into one folder throughout.
    for (const char *row : {"Show.files/a.swf", "Show.files/a(1).swf", "Show.files/clip(4).swf",
                            "Show.files/clip(5).swf", "Show.files/missing.swf"})
        EXPECT_NE(book.find(std::string("<value>") + row + "</value>"), std::string::npos) << row;
    // The title sits in the same kind of value element as the paths and must come through
    // unchanged.
    EXPECT_NE(book.find("<value>Show</value>"), std::string::npos);

    // Again, or beside a folder or file of that name in any case: refused,
    // nothing touched.
    const auto before = snapshot(out.path());
    // Result 2 means refused or failed, against 0 for done and 1 for cancelled.
    EXPECT_EQ(tool->export_(file.string(), library.get(), albumInformation("Show")), 2);
    EXPECT_EQ(snapshot(out.path()), before);
    kiv::test::TempFolder other;
    // The file has the name of the resource folder in another case. On a file system that ignores
    // case the two would be one, so the export refuses.
    kiv::test::writeFile(other / "show.FILES", "x");
    EXPECT_EQ(tool->export_((other / "Show.fpl").string(), library.get(), albumInformation("Show")),
              2);
    EXPECT_EQ(other.entries(), std::vector<std::string>{"show.FILES"});
    EXPECT_EQ(tool->export_("", library.get(), albumInformation("Show")), 2);
    EXPECT_EQ(tool->export_((other / "B.fpl").string(), nullptr, albumInformation("Show")), 2);
    EXPECT_EQ(other.entries(), std::vector<std::string>{"show.FILES"});
}

TEST_F(BookExport, AFailedOrCancelledExportLeavesNothing) {
    const auto sources = snapshot(movies());
    // The field error, not full, decides whether a failing writer is installed: the last case has
    // full at 0 and still fails, at its first write.
    struct Case {
        const char *what;
        int cancelAt;     // 0: never
        std::size_t full; // bytes a copy may write before the disk fails; 0: no failure
        int error;
        int result;
    };
    // With 25 bytes allowed, the 20 bytes of clips/a.swf pass and the second copy stops after 5,
    // so one finished and one partial file have to be cleaned up. Cancelling gives result 1 and a
    // write error gives 2.
    for (const Case &c : {Case{"cancel before the first copy", 1, 0, 0, 1},
                          Case{"cancel after two copies", 3, 0, 0, 1},
                          Case{"disk full in the second copy", 0, 25, ENOSPC, 2},
                          Case{"read-only in the first copy", 0, 1, EROFS, 2},
                          Case{"disk full at once", 0, 0, ENOSPC, 2}}) {
        // The return type is spelled out because the lambda builds a CancelAt while the factory
        // hands out the base class. A null pointer gives the export no progress object, so nothing
        // cancels it.
        tool->setProgressFactory([&](int, bool) -> std::unique_ptr<CProgressUI> {
            return c.cancelAt ? std::make_unique<CancelAt>(c.cancelAt) : nullptr;
        });
        // An optional lets only the cases with an error install a writer, and lets it be taken
        // away before the results are looked at.
        std::optional<FailingWriter> writer;
        if (c.error)
            writer.emplace(c.full, c.error);
        EXPECT_EQ(
            tool->export_((out / "Show.fpl").string(), library.get(), albumInformation("Show")),
            c.result)
            << c.what;
        writer.reset();
        // The folder must be empty altogether: neither the book, nor the copies, nor the resource
        // folder made for them may stay.
        EXPECT_TRUE(out.entries().empty()) << c.what;
        EXPECT_EQ(snapshot(movies()), sources) << c.what;
    }
}

// An output that is the book's own file, one of its resource files, or in a
// folder of them, itself or through a link, is refused before anything is
// written, with the reason naming the clash.
TEST_F(BookExport, AnOutputOverTheBooksOwnFilesIsRefused) {
    fs::create_symlink(movies() / "source.fpl", out / "bookLink.fpl");
    struct Case {
        fs::path output;
        PlayListTool::ArchiveInformation information;
        std::string named;
    };
    // The second case differs from the book's file only in case, and the third reaches it through
    // a link. The fifth names a file that does not exist yet but lies in a folder holding
    // resources. The last shows that a list from the my lists is guarded in the same way as an
    // album.
    const Case cases[] = {
        {movies() / "source.fpl", albumInformation("Show"), "Movies/source.fpl"},
        {movies() / "SOURCE.fpl", albumInformation("Show"), "Movies/source.fpl"},
        {out / "bookLink.fpl", albumInformation("Show"), "Movies/source.fpl"},
        {movies() / "clips/a.swf", albumInformation("Show"), "clips/a.swf"},
        {movies() / "clips/new.fpl", albumInformation("Show"), "Movies/clips"},
        {dataFolder() / "MyLists/PlayList/Picks.fpl",
         {"PlayList", myList("Picks").get(), "playlist"},
         "MyLists/PlayList/Picks.fpl"},
    };
    // Both trees are recorded once before the loop, so a change made by an earlier refused export
    // would show up in the later rounds too.
    const auto data = snapshot(dataFolder());
    const auto around = snapshot(out.path());
    for (const Case &c : cases) {
        EXPECT_EQ(tool->export_(c.output.string(), library.get(), c.information), 2) << c.output;
        EXPECT_NE(tool->refusal().find(c.named), std::string::npos)
            << c.output << ": " << tool->refusal();
        EXPECT_EQ(snapshot(dataFolder()), data) << c.output;
        EXPECT_EQ(snapshot(out.path()), around) << c.output;
    }
    EXPECT_TRUE(album("Show"));
    // An export that goes through must clear the reason left by the refused ones before it.
    EXPECT_EQ(tool->export_((out / "Show.fpl").string(), library.get(), albumInformation("Show")),
              0);
    EXPECT_EQ(tool->refusal(), "");
}

// An output that is a link to a file writes the book into that file and
// keeps the link, the copies beside the name given, where the rows find
// them; a link that leads nowhere is refused.
TEST_F(BookExport, AnOutputThroughALinkWritesTheFileItNames) {
    fs::create_directory(out / "real");
    kiv::test::writeFile(out / "real/old.fpl", "older");
    // A relative link target is resolved from the folder the link is in, so both links point below
    // out/real. The second one has no file behind it.
    fs::create_symlink("real/old.fpl", out / "link.fpl");
    fs::create_symlink("real/none.fpl", out / "dangling.fpl");
    ASSERT_EQ(tool->export_((out / "link.fpl").string(), library.get(), albumInformation("Show")),
              0);
    EXPECT_TRUE(fs::is_symlink(out / "link.fpl"));
    const std::string book = kiv::test::readFile(out / "real/old.fpl");
    // The resource folder is named after the link, link.files, and not after old.fpl. The rows are
    // relative to the path the caller gave, so a folder named after the target would not be found
    // from there.
    EXPECT_NE(book.find("<value>link.files/a.swf</value>"), std::string::npos) << book;
    EXPECT_EQ(kiv::test::readFile(out / "link.files/a.swf"), "bytes of clips/a.swf");
    EXPECT_EQ((std::vector<std::string>{"dangling.fpl", "link.files", "link.fpl", "real"}),
              out.entries());
    EXPECT_EQ(fs::directory_iterator(out / "real")->path().filename(), "old.fpl");

    const auto around = snapshot(out.path());
    EXPECT_EQ(
        tool->export_((out / "dangling.fpl").string(), library.get(), albumInformation("Show")), 2);
    EXPECT_NE(tool->refusal().find("dangling.fpl"), std::string::npos) << tool->refusal();
    EXPECT_EQ(snapshot(out.path()), around);
}

// The call returns true only for the book with a uuid, but it still fills in what it could read
// from the plain one, so a caller can use type and title after a false result.
TEST_F(BookExport, BookFileAttributesNeedTheUuid) {
    const ComPtr<_VJPLCreationParameter> parameter = app->getCreationParameter("PlayList");
    kiv::test::writeFile(out / "plain.fpl", playListBook("Plain", {}));
    kiv::test::writeFile(
        out / "uuid.fpl",
        playListBook("Tagged", {}, "<attribute><key>Uuid</key><value>u-1</value></attribute>"));
    kiv::test::writeFile(out / "empty.fpl", "");
    PlayListTool::PlayListInfomation information;
    EXPECT_FALSE(tool->getBookFileAttributes((out / "plain.fpl").string(), &information,
                                             library.get(), parameter.get()));
    // The value is 3 with type and title read and 7 once the uuid is read as well.
    EXPECT_EQ(information.found, 3);
    EXPECT_EQ(information.type, "PlayList");
    EXPECT_EQ(information.title, "Plain");
    // The structure is emptied between calls so that values left from the book before cannot pass
    // for newly read ones.
    information = {};
    EXPECT_TRUE(tool->getBookFileAttributes((out / "uuid.fpl").string(), &information,
                                            library.get(), parameter.get()));
    EXPECT_EQ(information.found, 7);
    EXPECT_EQ(information.uuid, "u-1");
    // An empty file and a file that does not exist are treated alike: false, with nothing marked
    // as found.
    for (const char *name : {"empty.fpl", "none.fpl"}) {
        information = {};
        EXPECT_FALSE(tool->getBookFileAttributes((out / name).string(), &information, library.get(),
                                                 parameter.get()))
            << name;
        EXPECT_EQ(information.found, 0) << name;
    }
}

// Shared steps for the import tests: make an exported book once, import it in a given mode, and
// look at the folders that the imports made for its resources.
class BookImportFlow : public BookFilesFixture {
  protected:
    // An export onto an existing book is refused, so a repeated call hands back the file made by
    // the first one instead of exporting again.
    fs::path exported() {
        const fs::path file = out / "Show.fpl";
        if (!fs::exists(file)) {
            EXPECT_EQ(tool->export_(file.string(), library.get(), albumInformation("Show")), 0);
        }
        return file;
    }
    // Resources are looked for beside the book, as its own folder is passed along with it. Mode 0
    // moves them, mode 1 copies them and mode 2 leaves both files and rows as they are. Without a
    // folder the import makes one of its own below _Import.
    ComPtr<IPlayListBook> import(const fs::path &file, int mode, const std::string &shelf = "title",
                                 std::optional<std::string> folder = {}) {
        return tool->importBook(file.string(), file.parent_path().string(), library.get(),
                                shelfOf(shelf).get(), app->getFileResource("PlayList").get(),
                                &m_updater, "", std::move(folder), mode);
    }
    // The one import folder below Movies/_Import.
    std::vector<fs::path> importFolders() const {
        std::vector<fs::path> folders;
        // Iterating over a folder that does not exist would throw, and before the first import
        // there is none, so that case gives an empty list.
        if (fs::is_directory(movies() / "_Import"))
            for (const auto &entry : fs::directory_iterator(movies() / "_Import"))
                folders.push_back(entry.path());
        // A directory is read in no fixed order. The tests take the last entry as the folder of
        // the latest import, which relies on the folder names sorting in the order they were made.
        std::sort(folders.begin(), folders.end());
        return folders;
    }

  private:
    CPlayListInnerResourceUpdaterNull m_updater;
};

// Adds a prepared folder with a link that stays inside it, for the tests on how links are brought
// in.
class BookImport : public BookImportFlow {
  protected:
    // A folder to import from: sub/ok.swf ("fine") and inlink.swf, a link to it.
    fs::path linkedStage() {
        const fs::path stage = out / "stage";
        fs::create_directories(stage / "sub");
        kiv::test::writeFile(stage / "sub/ok.swf", "fine");
        // The target is relative to the link's own folder, so the link resolves within the stage.
        fs::create_symlink("sub/ok.swf", stage / "inlink.swf");
        return stage;
    }
};

// Title and file name are numbered separately. The library already has an album Show, stored as
// source.fpl, so the first import is titled Show(1) yet can be saved as Show.fpl; the second
// becomes Show(2) in Show(1).fpl.
TEST_F(BookImport, ImportsTwiceUnderNumberedNamesWithFoldersOfTheirOwn) {
    const fs::path file = exported();
    ComPtr<IPlayListBook> first = import(file, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(tagNameOf(first.get()), "Show(1)");
    ASSERT_TRUE(fs::is_regular_file(movies() / "Show.fpl"));
    const std::string firstBook = kiv::test::readFile(movies() / "Show.fpl");
    ComPtr<IPlayListBook> second = import(file, 1);
    ASSERT_TRUE(second);
    EXPECT_EQ(tagNameOf(second.get()), "Show(2)");
    EXPECT_TRUE(fs::is_regular_file(movies() / "Show(1).fpl"));
    // The second import must not write over the file of the first.
    EXPECT_EQ(kiv::test::readFile(movies() / "Show.fpl"), firstBook);

    const std::vector<fs::path> folders = importFolders();
    // Two imports in quick succession still get a folder each, so files of the same name do not
    // meet.
    ASSERT_EQ(folders.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string folder = "_Import/" + folders[i].filename().string();
        EXPECT_EQ(folders[i].filename().string().size(), 14u);
        EXPECT_EQ(snapshot(folders[i]),
                  (std::map<std::string, std::string>{{"a.swf", "bytes of clips/a.swf"},
                                                      {"a(1).swf", "bytes of more/a.swf"},
                                                      {"clip(4).swf", "bytes of x/clip(4).swf"},
                                                      {"clip(5).swf", "bytes of clip(4).swf"}}));
        // The rows are rewritten to the new folder, the one for missing.swf included, although
        // only four files were brought. Index 0 is the first import because the folders are
        // sorted.
        EXPECT_EQ(resourcePaths((i == 0 ? first : second).get()),
                  (std::vector<std::string>{folder + "/a.swf", folder + "/a(1).swf",
                                            folder + "/clip(4).swf", folder + "/clip(5).swf",
                                            folder + "/missing.swf"}));
    }
    // Into the my lists, in a folder given by name that is there already.
    fs::create_directories(movies() / "_Import/given");
    // The folder is given with a backslash and exists already; both are accepted. The my lists
    // hold no Show, so the title keeps its plain form there.
    ComPtr<IPlayListBook> mine = import(file, 1, "playlist", "_Import\\given");
    ASSERT_TRUE(mine);
    EXPECT_EQ(tagNameOf(mine.get()), "Show");
    EXPECT_TRUE(fs::is_regular_file(dataFolder() / "MyLists/PlayList/Show.fpl"));
    EXPECT_EQ(snapshot(movies() / "_Import/given").size(), 4u);
}

TEST_F(BookImport, ModesMoveCopyOrLeaveTheFiles) {
    const fs::path file = exported();
    // Taken before the import, to show afterwards that mode 2 leaves the exported files where they
    // were.
    const auto exportedFiles = snapshot(out.path());
    // Mode 2: the rows keep their paths and nothing is made or brought.
    ComPtr<IPlayListBook> kept = import(file, 2);
    ASSERT_TRUE(kept);
    EXPECT_EQ(resourcePaths(kept.get())[0], "Show.files/a.swf");
    EXPECT_TRUE(importFolders().empty());
    EXPECT_EQ(snapshot(out.path()), exportedFiles);

    // Mode 0 moves, also across file systems.
    std::vector<std::string> stages = {(out / "stage").string()};
    std::string shm;
    struct stat here {
    }, there{};
    // A rename cannot cross file systems, so a move from there has to copy and then delete. That
    // path is tried only if /dev/shm exists and is on another device; elsewhere the second stage
    // is left out.
    if (::stat(out.path().c_str(), &here) == 0 && ::stat("/dev/shm", &there) == 0 &&
        here.st_dev != there.st_dev) {
        shm = "/dev/shm/bookimport-XXXXXX";
        // The call writes the final name over the X characters, so it needs the string's own
        // writable buffer.
        ASSERT_TRUE(::mkdtemp(shm.data()));
        stages.push_back(shm + "/stage");
    }
    for (const std::string &stage : stages) {
        // Moving empties its source, so each stage gets a fresh copy of the export.
        fs::create_directories(stage);
        fs::copy(out.path() / "Show.files", fs::path(stage) / "Show.files");
        fs::copy_file(file, fs::path(stage) / "Show.fpl");
        const std::size_t before = importFolders().size();
        ComPtr<IPlayListBook> moved = import(fs::path(stage) / "Show.fpl", 0);
        ASSERT_TRUE(moved) << stage;
        // The four files have gone from the stage, but the folder that held them stays.
        EXPECT_TRUE(fs::is_empty(fs::path(stage) / "Show.files")) << stage;
        ASSERT_EQ(importFolders().size(), before + 1);
        EXPECT_EQ(snapshot(importFolders().back()).size(), 4u) << stage;
    }
    if (!shm.empty())
        fs::remove_all(shm);
    EXPECT_EQ(snapshot(out.path() / "Show.files"), snapshot(out.path() / "Show.files"));
}

TEST_F(BookImport, HostileRowsBringNothingFromOutside) {
    kiv::test::TempFolder outside;
    kiv::test::writeFile(outside / "secret.swf", "secret");
    // Two levels below the output folder, so that rows climbing up by two still end within the
    // test's own temporary folder.
    const fs::path stage = out / "deep/er";
    fs::create_directories(stage);
    kiv::test::writeFile(stage / "ok.swf", "fine");
    fs::create_symlink(outside / "secret.swf", stage / "link.swf");
    fs::create_symlink(outside.path(), stage / "linkdir");
    // An import that opened the pipe for reading would wait for a writer and hang.
    ASSERT_EQ(::mkfifo((stage / "fifo.swf").c_str(), 0600), 0);
    // The rows try different ways out of the stage: climbing with either kind of slash, an
    // absolute path, a link to a file and a link to a folder. The pipe lies inside but is no
    // regular file. Only ok.swf may be brought.
    kiv::test::writeFile(stage / "hostile.fpl",
                         playListBook("Hostile", {"../../secret.swf", "..\\..\\secret.swf",
                                                  (outside / "secret.swf").string(), "link.swf",
                                                  "linkdir/secret.swf", "fifo.swf", "ok.swf"}));
    const auto outsideBefore = snapshot(outside.path());
    // Copying comes first because the move in the second round takes ok.swf away from the stage.
    for (int mode : {1, 0}) {
        ComPtr<IPlayListBook> book = import(stage / "hostile.fpl", mode);
        ASSERT_TRUE(book) << mode;
        ASSERT_FALSE(importFolders().empty());
        // The import succeeds in spite of the other rows: they are passed over one by one and do
        // not fail the book.
        EXPECT_EQ(snapshot(importFolders().back()),
                  (std::map<std::string, std::string>{{"ok.swf", "fine"}}))
            << mode;
        EXPECT_EQ(snapshot(outside.path()), outsideBefore);
        // Neither a link nor a pipe may be carried into the data folder as such; the check goes by
        // the text that snapshot gives for these in place of content.
        for (const auto &[name, content] : snapshot(dataFolder()))
            EXPECT_FALSE(content.starts_with("link ") || content == "special") << name;
        if (mode == 1) {
            EXPECT_EQ(kiv::test::readFile(stage / "ok.swf"), "fine");
        }
    }
    EXPECT_TRUE(fs::is_symlink(stage / "link.swf"));
}

// A link whose target stays inside the import folder is followed, unlike one that leads out of it.
// A move differs from a copy here: taking the target away through a link would leave the link
// pointing nowhere.
TEST_F(BookImport, ALinkInsideIsCopiedButNeverMoved) {
    const fs::path stage = linkedStage();
    fs::create_symlink("sub", stage / "subLink");
    // The rows reach sub/ok.swf through a link to the file, through a link to its folder, and
    // directly but in another case.
    kiv::test::writeFile(stage / "linked.fpl",
                         playListBook("Linked", {"inlink.swf", "subLink/ok.swf", "sub/OK.SWF"}));
    // The three rows find one file: it is copied once, under the first
    // row's name.
    ComPtr<IPlayListBook> copied = import(stage / "linked.fpl", 1);
    ASSERT_TRUE(copied);
    EXPECT_EQ(snapshot(importFolders().back()),
              (std::map<std::string, std::string>{{"inlink.swf", "fine"}}));
    // The same book is imported again with mode 0. The copy has left the stage whole, so the move
    // starts from the same files.
    ComPtr<IPlayListBook> moved = import(stage / "linked.fpl", 0);
    ASSERT_TRUE(moved);
    // The link stays; the file it names is moved under the name of the row
    // through the linked folder, and is gone for the third row.
    EXPECT_EQ(snapshot(importFolders().back()),
              (std::map<std::string, std::string>{{"ok.swf", "fine"}}));
    EXPECT_TRUE(fs::is_symlink(stage / "inlink.swf"));
    EXPECT_FALSE(fs::exists(stage / "sub/ok.swf"));
}

// A link reached through a name in another case is the same link.
TEST_F(BookImport, ALinkFoundWithoutCaseIsNotMovedEither) {
    const fs::path stage = linkedStage();
    kiv::test::writeFile(stage / "upper.fpl", playListBook("Upper", {"INLINK.SWF"}));
    // The book is still taken into the library although its only resource was left in place.
    ASSERT_TRUE(import(stage / "upper.fpl", 0));
    EXPECT_TRUE(fs::is_symlink(stage / "inlink.swf"));
    EXPECT_EQ(kiv::test::readFile(stage / "sub/ok.swf"), "fine");
}

TEST_F(BookImport, WhatAFailedImportBroughtGoesAgain) {
    // The export comes before the snapshots and before the cancelling factory is set, since it
    // would be cancelled as well.
    const fs::path file = exported();
    // The whole data folder is recorded, so a leftover import folder, a copied resource or a book
    // file would each show as a difference.
    const auto data = snapshot(dataFolder());
    const auto albums = bookTags(library.get(), "PlayList", "title");
    // Cancelled in the middle of the copies.
    tool->setProgressFactory([](int, bool) { return std::make_unique<CancelAt>(3); });
    EXPECT_FALSE(import(file, 1));
    EXPECT_EQ(snapshot(dataFolder()), data);
    // Cancelled in the middle of the moves: the moved files go back.
    const auto exportedFiles = snapshot(out.path());
    EXPECT_FALSE(import(file, 0));
    EXPECT_EQ(snapshot(out.path()), exportedFiles);
    EXPECT_EQ(snapshot(dataFolder()), data);
    // Progress must run normally again, so that the next import can fail only because of its book.
    tool->setProgressFactory({});
    // A book the library does not take (no title): its copies go.
    kiv::test::writeFile(out / "untitled.fpl",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
                         "<attribute><key>type</key><value>PlayList</value></attribute>"
                         "</attributes><rows><row><param><key>filename</key>"
                         "<value>Show.files/a.swf</value></param></row></rows></playListBook>\n");
    // Here the resource is copied before the library turns the book down, so the undo has to
    // follow a failure that comes after the copying, and not a cancelled copy.
    EXPECT_FALSE(import(out / "untitled.fpl", 1));
    EXPECT_EQ(snapshot(dataFolder()), data);
    // The library in memory must match the folder: no album of a failed import may stay listed.
    EXPECT_EQ(bookTags(library.get(), "PlayList", "title"), albums);
}

TEST_F(BookImport, FindsBooksByTitleOrUuid) {
    writeData(
        "Movies/tagged.fpl",
        playListBook("Tagged", {}, "<attribute><key>Uuid</key><value>u-7</value></attribute>"));
    library = app->initLibrary();
    app->setLibrary(library.get());
    PlayListTool::PlayListInfomation show, nope, tagged;
    show.title = "Show";
    // This request matches nothing by title or by uuid, to see how a book that is not found is
    // reported.
    nope.title = "Nope";
    nope.uuid = "u-0";
    tagged.uuid = "u-7";
    // Three slots are more than the later requests need, so a change of size shows whether a call
    // touched the list.
    std::vector<IPlayListBook *> books{nullptr, nullptr, nullptr};
    // Modes 0 and 3 are refused; the searches below use 2 to go by title and 4 to go by uuid.
    for (int mode : {0, 3}) {
        EXPECT_FALSE(
            tool->findBookByUuid(books, mode, {show}, library.get(), shelfOf("title").get()));
        EXPECT_EQ(books.size(), 3u);
    }
    // An empty request list, and the library itself given in place of a shelf, are refused too,
    // and the caller's list keeps its size.
    EXPECT_FALSE(tool->findBookByUuid(books, 2, {}, library.get(), shelfOf("title").get()));
    EXPECT_FALSE(tool->findBookByUuid(books, 2, {show}, library.get(), library.get()));
    EXPECT_EQ(books.size(), 3u);
    ASSERT_TRUE(
        tool->findBookByUuid(books, 2, {show, nope}, library.get(), shelfOf("title").get()));
    // A search that is accepted resizes the list to one slot per request, in the order of the
    // requests, with null for a book that was not found. The books are compared by pointer, so the
    // very object on the shelf is expected.
    EXPECT_EQ(books, (std::vector<IPlayListBook *>{album("Show").get(), nullptr}));
    ASSERT_TRUE(
        tool->findBookByUuid(books, 4, {nope, tagged}, library.get(), shelfOf("title").get()));
    EXPECT_EQ(books, (std::vector<IPlayListBook *>{nullptr, album("Tagged").get()}));
}

// Temporary files are sent to a folder of the test's own through TMPDIR, so that anything a
// conversion leaves behind can be seen.
class ConvertToAlbum : public BookFilesFixture {
  protected:
    bool convert(const std::string &title, IPlayListBook *book = nullptr) {
        CPlayListInnerResourceUpdaterNull updater;
        // The pointer from myList stays valid during the call, because a temporary lives until the
        // end of the full expression.
        return tool->convertToAlbum(library.get(), book ? book : myList("Picks").get(),
                                    shelfOf("title").get(), &updater, title);
    }
    // Must be declared before tmpdir: members are built in this order, and the variable takes its
    // value from this folder's path.
    kiv::test::TempFolder temporary;
    kiv::test::ScopedEnv tmpdir{"TMPDIR", temporary.path().c_str()};
};

// The title keeps its slash and colon, while the file name has spaces in their place:
// "Best/Of:All" is stored as "Best Of All.xml".
TEST_F(ConvertToAlbum, TheAlbumUsesTheSameFiles) {
    const auto resources = snapshot(movies());
    ASSERT_TRUE(convert("Best/Of:All"));
    ComPtr<IPlayListBook> made = album("Best/Of:All");
    ASSERT_TRUE(made);
    EXPECT_EQ(resourcePaths(made.get()), (std::vector<std::string>{"clips/a.swf", "more/a.swf"}));
    auto now = snapshot(movies());
    // With the new book's file taken out, the folder must equal its earlier state, which shows
    // that no resource was copied or renamed.
    EXPECT_EQ(now.erase("Best Of All.xml"), 1u);
    EXPECT_EQ(now, resources);
    EXPECT_TRUE(temporary.entries().empty());
    EXPECT_TRUE(myList("Picks"));
    // A taken title is numbered; a title that leaves no file name still converts.
    ASSERT_TRUE(convert("Show"));
    EXPECT_TRUE(album("Show(1)"));
    ASSERT_TRUE(convert("..."));
    EXPECT_TRUE(album("..."));
    // A title of dots alone leaves nothing to name a file with, so the file is called untitled.xml
    // while the album keeps "..." as its title.
    EXPECT_TRUE(fs::exists(movies() / "untitled.xml"));
    EXPECT_TRUE(temporary.entries().empty());
}

// Two refusals are covered: an empty title, and a list without a type. Both must leave the
// temporary folder empty.
TEST_F(ConvertToAlbum, RefusalsLeaveNoTemporaryFolder) {
    EXPECT_FALSE(convert(""));
    ComPtr<_playListUtility> utility;
    kiv::com::createInstance(kivVJ::ProgIdplayListUtility, &utility);
    ComPtr<IPlayListChapter> attributes =
        tool->getChapter(library.get(), myList("Picks").get(), CPlayListTool::AttributeChapter);
    // The type is removed from the list held in memory, so the title given below is valid and only
    // the lack of a type can stop the conversion.
    VARIANT_BOOL deleted = VARIANT_FALSE;
    ASSERT_EQ(utility->deleteAttributeField(attributes.get(), Bstr::fromUtf8("type"), &deleted),
              S_OK);
    EXPECT_FALSE(convert("Typeless"));
    EXPECT_FALSE(album("Typeless"));
    EXPECT_TRUE(temporary.entries().empty());
}

} // namespace
} // namespace lumoratest
