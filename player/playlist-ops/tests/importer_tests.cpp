// The importers by list type over a library the application object built
// from the sample data, with the windows of an import played by a double.
#include "ImporterTestSupport.h"
#include "LibraryTestSupport.h"

#include "playlistops/FilePathEnumerator.h"
#include "playlistops/PlayListImporter.h"
#include "playlistops/PlayListTool.h"

#include "kivcom/com.h"
#include "kivshell/clock.h"
#include "kivtest/files.h"
#include "kivtest/images.h"

#include <QMimeData>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

using importertest::flvVideo;
using importertest::swfMovie;
using importertest::WindowsDouble;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::readFile;
using kiv::test::writeFile;

namespace {

// The instant SetUp gives the fixed clock, 2024-01-02 03:04:05, written as fourteen digits. The
// importers name their import folder after it, so this text and the clock setting have to change
// together or the path checks fail.
const std::string Stamp = "20240102030405";

// One playlist row as read back by rows(). fields[i] holds the value of the i-th keyword asked
// for, so the tests' numeric indexes depend on the order of their keyword lists.
struct Row {
    std::string tag;
    std::vector<std::string> fields; // in the order asked for
};

// Fixture for the importer tests: import() sends source files through a real importer into the
// sample library, and rows() or entries() then read back what reached the book and the disk.
// Source files live in a temporary folder outside the data folder, so a file found under an import
// folder was put there by an importer or by the test itself.
class Importers : public lumoratest::LibraryFixture {
  protected:
    // Order matters here: moreProfile is joined to the profile text at once, so a derived fixture
    // has to fill it before calling this. The library is handed to the application before the tool
    // is made, and the clock is set before a test can create an importer.
    void SetUp() override {
        prepare(true, "<LINKMOVIE_IMPORT_PATH>LinkMovies/Import</LINKMOVIE_IMPORT_PATH>"
                      "<ON_AIR_CONTENTS_IMPORT_PATH>OnAirContents/Import"
                      "</ON_AIR_CONTENTS_IMPORT_PATH>"
                      "<ON_AIR_CONTENTS_DEFAULT_THUMBNAIL_FILE>thumb.jpg"
                      "</ON_AIR_CONTENTS_DEFAULT_THUMBNAIL_FILE>"
                      "<ON_AIR_CONTENTS_DEFAULT_THUMBNAIL_FILE_FRAME>3"
                      "</ON_AIR_CONTENTS_DEFAULT_THUMBNAIL_FILE_FRAME>" +
                          moreProfile);
        library = app->initLibrary();
        ASSERT_TRUE(library);
        app->setLibrary(library.get());
        tool = std::make_unique<CPlayListTool>(*app);
        clock.set(kiv::shell::fromLocalDateTime({2024, 1, 2, 3, 4, 5}));
    }

    fs::path source(const std::string &name) const { return m_sources.path() / name; }
    // The stamped folder sits below the type's own folder, while rows store paths relative to that
    // type folder: a file here appears in a row as "Import/20240102030405/clip.swf".
    fs::path linkImport() const { return dataFolder() / "LinkMovies/Import" / Stamp; }
    fs::path onAirImport() const { return dataFolder() / "OnAirContents/Import" / Stamp; }

    // Runs the type's importer on the my list over the paths, as a dialog's names.
    bool import(const std::string &type, const std::string &myList,
                const std::vector<std::string> &paths) {
        // A new importer is made for each call, so two calls in one test share no importer state.
        // They do share the windows double and the standing clock, which is why both land in the
        // same stamped folder and can compete for a file name.
        std::unique_ptr<CPlayListImporter> importer =
            createPlayListImporter(type, *app, windows, clock);
        CFilePathDialogEnumerator files;
        files.initialize(paths);
        return importer->importFiles(library.get(), book(type, myList).get(),
                                     tool->getBookAt(library.get(), type, "newrow", 0).get(),
                                     parameterMap(type).get(), files);
    }

    ComPtr<IPlayListBook> book(const std::string &type, const std::string &title) {
        return tool->getBook(library.get(), type, "playlist", title);
    }

    ComPtr<_VJPLNamedParameterMap> parameterMap(const std::string &type) {
        ComPtr<_VJPLNamedParameterMap> map;
        app->getNamedParameterMaps()->getNamedItem(Bstr::fromUtf8(type), map.put());
        return map;
    }

    // Reads a book's rows back through the COM interfaces: the parameter chapter gives the rows, a
    // row gives its record, and the type's parameter map turns a keyword into the position of the
    // field in that record. Rows the book had before an import are included, so tests skip them or
    // count from the end.
    std::vector<Row> rows(const std::string &type, const std::string &title,
                          const std::vector<std::string> &keywords) {
        std::vector<Row> result;
        ComPtr<IPlayListChapter> chapter = tool->getChapter(library.get(), book(type, title).get(),
                                                            CPlayListTool::ParameterChapter);
        ComPtr<IPlayListRows> list;
        chapter->get_rows(list.put());
        LONG count = 0;
        list->get_count(&count);
        ComPtr<_VJPLNamedParameterMap> map = parameterMap(type);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListRow> row;
            list->get_item(i, row.put());
            Row each;
            Bstr tag;
            row->get_tagName(tag.put());
            each.tag = tag.utf8();
            ComPtr<IDispatch> record;
            row->get_record(record.put());
            // The row hands out its record as a plain IDispatch; the fields can be reached only
            // after asking that object for IKWBRecord.
            auto kwb = record.as<IKWBRecord>();
            ComPtr<IKWBFields> fields;
            kwb->get_fields(fields.put());
            for (const std::string &keyword : keywords) {
                LONG position = -1;
                map->getNamedItem(Bstr::fromUtf8(keyword), &position);
                ComPtr<IKWBField> field;
                fields->get_item(position, field.put());
                Bstr value;
                // Without a field the value stays empty but is still pushed, so the later entries
                // keep the index of their keyword.
                if (field)
                    field->get_value(value.put());
                each.fields.push_back(value.utf8());
            }
            result.push_back(each);
        }
        return result;
    }

    // The keyword for the file path differs by type: LinkMovie rows keep it in movieName, while
    // the other types used here keep it in filename.
    std::vector<std::string> rowPaths(const std::string &type, const std::string &title) {
        std::vector<std::string> paths;
        for (const Row &row : rows(type, title, {type == "LinkMovie" ? "movieName" : "filename"}))
            paths.push_back(row.fields[0]);
        return paths;
    }

    // Picks the importer's lines out of the recorded log by their prefix, so messages from other
    // parts of the player do not disturb the counts.
    std::vector<std::string> warnings() const {
        std::vector<std::string> lines;
        for (const std::string &line : lumoratest::recordingLog().lines)
            if (line.find("CPlayListImporter::importPlayList(): ") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    // The names in a folder, without the thumbnails made beside the movies.
    static std::vector<std::string> entries(const fs::path &folder) {
        std::vector<std::string> names;
        // With the error code, a folder that is not there gives an empty list instead of an
        // exception. An empty result therefore does not prove that the folder exists; tests that
        // care check that separately.
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder, ec))
            if (!entry.path().filename().string().ends_with(".thumbnail.jpg"))
                names.push_back(entry.path().filename().string());
        // Directory order is unspecified, so the names are sorted by byte value. Capitals come
        // first: "CLIP2.SWF" stands before "clip.swf" in the expected lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Extra profile elements for derived fixtures. Setting it after SetUp has run has no effect on
    // the profile.
    std::string moreProfile;
    ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CPlayListTool> tool;
    // Stands in for the dialogs, messages and progress window. Its records add up over a whole
    // test, so a count after a second import includes the first one's.
    WindowsDouble windows;
    kiv::shell::FixedClock clock;
    // A second temporary folder, apart from the sources, for link targets and copy targets that
    // must not lie inside the tree being copied.
    kiv::test::TempFolder m_outside;

  private:
    kiv::test::TempFolder m_sources;
};

TEST_F(Importers, TheFactoryChoosesByTheExactTypeName) {
    // The factory hands back an object even for a type it has no importer for; isEnabled() tells
    // the two cases apart. The lower-case "linkmovie" shows that the comparison is case-sensitive.
    const struct {
        const char *type;
        bool enabled;
    } cases[] = {{"LinkMovie", true}, {"OnAirContents", true},
                 {"PlayList", false}, {"RepeatEffect", false},
                 {"", false},         {"linkmovie", false}};
    for (const auto &c : cases) {
        std::unique_ptr<CPlayListImporter> importer =
            createPlayListImporter(c.type, *app, windows, clock);
        ASSERT_TRUE(importer) << c.type;
        EXPECT_EQ(importer->isEnabled(), c.enabled) << c.type;
    }
    // The null importer answers true and touches nothing.
    auto null = createPlayListImporter("PlayList", *app, windows, clock);
    const auto before = rowPaths("PlayList", "Favourites");
    // The new-row book, the parameter map and the drop are all null here, so this importer has to
    // answer without touching them or opening a dialog.
    EXPECT_TRUE(null->importPlayList(library.get(), book("PlayList", "Favourites").get(), nullptr,
                                     nullptr, nullptr));
    EXPECT_EQ(rowPaths("PlayList", "Favourites"), before);
    EXPECT_TRUE(windows.requests.empty());
}

TEST_F(Importers, LinkMoviesBecomeRowsOfCopiesAndConvertedVideos) {
    writeFile(source("clip.swf"), swfMovie(551, 240));
    // The upper-case extension has to be accepted like the lower-case one, and the copy has to
    // keep its spelling.
    writeFile(source("CLIP2.SWF"), swfMovie(20, 10));
    kiv::test::writeJpeg(source("pic.jpeg"), 48, 48, [](int, int) { return 0x336699u; });
    writeFile(source("v.flv"), flvVideo(32, 16));
    writeFile(source("skip.png"), "png");
    // A folder whose name passes the extension filter: the importer has to look at the kind of
    // file, not just its name.
    fs::create_directories(source("dir.swf"));
    writeFile(source("bad.flv"), "no video at all");
    // The ampersand is in the folder name here. Only one in the file's own name refuses an import,
    // so this file has to come through.
    writeFile(source("sub&dir/ok.swf"), swfMovie(8, 8));
    // Opening a pipe for reading normally blocks until somebody writes to it, so an importer that
    // opened this one without checking its kind would hang the test.
    ASSERT_EQ(mkfifo(source("pipe.swf").c_str(), 0600), 0);
    const std::vector<std::string> paths = {
        source("clip.swf"),
        source("CLIP2.SWF"),
        source("pic.jpeg"),
        source("v.flv"),
        source("skip.png"),
        source("dir.swf"),
        source("missing.swf"),
        source("bad.flv"),
        source("sub&dir/ok.swf"),
        source("pipe.swf"),
        (dataFolder() / "LinkMovies/shapes/circle.swf").string()};

    ASSERT_TRUE(import("LinkMovie", "Set A", paths));

    const std::vector<Row> made =
        rows("LinkMovie", "Set A",
             {"title", "movieName", "movieWidth", "movieHeight", "gatherX", "gatherY", "author",
              "genre", "creationDate", "path"});
    // Eleven paths go in and five are passed over: skip.png, dir.swf, missing.swf, bad.flv and
    // pipe.swf. The six rows made, plus the one Set A already had, give seven. On failure the
    // lambda lists the tags and movie names found.
    ASSERT_EQ(made.size(), 7u) << [&] {
        std::string tags;
        for (const Row &row : made)
            tags += row.tag + "=" + row.fields[1] + " ";
        return tags;
    }();
    const std::string folder = "Import/" + Stamp + "/";
    const struct {
        const char *title;
        std::string movie;
    } expected[] = {{"clip", folder + "clip.swf"}, {"CLIP2", folder + "CLIP2.SWF"},
                    {"pic", folder + "pic.jpeg"},  {"v", folder + "v.swf"},
                    {"ok", folder + "ok.swf"},     {"circle", "shapes/circle.swf"}};
    // made[0] is the row the book had before, hence the offset of one. The last case, circle.swf,
    // already lies in the LinkMovies folder, so its row names it where it is, without a copy in
    // the import folder.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Row &row = made[i + 1];
        EXPECT_EQ(row.tag, expected[i].title);
        EXPECT_EQ(row.fields[0], expected[i].title);
        EXPECT_EQ(row.fields[1], expected[i].movie);
        // From index 4 on come gatherX, gatherY, author, genre, creationDate and path, the same
        // for each import. The last two are expected to be empty.
        EXPECT_EQ(std::vector<std::string>(row.fields.begin() + 4, row.fields.end()),
                  (std::vector<std::string>{"center", "center", "User", "User PlayList", "", ""}))
            << expected[i].title;
    }
    EXPECT_EQ(made[1].fields[2], "551");
    EXPECT_EQ(made[1].fields[3], "240");
    EXPECT_EQ(made[3].fields[2], "48");
    EXPECT_EQ(made[4].fields[2], "32");
    EXPECT_EQ(made[4].fields[3], "16");

    // Exactly the copies and the converted video land, equal to their sources.
    EXPECT_EQ(entries(linkImport()),
              (std::vector<std::string>{"CLIP2.SWF", "clip.swf", "ok.swf", "pic.jpeg", "v.swf"}));
    for (const char *name : {"clip.swf", "CLIP2.SWF", "pic.jpeg"})
        EXPECT_EQ(readFile(linkImport() / name), readFile(source(name))) << name;
    // The converted video cannot be compared with its source, so its signature is checked instead:
    // "FWS" opens an uncompressed SWF file.
    EXPECT_EQ(readFile(linkImport() / "v.swf").substr(0, 3), "FWS");
    // Each file passed over for a fault is named in a warning.
    const std::vector<std::string> warned = warnings();
    // The full source path is searched for, and exactly one line has to hold it, so neither
    // silence nor a repeated warning passes. skip.png is left out because its extension is simply
    // not one of the imported kinds.
    for (const char *name : {"dir.swf", "missing.swf", "bad.flv", "pipe.swf"})
        EXPECT_EQ(std::count_if(warned.begin(), warned.end(),
                                [&](const std::string &line) {
                                    return line.find(source(name).string()) != std::string::npos;
                                }),
                  1)
            << name;
    // One progress window was made, with false for this small import. The cancel test below, with
    // 25 MiB of files, expects true.
    EXPECT_EQ(windows.progressSizes, std::vector<bool>{false});
}

TEST_F(Importers, ASecondFileOfTheSameNameNeverReplacesTheFirst) {
    // The two files share a name but differ in width, so the width in a row tells which of them
    // its copy came from.
    writeFile(source("a/clip.swf"), swfMovie(10, 10));
    writeFile(source("b/clip.swf"), swfMovie(20, 20));
    ASSERT_TRUE(import("LinkMovie", "Set A", {source("a/clip.swf")}));
    // Another import in the same second, and a second file of the name in
    // one drop.
    ASSERT_TRUE(import("LinkMovie", "Set A", {source("b/clip.swf"), source("a/clip.swf")}));

    const std::vector<Row> made = rows("LinkMovie", "Set A", {"title", "movieName", "movieWidth"});
    ASSERT_EQ(made.size(), 4u);
    const std::string folder = "Import/" + Stamp + "/";
    EXPECT_EQ(made[1].fields, (std::vector<std::string>{"clip", folder + "clip.swf", "10"}));
    // The second import finds clip.swf taken and uses clip(1).swf, then clip(2).swf for the third
    // file. That last one has the same bytes as the first, so numbering goes by name and equal
    // content is not merged. The title stays "clip" without a number.
    EXPECT_EQ(made[2].fields, (std::vector<std::string>{"clip", folder + "clip(1).swf", "20"}));
    EXPECT_EQ(made[3].fields, (std::vector<std::string>{"clip", folder + "clip(2).swf", "10"}));
    EXPECT_EQ(readFile(linkImport() / "clip.swf"), readFile(source("a/clip.swf")));
    EXPECT_EQ(readFile(linkImport() / "clip(1).swf"), readFile(source("b/clip.swf")));
    // A placed file is no more private than any new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this expects 0644. A copy left with the owner-only mode 0600 would fail.
    EXPECT_EQ(unsigned(fs::status(linkImport() / "clip(1).swf").permissions()),
              unsigned(0666 & ~mask));
}

TEST_F(Importers, EachCopyGetsItsThumbnailBesideItAndNothingTemporaryStays) {
    writeFile(source("a/clip.swf"), swfMovie(40, 30));
    writeFile(source("b/clip.swf"), swfMovie(20, 10));
    kiv::test::writeJpeg(source("pic.jpg"), 16, 16, [](int, int) { return 0x336699u; });
    ASSERT_TRUE(import("LinkMovie", "Set A", {source("a/clip.swf")}));
    ASSERT_TRUE(import("LinkMovie", "Set A",
                       {source("b/clip.swf"), source("pic.jpg"), source("a/clip.swf")}));

    const std::vector<Row> made = rows("LinkMovie", "Set A", {"movieName", "thumbnailJPGPath"});
    // The row that was there, one from the first import and three from the second: clip.swf,
    // clip(1).swf, pic.jpg and clip(2).swf in that order.
    ASSERT_EQ(made.size(), 5u);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    std::vector<std::string> expected;
    for (std::size_t i = 1; i < made.size(); ++i) {
        const std::string &movie = made[i].fields[0];
        const std::string &thumbnail = made[i].fields[1];
        // The frame and suffix are added to the full movie name with its extension, so clip.swf
        // and clip.jpg would not share a thumbnail.
        EXPECT_EQ(thumbnail, movie + ".Frame(0).thumbnail.jpg");
        const fs::path movieFile = dataFolder() / "LinkMovies" / movie;
        const fs::path thumbnailFile = dataFolder() / "LinkMovies" / thumbnail;
        expected.push_back(movieFile.filename().string());
        expected.push_back(thumbnailFile.filename().string());
        // A whole JPEG picture, as readable as any new file and newer than
        // its movie, so that it is not drawn again.
        const std::string picture = readFile(thumbnailFile);
        // Guards the tail check below: on a picture shorter than two bytes, size() - 2 would wrap
        // round and substr would throw.
        ASSERT_GE(picture.size(), 4u) << thumbnail;
        // A JPEG starts with FF D8 and ends with FF D9. Checking both ends catches a picture whose
        // writing was cut short.
        EXPECT_EQ(picture.substr(0, 2), "\xFF\xD8") << thumbnail;
        EXPECT_EQ(picture.substr(picture.size() - 2), "\xFF\xD9") << thumbnail;
        EXPECT_EQ(unsigned(fs::status(thumbnailFile).permissions()), unsigned(0666 & ~mask));
        struct stat movieInfo {};
        struct stat thumbnailInfo {};
        ASSERT_EQ(::stat(movieFile.c_str(), &movieInfo), 0);
        ASSERT_EQ(::stat(thumbnailFile.c_str(), &thumbnailInfo), 0);
        // Movie and thumbnail are usually written within the same second, so nanoseconds decide
        // when the seconds are equal. Equal times do not count as newer.
        EXPECT_TRUE(thumbnailInfo.st_mtim.tv_sec > movieInfo.st_mtim.tv_sec ||
                    (thumbnailInfo.st_mtim.tv_sec == movieInfo.st_mtim.tv_sec &&
                     thumbnailInfo.st_mtim.tv_nsec > movieInfo.st_mtim.tv_nsec))
            << thumbnail;
    }
    // The copies, their pictures, and not one temporary file.
    std::vector<std::string> names;
    // The folder is walked directly because entries() hides thumbnails, and here they have to be
    // counted along with hidden or temporary files.
    for (const auto &entry : fs::directory_iterator(linkImport()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(made[4].fields[1], "Import/" + Stamp + "/clip(2).swf.Frame(0).thumbnail.jpg");

    // Each picture is the one the movie utility draws for its row.
    ComPtr<_movieUtility> utility;
    ASSERT_EQ(app->getVJPlayList()->createMovieUtility(
                  Bstr::fromUtf8(app->getBaseFolder(2)),
                  app->getCreationParameter("LinkMovie").get(),
                  app->getProfileInt("LINKMOVIE_THUMBNAIL_WIDTH"),
                  app->getProfileInt("LINKMOVIE_THUMBNAIL_HEIGHT"),
                  app->getProfileColor("LINKMOVIE_THUMBNAIL_BG"), utility.put()),
              S_OK);
    ASSERT_TRUE(utility);
    ComPtr<IPlayListRows> list;
    tool->getChapter(library.get(), book("LinkMovie", "Set A").get(),
                     CPlayListTool::ParameterChapter)
        ->get_rows(list.put());
    for (LONG i = 1; i < LONG(made.size()); ++i) {
        const fs::path thumbnail = dataFolder() / "LinkMovies" / made[std::size_t(i)].fields[1];
        const std::string ours = readFile(thumbnail);
        // The importer's picture is read first and then removed. Left in place, it would be newer
        // than its movie and not drawn again, and the comparison would read the same file twice.
        fs::remove(thumbnail);
        ComPtr<IPlayListRow> row;
        list->get_item(i, row.put());
        ASSERT_TRUE(row);
        VARIANT_BOOL updated = VARIANT_FALSE;
        ASSERT_EQ(utility->updateMovieResourceInfo(row.get(), &updated), S_OK);
        EXPECT_EQ(readFile(thumbnail), ours) << thumbnail;
    }
}

TEST_F(Importers, AnAmpersandInABaseNameRefusesTheWholeImport) {
    // The acceptable file comes first in the list, so the test shows that a bad name later on
    // still stops the import before anything is copied.
    writeFile(source("fine.swf"), swfMovie(10, 10));
    writeFile(source("a&b.swf"), swfMovie(10, 10));
    const auto before = rowPaths("LinkMovie", "Set A");
    EXPECT_FALSE(import("LinkMovie", "Set A", {source("fine.swf"), source("a&b.swf")}));
    EXPECT_EQ(windows.messages,
              std::vector<std::string>{"インポート元のファイルに記号'&'が含まれたファイルa&b."
                                       "swfはインポートできません。\nファイル名を変更してからイン"
                                       "ポートしてください。"});
    EXPECT_EQ(rowPaths("LinkMovie", "Set A"), before);
    // The refusal comes after the import folder was made, and the folder stays. This check is
    // needed beside the next one, since entries() is also empty for a missing folder.
    EXPECT_TRUE(fs::is_directory(linkImport()));
    EXPECT_TRUE(entries(linkImport()).empty());
}

TEST_F(Importers, ABackslashInAFileNameIsPassedOver) {
    // On a POSIX file system the backslash is an ordinary character, so this is one file name.
    // Read as separators, the same characters would climb two folders up.
    writeFile(source("a\\..\\..\\x.swf"), swfMovie(10, 10));
    writeFile(source("y.swf"), swfMovie(10, 10));
    ASSERT_TRUE(import("LinkMovie", "Set A", {source("a\\..\\..\\x.swf"), source("y.swf")}));
    EXPECT_EQ(rowPaths("LinkMovie", "Set A").back(), "Import/" + Stamp + "/y.swf");
    EXPECT_EQ(rowPaths("LinkMovie", "Set A").size(), 2u);
    EXPECT_EQ(entries(linkImport()), std::vector<std::string>{"y.swf"});
    EXPECT_EQ(warnings().size(), 1u);
}

TEST_F(Importers, ACancelTakesAwayExactlyWhatThisImportMade) {
    // Five files of 5 MiB: more than three marks, so the dialog is asked for.
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        const fs::path path = source("big" + std::to_string(i) + ".swf");
        writeFile(path, swfMovie(10, 10));
        // Growing the file keeps the valid movie header and fills the rest with zeros. 5 << 20 is
        // 5242880 bytes, so the five files come to 25 MiB.
        fs::resize_file(path, 5 << 20);
        paths.push_back(path.string());
    }
    // What another import of the same second placed stays.
    writeFile(linkImport() / "other.swf", "other");
    const auto before = rowPaths("LinkMovie", "Set A");
    // The double cancels at the third question. The count of exactly 3 below shows that the
    // importer kept going through two answers and asked nothing more after the cancel.
    windows.cancelAt = 3;
    EXPECT_FALSE(import("LinkMovie", "Set A", paths));
    EXPECT_EQ(windows.progressSizes, std::vector<bool>{true});
    EXPECT_EQ(windows.cancelQuestions, 3);
    EXPECT_EQ(entries(linkImport()), std::vector<std::string>{"other.swf"});
    // Nor is any thumbnail of a copy left, named or not.
    EXPECT_EQ(std::distance(fs::directory_iterator(linkImport()), fs::directory_iterator()), 1);
    EXPECT_EQ(rowPaths("LinkMovie", "Set A"), before);

    // Alone in its folder, the import takes the folder away too.
    fs::remove(linkImport() / "other.swf");
    // This remove takes away a folder only if it is empty, so the next import starts without one
    // and has to create it itself. Its parent has to survive the cancel.
    fs::remove(linkImport());
    EXPECT_FALSE(import("LinkMovie", "Set A", paths));
    EXPECT_FALSE(fs::exists(linkImport()));
    EXPECT_TRUE(fs::is_directory(linkImport().parent_path()));
}

class SameRootImporters : public Importers {
  protected:
    // The setting has to be in moreProfile before the base SetUp builds the profile from it.
    void SetUp() override {
        moreProfile = "<LINKMOVIE_IMPORT_SAME_ROOT_IMPORT>True</LINKMOVIE_IMPORT_SAME_ROOT_IMPORT>";
        Importers::SetUp();
    }
};

TEST_F(SameRootImporters, FilesInTheTypeFolderAreCopiedToo) {
    // A file already inside the type folder. Without the setting it would be named in place, as
    // circle.swf is in the test above; with it, a copy goes into the import folder.
    const fs::path square = dataFolder() / "LinkMovies/shapes/square.jpg";
    ASSERT_TRUE(import("LinkMovie", "Set A", {square.string()}));
    EXPECT_EQ(rowPaths("LinkMovie", "Set A").back(), "Import/" + Stamp + "/square.jpg");
    EXPECT_EQ(readFile(linkImport() / "square.jpg"), readFile(square));
}

TEST_F(Importers, OnAirContentsCopyPagesWithTheirFoldersAndBuildMoviePages) {
    writeFile(source("page.html"), "<html/>");
    writeFile(source("page.files/style.css"), "css");
    writeFile(source("page.files/deep/more.txt"), "more");
    writeFile(m_outside.path() / "secret.txt", "secret");
    // The link leads out of the page's folder. Following it would copy secret.txt into the
    // library, so neither the link nor its target may arrive.
    fs::create_symlink(m_outside.path(), source("page.files/out"));
    writeFile(source("page_files/other.css"), "other");
    kiv::test::writeJpeg(source("pic.jpg"), 8, 8, [](int, int) { return 0u; });
    writeFile(source("clip.swf"), swfMovie(10, 10));
    writeFile(source("note.txt"), "passed over");
    // The double builds a page for .swf files. So clip.swf becomes clip.html with the movie in
    // clip.files, while pic.jpg is copied as it is.
    windows.pageExtensions = {".swf"};

    ASSERT_TRUE(
        import("OnAirContents", "Evening",
               {source("page.html"), source("pic.jpg"), source("clip.swf"), source("note.txt")}));

    const std::vector<Row> made =
        rows("OnAirContents", "Evening",
             {"title", "filename", "author", "genre", "thumbnailFile", "thumbnailFileFrame"});
    // Evening may hold earlier rows, so the new ones are taken from the end. This check keeps
    // end() - 3 inside the vector.
    ASSERT_GE(made.size(), 3u);
    const std::string folder = "./Import/" + Stamp + "/";
    const std::vector<Row> added(made.end() - 3, made.end());
    const struct {
        const char *title;
        std::string file;
    } expected[] = {{"page", folder + "page.html"},
                    {"pic", folder + "pic.jpg"},
                    {"clip", folder + "clip.html"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(added[i].tag, expected[i].title);
        EXPECT_EQ(added[i].fields,
                  (std::vector<std::string>{expected[i].title, expected[i].file, "User",
                                            "User PlayList", "thumb.jpg", "3"}));
    }
    // page_files is absent although its name resembles the page's: the folder that travels with
    // page.html is page.files. note.txt is passed over for its extension.
    EXPECT_EQ(entries(onAirImport()),
              (std::vector<std::string>{"clip.files", "clip.html", "page.files", "page.html",
                                        "pic.jpg"}));
    EXPECT_EQ(readFile(onAirImport() / "page.files/style.css"), "css");
    EXPECT_EQ(readFile(onAirImport() / "page.files/deep/more.txt"), "more");
    // symlink_status looks at the link itself, so a copied link would be noticed even if its
    // target were gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(onAirImport() / "page.files/out")));
    EXPECT_EQ(readFile(onAirImport() / "clip.files/clip.swf"), readFile(source("clip.swf")));

    // The same page again in the same second: the page and its folder take
    // one number together.
    ASSERT_TRUE(import("OnAirContents", "Evening", {source("page.html"), source("clip.swf")}));
    const std::vector<std::string> paths = rowPaths("OnAirContents", "Evening");
    EXPECT_EQ(std::vector<std::string>(paths.end() - 2, paths.end()),
              (std::vector<std::string>{folder + "page(1).html", folder + "clip(1).html"}));
    // A page refers to its folder by name, so the two need the same number. The movie inside
    // clip(1).files keeps its plain name, since the numbered folder already separates it from the
    // first.
    EXPECT_EQ(readFile(onAirImport() / "page(1).files/style.css"), "css");
    EXPECT_EQ(readFile(onAirImport() / "clip(1).files/clip.swf"), readFile(source("clip.swf")));
}

TEST_F(Importers, CopyFolderRefusesWhatIsNoFolderAndLeavesNothingBehindOnFailure) {
    writeFile(source("file.txt"), "x");
    writeFile(source("tree/a.txt"), "a");
    const std::string target = (m_outside.path() / "copy").string();
    EXPECT_FALSE(PlayListImporter::copyFolder("", target));
    EXPECT_FALSE(PlayListImporter::copyFolder(source("tree").string(), ""));
    EXPECT_FALSE(PlayListImporter::copyFolder(source("missing").string(), target));
    EXPECT_FALSE(PlayListImporter::copyFolder(source("file.txt").string(), target));
    // None of the four refusals may leave the target behind, not even as an empty folder.
    EXPECT_FALSE(fs::exists(target));

    // A file that is there already is never replaced: the copy fails and
    // takes away what it made.
    writeFile(source("tree/sub/b.txt"), "b");
    fs::create_directories(target);
    writeFile(fs::path(target) / "sub/b.txt", "kept");
    std::vector<std::string> made;
    EXPECT_FALSE(PlayListImporter::copyFolder(source("tree").string(), target, {}, &made));
    // The list reports what a copy made, so after a failure it has to be empty. a.txt must be
    // gone, while the sub folder and b.txt, which were there before, stay.
    EXPECT_TRUE(made.empty());
    EXPECT_FALSE(fs::exists(fs::path(target) / "a.txt"));
    EXPECT_EQ(readFile(fs::path(target) / "sub/b.txt"), "kept");

    // With the target gone, the copy has to create it, so the target itself counts among the four
    // paths made.
    fs::remove_all(target);
    EXPECT_TRUE(PlayListImporter::copyFolder(source("tree").string(), target, {}, &made));
    EXPECT_EQ(made.size(), 4u); // the target, a.txt, sub, sub/b.txt
    EXPECT_EQ(readFile(fs::path(target) / "sub/b.txt"), "b");
}

TEST_F(Importers, TheDialogDecidesWhenNothingWasDropped) {
    std::unique_ptr<CPlayListImporter> linkMovies =
        createPlayListImporter("LinkMovie", *app, windows, clock);
    windows.dialogAccepted = false;
    const auto before = rowPaths("LinkMovie", "Set A");
    EXPECT_FALSE(
        linkMovies->importPlayList(library.get(), book("LinkMovie", "Set A").get(),
                                   tool->getBookAt(library.get(), "LinkMovie", "newrow", 0).get(),
                                   parameterMap("LinkMovie").get(), nullptr));
    // A null drop makes the importer ask for files through the windows. Declining that dialog
    // gives false and leaves the book as it was.
    ASSERT_EQ(windows.requests.size(), 1u);
    EXPECT_EQ(windows.requests[0].defaultExtension, "swf");
    EXPECT_EQ(windows.requests[0].nameFilters[0], "素材ファイル (*.swf *.jpg *.jpeg *.flv)");
    EXPECT_EQ(rowPaths("LinkMovie", "Set A"), before);

    // A drop: its local files in order, other URLs left out.
    writeFile(source("one.swf"), swfMovie(10, 10));
    // The same importer is used again, now with a drop, so the call must not depend on the
    // declined dialog before it.
    QMimeData drop;
    drop.setUrls({QUrl::fromLocalFile(QString::fromStdString(source("one.swf").string())),
                  QUrl("https://example.invalid/two.swf")});
    EXPECT_TRUE(
        linkMovies->importPlayList(library.get(), book("LinkMovie", "Set A").get(),
                                   tool->getBookAt(library.get(), "LinkMovie", "newrow", 0).get(),
                                   parameterMap("LinkMovie").get(), &drop));
    EXPECT_EQ(rowPaths("LinkMovie", "Set A").back(), "Import/" + Stamp + "/one.swf");
    // Still the one request from the first call: a drop with a usable file opens no dialog.
    EXPECT_EQ(windows.requests.size(), 1u);
}

} // namespace
