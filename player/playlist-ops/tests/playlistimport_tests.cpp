// The playlistimport program run the way its users run it, over a data
// folder that firstrun built: files dropped on a my list become rows, and
// the book file saved afterwards holds them.
#include "ImporterTestSupport.h"

#include "kivtest/files.h"
#include "kivtest/images.h"
#include "kivtest/process.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using importertest::flvVideo;
using importertest::swfMovie;
using kiv::test::linesOf;
using kiv::test::readFile;
using kiv::test::ScopedEnv;
using kiv::test::TempFolder;
using kiv::test::writeFile;

const std::string Bin = KIV_TEST_BIN_DIR;
// Handed to the program as its clock, so the import folder has a name known beforehand,
// Import/20240102030405, and two runs in one test share it.
const std::string Now = "20240102030405";

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// Each test gets its own home, built by firstrun before the body runs; a failed assertion in SetUp
// keeps the body from running on a half-made folder. Sources lie in a separate temporary folder,
// so nothing a test drops is inside the data folder unless it picks a path under data().
class PlayListImportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(kiv::test::runProgram({Bin + "/firstrun"}, &out), 0) << out;
        ASSERT_TRUE(fs::is_directory(data()));
    }

    fs::path data() const { return m_home.path() / "KIV/Lumora"; }
    fs::path source(const std::string &name) const { return m_sources.path() / name; }
    fs::path linkImport() const { return data() / "LinkMovies/Import" / Now; }
    fs::path setA() const { return data() / "MyLists/LinkMovie/Set A.lm"; }

    // Runs the program once and gathers its exit status, standard output and standard error. The
    // options go before the files, so the tail of the command line holds nothing but file names.
    Outcome import(const std::string &type, const std::string &myList,
                   const std::vector<std::string> &files, std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {Bin + "/playlistimport",
                                         "--data",
                                         data().string(),
                                         "--type",
                                         type,
                                         "--mylist",
                                         myList,
                                         "--now",
                                         Now};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), files.begin(), files.end());
        Outcome outcome;
        const fs::path errFile = m_err.path() / "stderr.txt";
        outcome.status = kiv::test::runProgram(argv, &outcome.out, {}, errFile.string());
        outcome.err = readFile(errFile);
        return outcome;
    }

    // Replaces the text between the first opening tag of the key and the closing tag after it. For
    // <K>False</K> the value starts at 3 and the closing tag at 8, so 5 characters are exchanged.
    // The key must already be in the profile, and the value goes in without XML escaping.
    void setProfile(const std::string &key, const std::string &value) {
        const fs::path profile = data() / "Settings/Profiles/Default.xml";
        std::string text = readFile(profile);
        const std::string open = "<" + key + ">", close = "</" + key + ">";
        const std::size_t from = text.find(open);
        ASSERT_NE(from, std::string::npos) << key;
        const std::size_t to = text.find(close, from);
        text.replace(from + open.size(), to - from - open.size(), value);
        writeFile(profile, text);
    }

    // The names in a folder without the thumbnails made beside the movies.
    static std::vector<std::string> entries(const fs::path &folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(folder, ec))
            if (!entry.path().filename().string().ends_with(".thumbnail.jpg"))
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Counts matches that do not overlap, as the search resumes behind the last one. The searched
    // text must not be empty, or the position would never move on.
    static std::size_t count(const std::string &text, const std::string &what) {
        std::size_t n = 0;
        for (std::size_t at = text.find(what); at != std::string::npos;
             at = text.find(what, at + what.size()))
            ++n;
        return n;
    }

  private:
    TempFolder m_home;
    TempFolder m_err;
    TempFolder m_sources;
    // Has to be declared after m_home, whose path it reads while the members are being initialised
    // in declaration order.
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_home.path().c_str()};
    ScopedEnv m_renderer{"KIV_FLASH_RENDERER", "fake"};
};

// Ten paths go in and six rows come out: the png, the folder, the missing file and the unreadable
// video are passed over without failing the run or leaving gaps in the numbers.
TEST_F(PlayListImportCommand, LinkMoviesLandAsRowsAndInTheBookFile) {
    writeFile(source("clip.swf"), swfMovie(551, 240));
    writeFile(source("CLIP2.SWF"), swfMovie(20, 10));
    kiv::test::writeJpeg(source("pic.jpeg"), 48, 48, [](int, int) { return 0x808080u; });
    writeFile(source("v.flv"), flvVideo(32, 16));
    writeFile(source("skip.png"), "png");
    fs::create_directories(source("dir.swf"));
    writeFile(source("bad.flv"), "not a video");
    writeFile(source("sub&dir/ok.swf"), swfMovie(8, 8));
    const Outcome outcome =
        import("LinkMovie", "Set A",
               {source("clip.swf"), source("CLIP2.SWF"), source("pic.jpeg"), source("v.flv"),
                source("skip.png"), source("dir.swf"), source("missing.swf"), source("bad.flv"),
                source("sub&dir/ok.swf"), (data() / "LinkMovies/shapes/circle.swf").string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;

    const std::string folder = "Import/" + Now + "/";
    const std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 6u) << outcome.out;
    // The fields are number, title, path below LinkMovies, width and height, split by tabs. The
    // title is the file name without its extension, and the flv arrives as an swf of the same
    // size.
    EXPECT_EQ(lines[0], "1\tclip\t" + folder + "clip.swf\t551\t240");
    EXPECT_EQ(lines[1], "2\tCLIP2\t" + folder + "CLIP2.SWF\t20\t10");
    EXPECT_EQ(lines[2], "3\tpic\t" + folder + "pic.jpeg\t48\t48");
    EXPECT_EQ(lines[3], "4\tv\t" + folder + "v.swf\t32\t16");
    // An '&' in the folder name does no harm, since the copy is stored under the bare file name.
    EXPECT_TRUE(lines[4].starts_with("5\tok\t" + folder + "ok.swf\t")) << lines[4];
    // This movie already lies below LinkMovies, so its row points to it where it is and the import
    // folder gets no copy.
    EXPECT_TRUE(lines[5].starts_with("6\tcircle\tshapes/circle.swf\t")) << lines[5];

    EXPECT_EQ(entries(linkImport()),
              (std::vector<std::string>{"CLIP2.SWF", "clip.swf", "ok.swf", "pic.jpeg", "v.swf"}));
    // These three must be copied byte for byte; v.swf is left out because it was converted from
    // the flv.
    for (const char *name : {"clip.swf", "CLIP2.SWF", "pic.jpeg"})
        EXPECT_EQ(readFile(linkImport() / name), readFile(source(name))) << name;

    // The book file read back holds the six rows as an import fills them.
    const std::string book = readFile(setA());
    EXPECT_EQ(count(book, "<value>User PlayList</value>"), 6u) << book;
    // Two such values for each of the six new rows make 12.
    EXPECT_EQ(count(book, "<value>center</value>"), 12u);
    EXPECT_EQ(count(book, "<value>User</value>"), 6u);
    EXPECT_EQ(count(book, "<value>" + folder + "v.swf</value>"), 1u);
    // The new rows' dates and paths are empty.
    std::vector<std::string> rows;
    for (std::size_t at = book.find("<row>"); at != std::string::npos;
         at = book.find("<row>", at + 1))
        rows.push_back(book.substr(at, book.find("</row>", at) - at));
    ASSERT_EQ(rows.size(), 7u);
    // The book has one row more than the import added. It stands at index 0 and is skipped, which
    // leaves 1 to 6, the numbers printed above.
    for (std::size_t i = 1; i < rows.size(); ++i)
        for (const char *empty :
             {"<param><key>creationDate</key></param>", "<param><key>path</key></param>"})
            EXPECT_EQ(count(rows[i], empty), 1u) << i << " " << empty;
}

// Both runs use the same clock and so the same folder, where clip.swf is taken by the first. The
// second copy becomes clip(1).swf, while its title stays clip and its row number goes on to 2.
TEST_F(PlayListImportCommand, ImportsOfOneSecondNeverReplaceEachOther) {
    writeFile(source("a/clip.swf"), swfMovie(10, 10));
    writeFile(source("b/clip.swf"), swfMovie(30, 20));
    ASSERT_EQ(import("LinkMovie", "Set A", {source("a/clip.swf")}).status, 0);
    const Outcome second = import("LinkMovie", "Set A", {source("b/clip.swf")});
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.out, "2\tclip\tImport/" + Now + "/clip(1).swf\t30\t20\n");
    EXPECT_EQ(readFile(linkImport() / "clip.swf"), readFile(source("a/clip.swf")));
    EXPECT_EQ(readFile(linkImport() / "clip(1).swf"), readFile(source("b/clip.swf")));
}

TEST_F(PlayListImportCommand, RefusalsAndACancelLeaveTheBookAsItWas) {
    const std::string book = readFile(setA());
    writeFile(source("fine.swf"), swfMovie(10, 10));
    writeFile(source("a&b.swf"), swfMovie(10, 10));
    // One bad name refuses the whole import: fine.swf is neither copied nor listed, though it
    // comes first.
    Outcome refused = import("LinkMovie", "Set A", {source("fine.swf"), source("a&b.swf")});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(
        refused.err.find("インポート元のファイルに記号'&'が含まれたファイルa&b.swfはインポ"
                         "ートできません。\nファイル名を変更してからインポートしてください。"),
        std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_TRUE(entries(linkImport()).empty());
    EXPECT_EQ(readFile(setA()), book);
    // Clears away the empty folder a refusal may leave, so that the check after the cancelled run
    // speaks for that run alone. Removing a path that does not exist is no error.
    fs::remove(linkImport());

    // Five files over 24 MiB, one of them a video: the dialog's part runs
    // and the third question for a cancel stops it.
    std::vector<std::string> files;
    // Growing a file pads it behind its valid header. Four movies and the video at 6 MiB each make
    // 30 MiB.
    for (int i = 0; i < 4; ++i) {
        const fs::path path = source("big" + std::to_string(i) + ".swf");
        writeFile(path, swfMovie(10, 10));
        fs::resize_file(path, 6 << 20);
        files.push_back(path.string());
    }
    writeFile(source("v.flv"), flvVideo(32, 16));
    fs::resize_file(source("v.flv"), 6 << 20);
    // The video goes second, between big0 and big1, so it is not the last file to be reached.
    files.insert(files.begin() + 1, source("v.flv").string());
    // A cancel has its own status, 3, apart from 1 for a refusal and 2 for a bad command line, and
    // it takes the import folder away again.
    const Outcome cancelled = import("LinkMovie", "Set A", files, {"--cancel-at", "3"});
    EXPECT_EQ(cancelled.status, 3) << cancelled.err;
    EXPECT_EQ(cancelled.out, "");
    EXPECT_FALSE(fs::exists(linkImport()));
    EXPECT_EQ(readFile(setA()), book);

    for (const auto &[type, myList] :
         {std::pair<std::string, std::string>{"PlayList", "Favourites"},
          {"LinkMovie", "No such list"}}) {
        const Outcome outcome = import(type, myList, {source("fine.swf")});
        EXPECT_EQ(outcome.status, 1) << type << " " << myList;
    }
    std::string out;
    // These command lines are built by hand because import() fills in all the options. The first
    // lacks a list and files, the second has a clock of 4 digits instead of 14.
    EXPECT_EQ(kiv::test::runProgram({Bin + "/playlistimport", "--type", "LinkMovie"}, &out), 2);
    EXPECT_EQ(kiv::test::runProgram({Bin + "/playlistimport", "--type", "LinkMovie", "--mylist",
                                     "Set A", "--now", "2024", "x.swf"},
                                    &out),
              2);
}

// With the setting on, a file already below LinkMovies is copied into the import folder like one
// from outside, unlike circle.swf in the first test, which was used in place.
TEST_F(PlayListImportCommand, TheSameRootSettingCopiesFilesOfTheTypeFolder) {
    setProfile("LINKMOVIE_IMPORT_SAME_ROOT_IMPORT", "True");
    const fs::path square = data() / "LinkMovies/shapes/square.jpg";
    const Outcome outcome = import("LinkMovie", "Set A", {square.string()});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_TRUE(outcome.out.starts_with("1\tsquare\tImport/" + Now + "/square.jpg\t"))
        << outcome.out;
    EXPECT_EQ(readFile(linkImport() / "square.jpg"), readFile(square));
}

// A page brings its page.files folder along with the subfolders, but not page_files. A movie
// cannot be a page by itself, so clip.swf gets a clip.html made for it and is stored in
// clip.files.
TEST_F(PlayListImportCommand, OnAirContentsBringPagesAndTheirFolders) {
    writeFile(source("page.html"), "<html/>");
    writeFile(source("page.files/sub/style.css"), "css");
    writeFile(source("outside/secret.txt"), "secret");
    fs::create_symlink(source("outside"), source("page.files/out"));
    writeFile(source("page_files/other.css"), "other");
    kiv::test::writeJpeg(source("pic.jpg"), 8, 8, [](int, int) { return 0u; });
    writeFile(source("clip.swf"), swfMovie(10, 10));
    const Outcome outcome = import("OnAirContents", "Evening",
                                   {source("page.html"), source("pic.jpg"), source("clip.swf")});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const std::vector<std::string> lines = linesOf(outcome.out);
    ASSERT_EQ(lines.size(), 3u) << outcome.out;
    const std::string folder = "./Import/" + Now + "/";
    // Only the end of the line is compared, which leaves the row number open. Paths start with
    // "./" here, unlike those of LinkMovie rows.
    EXPECT_TRUE(lines[0].ends_with("\tpage\t" + folder + "page.html\t\t0")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("\tpic\t" + folder + "pic.jpg\t\t0")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("\tclip\t" + folder + "clip.html\t\t0")) << lines[2];

    const fs::path placed = data() / "OnAirContents/Import" / Now;
    EXPECT_EQ(readFile(placed / "page.files/sub/style.css"), "css");
    // Asks about the link itself: a plain exists() would follow it and also say no for a copied
    // link whose target is gone.
    EXPECT_FALSE(fs::exists(fs::symlink_status(placed / "page.files/out")));
    EXPECT_FALSE(fs::exists(placed / "page_files"));
    EXPECT_TRUE(fs::is_regular_file(placed / "clip.html"));
    EXPECT_EQ(readFile(placed / "clip.files/clip.swf"), readFile(source("clip.swf")));
}

} // namespace
