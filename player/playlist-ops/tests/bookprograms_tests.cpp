// bookexport, bookimport and booktoalbum run the way their users run them,
// over a data folder that firstrun built, each a process of its own.
#include "BookFilesTestSupport.h"
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempFolder;
using lumoratest::snapshot;

// The build must define KIV_TEST_BIN_DIR; each program under test is started by its path below
// that folder.
const std::string Bin = KIV_TEST_BIN_DIR;

// The status stays -1 until run() fills it in, so an Outcome that was never filled matches none of
// the exit codes 0, 1 and 3 that the tests expect.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    // The last line of standard error.
    std::string why() const {
        // Taking the last line lets a test compare the reason exactly even when other messages
        // come before it. With nothing on standard error the result is an empty string, since
        // back() on an empty vector is undefined.
        const std::vector<std::string> lines = kiv::test::linesOf(err);
        return lines.empty() ? std::string() : lines.back();
    }
};

// The entries in which two snapshots differ, for failure messages.
std::string differences(const std::map<std::string, std::string> &a,
                        const std::map<std::string, std::string> &b) {
    // Names come out separated by spaces, and those found just in `b` carry a "+". With a = {x: 1,
    // y: 2} and b = {x: 1, y: 3, z: 4} the result is "y +z ".
    std::string names;
    // The count() test comes first because at() throws for a name that `b` lacks. A lost entry and
    // a changed one are both listed by their plain name.
    for (const auto &[name, content] : a)
        if (!b.count(name) || b.at(name) != content)
            names += name + " ";
    // Entries with changed content were listed by the first pass, so this one adds just the names
    // that `a` does not have.
    for (const auto &[name, content] : b)
        if (!a.count(name))
            names += "+" + name + " ";
    return names;
}

// Builds the text of a book file with one row per path, titled r0, r1 and so on. The values go
// into the XML unescaped, so callers must pass text without markup characters. `field` is the key
// that holds the path, for books of a type that uses another one than "filename".
std::string book(const std::string &type, const std::string &title,
                 const std::vector<std::string> &paths, const std::string &field = "filename") {
    std::string rows;
    for (std::size_t i = 0; i < paths.size(); ++i)
        rows += "<row><param><key>title</key><value>r" + std::to_string(i) +
                "</value></param><param><key>" + field + "</key><value>" + paths[i] +
                "</value></param></row>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
           "<attribute><key>type</key><value>" +
           type + "</value></attribute><attribute><key>title</key><value>" + title +
           "</value></attribute></attributes><rows>" + rows + "</rows></playListBook>\n";
}

// Whether a test may set up its case: root can drop its right to write
// anywhere with setpriv; a small disk is a tmpfs in a mount name space.
bool canDropWriteRight() {
    // A user other than root is already bound by the file modes and needs no tool.
    return ::geteuid() != 0 || fs::exists("/usr/bin/setpriv");
}
bool canMountSmallDisk() {
    std::string out;
    // The file being there is not enough, as the system may forbid user name spaces. A trial run
    // with the same flags the tests use settles it: -U makes a user name space, -r maps the caller
    // to root in it, and -m adds the mount name space.
    return fs::exists("/usr/bin/unshare") &&
           kiv::test::runProgram({"/usr/bin/unshare", "-Urm", "/bin/true"}, &out) == 0;
}

// Each test gets its own data, output and error folders. SetUp() fills the library, and the tests
// then reach the programs through run() or exportShow() and look at what is left on disk.
class BookPrograms : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        // firstrun gets no --data argument, so it has to find its place through XDG_DATA_HOME,
        // which m_dataHome points at m_home. The next assertion checks that the folder appeared
        // where data() expects it.
        ASSERT_EQ(kiv::test::runProgram({Bin + "/firstrun"}, &out), 0) << out;
        ASSERT_TRUE(fs::is_directory(data()));
        // Each file holds its own source path, so the content of a renamed copy still tells where
        // it came from. Two pairs share a file name across folders, a.swf and clip(4).swf, which
        // forces an export into one folder to rename.
        for (const char *file : {"clips/a.swf", "more/a.swf", "x/clip(4).swf", "clip(4).swf"})
            kiv::test::writeFile(data() / "Movies" / file, std::string("bytes of ") + file);
        // The album's title is Show while its file is source.fpl, so title and file name can
        // collide separately in later imports. The last row names a file that does not exist.
        kiv::test::writeFile(
            data() / "Movies/source.fpl",
            book("PlayList", "Show",
                 {"clips/a.swf", "more/a.swf", "x/clip(4).swf", "clip(4).swf", "missing.swf"}));
        kiv::test::writeFile(data() / "MyLists/PlayList/Picks.fpl",
                             book("PlayList", "Picks", {"clips/a.swf", "more/a.swf"}));
    }

    fs::path data() const { return m_home.path() / "KIV/Lumora"; }
    fs::path out() const { return m_out.path(); }

    // Runs a program, through `wrapper` when one is given.
    Outcome run(const std::string &program, std::vector<std::string> arguments,
                std::vector<std::string> wrapper = {}) {
        // The arguments end up as wrapper, program, --data, folder, then the caller's own. The
        // program goes to the front first and the wrapper in front of it after that; the other way
        // round the wrapper would be passed to the program as arguments.
        arguments.insert(arguments.begin(), {Bin + "/" + program, "--data", data().string()});
        arguments.insert(arguments.begin(), wrapper.begin(), wrapper.end());
        Outcome outcome;
        // Standard error goes to a folder of its own, so it neither mixes with standard output nor
        // shows up in snapshots of out() or data(). Later runs use the same path, so the text is
        // read before returning.
        const fs::path errors = m_err.path() / "stderr.txt";
        outcome.status = kiv::test::runProgram(arguments, &outcome.out, {}, errors.string());
        outcome.err = kiv::test::readFile(errors);
        return outcome;
    }
    Outcome exportShow(const fs::path &file, std::vector<std::string> more = {},
                       std::vector<std::string> wrapper = {}) {
        // The extra options go before the file, which stays last. With {"--cancel-at", "2"} the
        // call reads --type PlayList --title Show --cancel-at 2 and then the file.
        std::vector<std::string> arguments = {"--type", "PlayList", "--title", "Show"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(file.string());
        return run("bookexport", arguments, wrapper);
    }
    // Root loses the right to write where the modes forbid it.
    std::vector<std::string> withoutWriteRight() const {
        // An empty wrapper makes run() start the program directly.
        if (::geteuid() != 0)
            return {};
        // A program started by root gets no capability that is missing from the bounding set.
        // Without these two the mode bits bind it like any other owner, while it is still root and
        // still owns the test's folders.
        return {"/usr/bin/setpriv", "--bounding-set=-dac_override,-dac_read_search"};
    }

    TempFolder m_temporary;
    // Members are initialised in the order they are declared, so m_temporary must stand above this
    // line, which reads its path. The folder is open to the tests so that they can look for
    // scratch files left in TMPDIR.
    ScopedEnv m_tmpdir{"TMPDIR", m_temporary.path().c_str()};

  private:
    TempFolder m_home;
    TempFolder m_out;
    TempFolder m_err;
    // Must stay below m_home, whose path it reads while the fixture is being built.
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_home.path().c_str()};
};

std::vector<std::string> lines(const std::string &text) {
    return kiv::test::linesOf(text);
}

// One long scenario whose steps build on each other: the book exported first is the input of the
// three imports, and the snapshot of the export folder is compared again after them.
TEST_F(BookPrograms, ExportImportAndConvert) {
    const fs::path file = out() / "Show.fpl";
    Outcome exported = exportShow(file);
    ASSERT_EQ(exported.status, 0) << exported.err;
    // The second a.swf becomes a(1).swf, while the second clip(4).swf becomes clip(5).swf: a
    // number already in the name is counted up instead of a new one being added. The missing file
    // gets no line, and it does not make the export fail.
    EXPECT_EQ(exported.out,
              "エクスポートに成功しました\nbook " + file.string() + "\nfolder " +
                  (out() / "Show.files").string() +
                  "\nfile a.swf\nfile a(1).swf\nfile clip(4).swf\nfile clip(5).swf\n");
    EXPECT_EQ(snapshot(out() / "Show.files"),
              (std::map<std::string, std::string>{{"a.swf", "bytes of clips/a.swf"},
                                                  {"a(1).swf", "bytes of more/a.swf"},
                                                  {"clip(4).swf", "bytes of x/clip(4).swf"},
                                                  {"clip(5).swf", "bytes of clip(4).swf"}}));
    // The written rows must point at the renamed copies, relative to the folder the book is in, so
    // that book and folder can be moved together.
    const std::string written = kiv::test::readFile(file);
    for (const char *row : {"Show.files/a.swf", "Show.files/a(1).swf", "Show.files/clip(4).swf",
                            "Show.files/clip(5).swf"})
        EXPECT_NE(written.find(std::string("<value>") + row + "</value>"), std::string::npos);

    // Again: refused, nothing touched.
    const auto exportedFiles = snapshot(out());
    Outcome again = exportShow(file);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.why(), "内部エラーによりエクスポートに失敗しました");
    EXPECT_EQ(snapshot(out()), exportedFiles);
    // Cancelled at the second question: as before.
    fs::create_directory(out() / "cancel");
    Outcome cancelled = exportShow(out() / "cancel/Show.fpl", {"--cancel-at", "2"});
    // Cancelling has its own exit code, 3, apart from the 1 of a refusal or failure.
    EXPECT_EQ(cancelled.status, 3);
    EXPECT_EQ(cancelled.why(), "エクスポートを中断しました");
    EXPECT_TRUE(fs::is_empty(out() / "cancel"));
    // Puts out() back to what exportedFiles recorded, since the two are compared again after the
    // imports.
    fs::remove(out() / "cancel");

    // Imported twice: numbered titles and names, an import folder each.
    std::vector<std::string> folders;
    // Title and file name are numbered separately. The title Show is taken by the album in
    // source.fpl, so the first import is already Show(1), but Movies/Show.fpl is still free. The
    // second import finds both taken and becomes Show(2) in Show(1).fpl.
    for (const char *expected :
         {"Show(1)\nbook Movies/Show.fpl", "Show(2)\nbook Movies/Show(1).fpl"}) {
        const std::string firstBook = kiv::test::readFile(data() / "Movies/Show.fpl");
        Outcome imported = run("bookimport", {"--type", "PlayList", file.string()});
        ASSERT_EQ(imported.status, 0) << imported.err;
        const std::vector<std::string> said = lines(imported.out);
        // Seven lines are the album, the book and one for each of the five rows. The assertion
        // guards the indexing below.
        ASSERT_EQ(said.size(), 7u) << imported.out;
        EXPECT_EQ(said[0] + "\n" + said[1], std::string("album ") + expected);
        // Cuts the folder out of the line: "present " is 8 characters long, and the part up to the
        // last slash follows. For "present _Import/x/a.swf" the slash is at 17, which leaves the 9
        // characters "_Import/x".
        const std::string folder = said[2].substr(8, said[2].rfind('/') - 8);
        EXPECT_TRUE(folder.starts_with("_Import/")) << said[2];
        folders.push_back(folder);
        // The row without a file is kept and reported as missing, with its path in the import
        // folder like the others.
        EXPECT_EQ(std::vector<std::string>(said.begin() + 2, said.end()),
                  (std::vector<std::string>{
                      "present " + folder + "/a.swf", "present " + folder + "/a(1).swf",
                      "present " + folder + "/clip(4).swf", "present " + folder + "/clip(5).swf",
                      "missing " + folder + "/missing.swf"}));
        // On the first pass there is no Movies/Show.fpl yet and nothing to compare. On the second
        // the book of the first import must be unchanged.
        if (!firstBook.empty()) {
            EXPECT_EQ(kiv::test::readFile(data() / "Movies/Show.fpl"), firstBook);
        }
    }
    EXPECT_NE(folders[0], folders[1]);
    // As a my list the book keeps the plain title Show although albums with that title exist, so
    // the two kinds do not compete for titles.
    Outcome mine = run("bookimport", {"--type", "PlayList", "--mylist", file.string()});
    ASSERT_EQ(mine.status, 0) << mine.err;
    EXPECT_EQ(lines(mine.out)[0], "mylist Show");
    EXPECT_EQ(lines(mine.out)[1], "book MyLists/PlayList/Show.fpl");
    EXPECT_EQ(snapshot(out()), exportedFiles);

    // The my list becomes an album over the same files.
    auto resources = snapshot(data() / "Movies");
    Outcome converted = run("booktoalbum", {"--type", "PlayList", "--title", "Picks"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.out,
              "album Picks\nbook Movies/Picks.xml\npresent clips/a.swf\npresent more/a.swf\n");
    // With the new book taken out, Movies must equal its earlier snapshot: the conversion copies
    // no media files and changes no other book.
    auto now = snapshot(data() / "Movies");
    now.erase("Picks.xml");
    EXPECT_EQ(now, resources);
    // m_temporary is the TMPDIR of the programs, so work files with this prefix that were not
    // removed would show up here.
    for (const auto &entry : fs::directory_iterator(m_temporary.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with("Qel")) << entry.path();
    // Converting the same list again meets its own earlier album and gets a numbered title. The
    // list itself must outlive both runs.
    Outcome taken = run("booktoalbum", {"--type", "PlayList", "--title", "Picks"});
    ASSERT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(lines(taken.out)[0], "album Picks(1)");
    EXPECT_TRUE(fs::exists(data() / "MyLists/PlayList/Picks.fpl"));
}

// The "filename" values of a book file, row by row.
std::vector<std::string> fileNamesOf(const std::string &bookText) {
    // This is a plain text search, not XML parsing: it relies on key and value standing next to
    // each other without white space, and it returns values as written, with entities left
    // undecoded.
    std::vector<std::string> values;
    const std::string key = "<key>filename</key><value>";
    for (std::size_t at = bookText.find(key); at != std::string::npos;
         at = bookText.find(key, at + 1)) {
        const std::size_t begin = at + key.size();
        values.push_back(bookText.substr(begin, bookText.find("</value>", begin) - begin));
    }
    return values;
}

// Files whose names differ only in case are two files: each row keeps its
// own through export and import. A row naming a file in another case than
// the disk has shares that file's one copy.
// An export only reads the library: it takes no writer lock, so it must not
// save anything there either, not even a my list the library's set-up found
// unlisted in its playlist set. The thumbnails the set-up draws for movies
// that had none are a cache any reader may fill.
TEST_F(BookPrograms, ExportLeavesTheLibraryAsItWas) {
    const auto library = [this] {
        auto files = snapshot(data());
        std::erase_if(files,
                      [](const auto &entry) { return entry.first.ends_with(".thumbnail.jpg"); });
        return files;
    };
    // SetUp() wrote Picks.fpl after firstrun had finished, so this snapshot holds a my list that
    // the library has not listed yet, and the export is the first program to meet it.
    const auto before = library();
    Outcome exported = exportShow(out() / "Show.fpl");
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto after = library();
    EXPECT_EQ(after, before) << differences(before, after);
}

TEST_F(BookPrograms, NamesDifferingOnlyInCaseKeepTheirOwnFiles) {
    // Needs a file system that tells case apart; elsewhere the second write would replace the
    // first file.
    kiv::test::writeFile(data() / "Movies/case/Clip.swf", "upper");
    kiv::test::writeFile(data() / "Movies/case/clip.swf", "lower");
    kiv::test::writeFile(data() / "Movies/case/Solo.swf", "solo");
    // The last two rows reach Solo.swf in other ways, one by different case and one with a
    // backslash as separator.
    kiv::test::writeFile(data() / "Movies/cases.fpl", book("PlayList", "Cases",
                                                           {"case/Clip.swf", "case/clip.swf",
                                                            "case/SOLO.SWF", "case\\Solo.swf"}));
    const fs::path file = out() / "Cases.fpl";
    Outcome exported = run("bookexport", {"--type", "PlayList", "--title", "Cases", file.string()});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // clip.swf is renamed although the disk could hold both names, so names are compared without
    // case when looking for a free one. Solo.swf is copied once for its two rows.
    EXPECT_EQ(snapshot(out() / "Cases.files"),
              (std::map<std::string, std::string>{
                  {"Clip.swf", "upper"}, {"clip(1).swf", "lower"}, {"Solo.swf", "solo"}}));
    EXPECT_EQ(fileNamesOf(kiv::test::readFile(file)),
              (std::vector<std::string>{"Cases.files/Clip.swf", "Cases.files/clip(1).swf",
                                        "Cases.files/Solo.swf", "Cases.files/Solo.swf"}));

    // A book made elsewhere, over a folder with both files.
    const fs::path hand = out() / "hand";
    kiv::test::writeFile(hand / "Clip.swf", "upper");
    kiv::test::writeFile(hand / "clip.swf", "lower");
    kiv::test::writeFile(hand / "Other.swf", "other");
    kiv::test::writeFile(
        hand / "hand.fpl",
        book("PlayList", "Hand", {"Clip.swf", "clip.swf", "Other.swf", "OTHER.SWF"}));
    Outcome imported = run("bookimport", {"--type", "PlayList", (hand / "hand.fpl").string()});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const std::vector<std::string> said = lines(imported.out);
    ASSERT_GE(said.size(), 2u) << imported.out;
    // The second output line is "book " and a path relative to the data folder, so dropping 5
    // characters gives the path of the new book.
    const std::vector<std::string> rows =
        fileNamesOf(kiv::test::readFile(data() / said[1].substr(5)));
    ASSERT_EQ(rows.size(), 4u) << imported.out;
    // Keeps the closing slash: "_Import/x/Clip.swf" gives "_Import/x/", which the expected rows
    // are built on. Row paths are relative to Movies.
    const std::string folder = rows[0].substr(0, rows[0].rfind('/') + 1);
    EXPECT_EQ(rows, (std::vector<std::string>{folder + "Clip.swf", folder + "clip(1).swf",
                                              folder + "Other.swf", folder + "Other.swf"}));
    std::map<std::string, std::string> copies;
    // Counts the .swf files alone, so anything else beside them in the import folder does not
    // disturb the comparison.
    for (const auto &entry : fs::directory_iterator(data() / "Movies" / folder))
        if (entry.path().extension() == ".swf")
            copies[entry.path().filename().string()] = kiv::test::readFile(entry.path());
    EXPECT_EQ(copies,
              (std::map<std::string, std::string>{
                  {"Clip.swf", "upper"}, {"clip(1).swf", "lower"}, {"Other.swf", "other"}}));
}

TEST_F(BookPrograms, BadBooksAreRefusedAndHostileRowsContained) {
    TempFolder outside;
    kiv::test::writeFile(outside / "secret.swf", "secret outside");
    const fs::path stage = out() / "deep/er";
    fs::create_directories(stage);
    kiv::test::writeFile(stage / "ok.swf", "fine");
    fs::create_symlink(outside / "secret.swf", stage / "link.swf");
    fs::create_symlink(outside.path(), stage / "linkdir");
    // Opening a pipe for reading blocks until someone writes to it, so an import that tried to
    // read this row would hang instead of failing.
    ASSERT_EQ(::mkfifo((stage / "fifo.swf").c_str(), 0600), 0);
    const std::string full = book("PlayList", "Show", {"clips/a.swf"});
    const std::string refuseUnknown = "インポートするファイルのタイトル情報が特定できません。";
    const std::string refuseType = "インポートするファイルが現在編集中の種類と異なります。";
    struct Bad {
        const char *name;
        std::string text;
        std::string why;
    };
    // The first two cases are no complete XML. The third is well formed but of another type than
    // the one asked for, and the fourth names no type at all, which is refused with the same
    // message as a wrong one.
    const Bad bads[] = {
        {"empty.fpl", "", "インポート可能なファイルでない可能性があります。"},
        {"cut.fpl", full.substr(0, full.size() / 2),
         "インポート可能なファイルでない可能性があります。"},
        {"link.fpl", book("LinkMovie", "Other", {"x.swf"}, "movieName"), refuseType},
        {"typeless.fpl",
         "<?xml version=\"1.0\"?><playListBook><attributes><attribute><key>title</key>"
         "<value>T</value></attribute></attributes></playListBook>",
         refuseType},
    };
    // The first run of the player's set-up over a new data folder makes the
    // thumbnails of its books; what a refusal leaves is compared after it.
    kiv::test::writeFile(stage / bads[0].name, bads[0].text);
    run("bookimport", {"--type", "PlayList", (stage / bads[0].name).string()});
    const auto before = snapshot(data());
    for (const Bad &bad : bads) {
        kiv::test::writeFile(stage / bad.name, bad.text);
        Outcome refused = run("bookimport", {"--type", "PlayList", (stage / bad.name).string()});
        EXPECT_EQ(refused.status, 1) << bad.name;
        EXPECT_EQ(refused.why(), bad.why) << bad.name << "\n" << refused.err;
        const auto after = snapshot(data());
        // Comparing inside EXPECT_TRUE keeps a failure readable: differences() prints the names of
        // the entries, where EXPECT_EQ would print the content of the whole library.
        EXPECT_TRUE(after == before) << bad.name << ": " << differences(before, after);
    }

    // An entity naming an outside file is never read.
    kiv::test::writeFile(
        stage / "entity.fpl",
        "<?xml version=\"1.0\"?>\n<!DOCTYPE playListBook [<!ENTITY x SYSTEM \"" +
            (outside / "secret.swf").string() +
            "\">]>\n<playListBook><attributes><attribute><key>type</key><value>PlayList</value>"
            "</attribute><attribute><key>title</key><value>&x;</value></attribute></attributes>"
            "<rows/></playListBook>\n");
    // The outcome is left open, as either a refusal or an import would do. What counts is the
    // search below, which would find the outside text if it had become the title of a book.
    run("bookimport", {"--type", "PlayList", (stage / "entity.fpl").string()});

    kiv::test::writeFile(stage / "hostile.fpl", book("PlayList", "Hostile",
                                                     {"../../secret.swf", "..\\..\\secret.swf",
                                                      (outside / "secret.swf").string(), "link.swf",
                                                      "linkdir/secret.swf", "fifo.swf", "ok.swf"}));
    Outcome hostile = run("bookimport", {"--type", "PlayList", (stage / "hostile.fpl").string()});
    // Rows that cannot be taken do not refuse the whole book; the import still succeeds.
    ASSERT_EQ(hostile.status, 0) << hostile.err;
    // Searches the whole data folder, not just the import folder, for the outside text and for
    // entries recorded as links or special files, so a link or pipe carried over as such fails
    // too.
    for (const auto &[name, content] : snapshot(data())) {
        EXPECT_EQ(content.find("secret outside"), std::string::npos) << name;
        EXPECT_FALSE(content.starts_with("link ") || content == "special") << name;
    }
    EXPECT_EQ(kiv::test::readFile(outside / "secret.swf"), "secret outside");
}

TEST_F(BookPrograms, ReadOnlyOrFullDisksLeaveEverythingAsBefore) {
    if (!canDropWriteRight())
        GTEST_SKIP() << "run as root without setpriv, which could drop the right to write anywhere";
    // A read-only export folder.
    fs::create_directory(out() / "locked");
    // Read and execute let the program list and enter the folder but not create anything in it.
    fs::permissions(out() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    Outcome locked = exportShow(out() / "locked/Show.fpl", {}, withoutWriteRight());
    EXPECT_EQ(locked.status, 1) << locked.err;
    EXPECT_TRUE(fs::is_empty(out() / "locked"));
    fs::permissions(out() / "locked", fs::perms::owner_all);

    // A read-only album folder: the import brings nothing.
    ASSERT_EQ(exportShow(out() / "Show.fpl").status, 0);
    // Taken after the export, because the set-up that ran with it may already have added
    // thumbnails.
    const auto before = snapshot(data());
    fs::permissions(data() / "Movies", fs::perms::owner_read | fs::perms::owner_exec);
    Outcome refused = run("bookimport", {"--type", "PlayList", (out() / "Show.fpl").string()},
                          withoutWriteRight());
    // Write access comes back before anything is checked, so the later steps and the removal of
    // the folder work whatever the outcome.
    fs::permissions(data() / "Movies", fs::perms::owner_all);
    EXPECT_EQ(refused.status, 1) << refused.err;
    const auto after = snapshot(data());
    EXPECT_TRUE(after == before) << differences(before, after);

    if (!canMountSmallDisk())
        GTEST_SKIP() << "no mount name space here (unshare -Urm fails) for a small tmpfs";
    // A disk too small for the copies: the export folder, inside the name
    // space that mounted it, is as empty afterwards as before.
    kiv::test::writeFile(data() / "Movies/clip(4).swf", std::string(256 << 10, 'x'));
    fs::create_directory(out() / "small");
    // With sh -c the first argument after the script is $0, here the folder to mount on, and the
    // rest is the program's command line in "$@". Exit code 9 keeps a failed mount apart from the
    // program's own 1. The mount disappears with its name space, so ls prints what is left while
    // it can still be seen, and the saved status is passed on.
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 9; \"$@\"; "
                               "status=$?; ls -A \"$0\"; exit $status";
    Outcome full = exportShow(
        (out() / "small/Show.fpl"), {},
        {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", script, (out() / "small").string()});
    EXPECT_EQ(full.status, 1) << full.err;
    // The reason names the file that did not fit.
    EXPECT_TRUE(full.why().starts_with("内部エラーによりエクスポートに失敗しました: cannot copy " +
                                       (data() / "Movies/clip(4).swf").string()))
        << full.why();
    // The captured output includes that of ls, so an empty string means both that the program
    // reported no success and that the disk holds no files.
    EXPECT_EQ(full.out, "") << "left on the small disk";
}

TEST_F(BookPrograms, ImportOntoAFullDiskMakesNoBookAndNamesTheFile) {
    if (!canMountSmallDisk())
        GTEST_SKIP() << "no mount name space here (unshare -Urm fails) for a small tmpfs";
    ASSERT_EQ(exportShow(out() / "Show.fpl").status, 0);
    // The second of the four files does not fit; the others would.
    kiv::test::writeFile(out() / "Show.files/a(1).swf", std::string(256 << 10, 'x'));
    // A mount needs an existing folder to sit on, and making it before the snapshot keeps it out
    // of the comparison.
    fs::create_directory(data() / "Movies/_Import");
    const auto before = snapshot(data());
    const std::string script = "mount -t tmpfs -o size=64k tmpfs \"$0\" || exit 9; \"$@\"; "
                               "status=$?; ls -A \"$0\"; exit $status";
    // The small disk covers _Import alone, while the rest of Movies has room. A book could
    // therefore still be written after the copies fail, which the last snapshot would show.
    Outcome full = run("bookimport", {"--type", "PlayList", (out() / "Show.fpl").string()},
                       {"/usr/bin/unshare", "-Urm", "/bin/sh", "-c", script,
                        (data() / "Movies/_Import").string()});
    EXPECT_EQ(full.status, 1) << full.err;
    EXPECT_TRUE(full.why().starts_with("インポートに失敗しました: cannot copy " +
                                       (out() / "Show.files/a(1).swf").string()))
        << full.err;
    EXPECT_EQ(full.out, "") << "left on the small disk";
    // Outside the name space the small disk is not visible, so this compares the real folders, and
    // the listing in full.out answers for the copies.
    const auto after = snapshot(data());
    EXPECT_TRUE(after == before) << differences(before, after);
}

} // namespace
