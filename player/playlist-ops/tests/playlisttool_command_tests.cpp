// The playlisttool program run the way its users run it, over a data folder
// that firstrun built, each command a process of its own that reads the
// library back from the files the one before saved.
#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempFolder;

// The build passes in the folder that holds both programs started here, firstrun and playlisttool.
const std::string Bin = KIV_TEST_BIN_DIR;

struct Outcome {
    // Overwritten by the exit status of the run. The tests expect 0 for success, 1 for a refused
    // command and 2 for a usage error, so -1 can't pass for any of them.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs a program with its standard output piped back and its standard
// error written to a file beside.
Outcome runWithErrors(const std::vector<std::string> &argv, const fs::path &errFile) {
    Outcome outcome;
    outcome.status = kiv::test::runProgram(argv, &outcome.out, {}, errFile.string());
    // Read only after runProgram has returned, because the program itself writes this file while
    // it runs.
    outcome.err = kiv::test::readFile(errFile);
    return outcome;
}

// Builds the listing expected from the rows commands: the position counted from 0, a tab and the
// title. {"r0", "r1"} gives "0\tr0\n1\tr1\n", and no titles give an empty text.
std::string rowsText(const std::vector<std::string> &titles) {
    std::string text;
    for (std::size_t i = 0; i < titles.size(); ++i)
        text += std::to_string(i) + "\t" + titles[i] + "\n";
    return text;
}

// The lines of standard error that are not log lines.
std::string complaints(const std::string &err) {
    std::istringstream lines(err);
    std::string result;
    // Each line kept gets its newline back, even a last line that had none, so counting the
    // newlines in the result counts the complaints.
    for (std::string line; std::getline(lines, line);)
        if (!line.starts_with("log "))
            result += line + "\n";
    return result;
}

// Gives each test a data folder of its own under a temporary home. Commands share nothing but the
// files in that folder, so a result seen by a later command must have been saved by an earlier
// one.
class PlayListToolCommand : public ::testing::Test {
  protected:
    // firstrun gets no path argument. It finds its place through XDG_DATA_HOME, which the member
    // m_dataHome has set before SetUp runs. The directory check catches a firstrun that succeeds
    // but builds its data somewhere else.
    void SetUp() override {
        std::string out;
        ASSERT_EQ(kiv::test::runProgram({Bin + "/firstrun"}, &out), 0) << out;
        ASSERT_TRUE(fs::is_directory(data()));
    }

    fs::path data() const { return m_home.path() / "KIV/Lumora"; }
    fs::path myListFile(const std::string &title) const {
        return data() / "MyLists/PlayList" / (title + ".fpl");
    }

    // Takes the arguments by value because the program path and the --data option are put in front
    // of them. Callers pass only the command and its own arguments, or an option such as --verbose
    // ahead of the command.
    Outcome tool(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {Bin + "/playlisttool", "--data", data().string()});
        // The error file lies in a folder apart from the data, so that it can't disturb tests that
        // count or look up files there.
        return runWithErrors(arguments, m_err.path() / "stderr.txt");
    }
    // The standard output of a command that must go through.
    std::string ok(const std::vector<std::string> &arguments) {
        Outcome outcome = tool(arguments);
        // A failed expectation is recorded and the output is still returned: the ASSERT macros
        // can't be used in a function that returns a value, and callers use this one inside
        // expressions.
        EXPECT_EQ(outcome.status, 0) << complaints(outcome.err);
        return outcome.out;
    }
    // A command that must be refused: exit 1, one line on standard error.
    void refused(const std::vector<std::string> &arguments) {
        // Callers must give at least the command name, since arguments[0] labels a failure. Exit 1
        // keeps a refusal apart from a usage error, which exits with 2 and is checked through
        // tool() instead.
        Outcome outcome = tool(arguments);
        EXPECT_EQ(outcome.status, 1) << arguments[0] << " " << outcome.out;
        const std::string said = complaints(outcome.err);
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    }

    std::string myLists() { return ok({"list", "PlayList"}); }

    void addMyLists(const std::vector<std::string> &titles) {
        for (const std::string &title : titles)
            ok({"add-mylist", "PlayList", title});
    }

    // An album "Ten" of PlayList with the rows r0 .. r9.
    void writeTen() {
        // The file is written straight into Movies without the tool, and the next command finds it
        // when it loads the library. Row ri has index i, so the titles in later listings show
        // which source row went where.
        std::string rows;
        for (int i = 0; i < 10; ++i)
            rows += "<row><param><key>title</key><value>r" + std::to_string(i) +
                    "</value></param><param><key>filename</key><value>clips/r" + std::to_string(i) +
                    ".swf</value></param></row>";
        kiv::test::writeFile(
            data() / "Movies/Ten.fpl",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<playListBook><attributes>"
            "<attribute><key>type</key><value>PlayList</value></attribute>"
            "<attribute><key>title</key><value>Ten</value></attribute></attributes><rows>" +
                rows + "</rows></playListBook>\n");
    }

  private:
    // Must stay declared before m_dataHome, whose initializer uses its path. Members are destroyed
    // in reverse order, so the variable's scope also ends before the folder goes.
    TempFolder m_home;
    TempFolder m_err;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_home.path().c_str()};
};

// The library's set-up tells what it does in log records at the lower
// levels; a command shows them only when asked to.
TEST_F(PlayListToolCommand, QuietUnlessVerbose) {
    const Outcome quiet = tool({"list", "PlayList"});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err, "");
    const Outcome verbose = tool({"--verbose", "list", "PlayList"});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    // Verbose output goes to standard error alone; what a caller reads from standard output must
    // not change.
    EXPECT_EQ(verbose.out, quiet.out);
    EXPECT_NE(verbose.err.find("log 1 CLumoraPlayer2App::initLibrary(): call\n"), std::string::npos)
        << verbose.err;
    // Nothing is left once the log lines are dropped, so every line that --verbose adds starts
    // with "log ".
    EXPECT_EQ(complaints(verbose.err), "");
}

TEST_F(PlayListToolCommand, MyListsMoveAsTheShelfOrderSays) {
    addMyLists({"A", "B", "C", "D"});
    // Each line holds position, title and row count. Favourites comes from firstrun with two rows,
    // and new lists are appended behind it with none.
    EXPECT_EQ(myLists(), "0\tFavourites\t2\n1\tA\t0\n2\tB\t0\n3\tC\t0\n4\tD\t0\n");

    // To the place after itself: the book would stay where it is.
    refused({"move-book", "PlayList", "2", "3"});
    EXPECT_EQ(myLists(), "0\tFavourites\t2\n1\tA\t0\n2\tB\t0\n3\tC\t0\n4\tD\t0\n");

    // The numbers are text because they go onto the command line. landed is the place the tool
    // reports, which differs from to when the book moves down the shelf.
    struct Move {
        const char *from, *to, *landed, *order;
    };
    // The target is counted in the order before the move. Moving A from 1 to 5 puts it behind the
    // last of five books, and since its own place closes up it lands at 4. Each move starts from
    // the order the previous one left, so the entries can't be swapped or dropped singly.
    for (const Move &move : {
             Move{"1", "5", "4", "Favourites B C D A"},
             Move{"3", "0", "0", "D Favourites B C A"},
             Move{"3", "1", "1", "D C Favourites B A"},
             Move{"1", "3", "2", "D Favourites C B A"},
         }) {
        const std::string out = ok({"move-book", "PlayList", move.from, move.to});
        EXPECT_EQ(out.substr(0, out.find('\n')), std::string("moved to ") + move.landed);
        // Read back by a run of its own.
        std::istringstream lines(myLists());
        std::string order;
        for (std::string line; std::getline(lines, line);) {
            const auto tab = line.find('\t');
            // The title is what stands between the first and the last tab: in "1\tB\t0" these are
            // at 1 and 3, which leaves the one character B.
            order += (order.empty() ? "" : " ") + line.substr(tab + 1, line.rfind('\t') - tab - 1);
        }
        EXPECT_EQ(order, move.order) << move.from << " -> " << move.to;
    }

    // Before itself, or below -1: refused, nothing moved, no book lost.
    const std::string before = myLists();
    // The shelf holds five books, places 0 to 4, so 9 in the last of these three names no book.
    refused({"move-book", "PlayList", "2", "2"});
    refused({"move-book", "PlayList", "2", "-3"});
    refused({"move-book", "PlayList", "9", "0"});
    EXPECT_EQ(myLists(), before);
    for (const char *title : {"A", "B", "C", "D"})
        EXPECT_TRUE(fs::exists(myListFile(title))) << title;
}

TEST_F(PlayListToolCommand, MyListsAreAddedRenamedAndRemovedWithTheirFiles) {
    addMyLists({"A", "B"});
    // A title already on the shelf is refused, and so is an empty one.
    refused({"add-mylist", "PlayList", "A"});
    refused({"add-mylist", "PlayList", ""});
    writeTen();
    // Gives A two rows, so that the rename below can be seen to keep the contents as well as the
    // title.
    ok({"insert-rows", "PlayList", "A", "-1", "album:Ten", "0", "1"});

    refused({"rename-mylist", "PlayList", "A", ""});
    refused({"rename-mylist", "PlayList", "A", "B"});
    EXPECT_EQ(ok({"rename-mylist", "PlayList", "A", "Renamed"}),
              "0\tFavourites\t2\n1\tRenamed\t2\n2\tB\t0\n");
    EXPECT_EQ(myLists(), "0\tFavourites\t2\n1\tRenamed\t2\n2\tB\t0\n");
    // Asked for by the new title in a new process, so the rows must have been saved under it.
    EXPECT_EQ(ok({"rows", "PlayList", "mylist:Renamed"}), rowsText({"r0", "r1"}));

    // Entries are counted rather than one path checked, so the test needs no assumption about the
    // file name a renamed list has. Exactly one entry must go.
    const std::size_t files = std::distance(fs::directory_iterator(data() / "MyLists/PlayList"),
                                            fs::directory_iterator());
    EXPECT_EQ(ok({"remove-mylist", "PlayList", "Renamed"}), "0\tFavourites\t2\n1\tB\t0\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(data() / "MyLists/PlayList"),
                            fs::directory_iterator()),
              std::ptrdiff_t(files - 1));
    EXPECT_EQ(myLists(), "0\tFavourites\t2\n1\tB\t0\n");
    refused({"remove-mylist", "PlayList", "Renamed"});

    ASSERT_TRUE(fs::exists(data() / "Movies/Ten.fpl"));
    const std::string albums = ok({"remove-album", "PlayList", "Ten"});
    EXPECT_EQ(albums.find("Ten"), std::string::npos) << albums;
    EXPECT_FALSE(fs::exists(data() / "Movies/Ten.fpl"));
    // The listing printed by the removal must equal the one a fresh process reads from disk;
    // otherwise the album would have gone from memory only.
    EXPECT_EQ(ok({"list", "PlayList", "title"}), albums);
    // Nothing of the resource folder went with it.
    EXPECT_TRUE(fs::exists(data() / "Movies/clips/intro.swf"));
}

TEST_F(PlayListToolCommand, RowsAreInsertedRemovedAndMoved) {
    addMyLists({"A"});
    writeTen();
    // arguments holds the insert position, the source and the source row indexes. range is the
    // first new row and the one past the last, so "range 2 5" covers rows 2, 3 and 4.
    struct Insert {
        std::vector<std::string> arguments;
        const char *range;
        std::vector<std::string> rows;
    };
    // The inserts build on each other. The first fills an empty list, the second goes in before
    // row 2, and the third appends at -2 to eight rows, giving 8 to 10. Rows land in the order
    // named, so 6 then 5 stays r6, r5.
    for (const Insert &insert : {
             Insert{{"-1", "album:Ten", "0", "1", "2", "3", "4"},
                    "range 0 5",
                    {"r0", "r1", "r2", "r3", "r4"}},
             Insert{{"2", "album:Ten", "7", "8", "9"},
                    "range 2 5",
                    {"r0", "r1", "r7", "r8", "r9", "r2", "r3", "r4"}},
             Insert{{"-2", "album:Ten", "6", "5"},
                    "range 8 10",
                    {"r0", "r1", "r7", "r8", "r9", "r2", "r3", "r4", "r6", "r5"}},
         }) {
        std::vector<std::string> arguments = {"insert-rows", "PlayList", "A"};
        arguments.insert(arguments.end(), insert.arguments.begin(), insert.arguments.end());
        EXPECT_EQ(ok(arguments), std::string(insert.range) + "\n" + rowsText(insert.rows));
        EXPECT_EQ(ok({"rows", "PlayList", "mylist:A"}), rowsText(insert.rows));
    }
    const std::vector<std::string> ten = {"r0", "r1", "r7", "r8", "r9",
                                          "r2", "r3", "r4", "r6", "r5"};
    // Ten has rows 0 to 9. Index 3 is valid but 10 is not, and one bad index refuses the whole
    // command, as the unchanged listing below shows.
    refused({"insert-rows", "PlayList", "A", "0", "album:Ten", "3", "10"});
    refused({"insert-rows", "PlayList", "A", "0", "album:Ten", "-1"});
    EXPECT_EQ(ok({"rows", "PlayList", "mylist:A"}), rowsText(ten));

    // Indexes refer to the list before the command: 1, 4 and 2 are r1, r9 and r7. They are
    // reported from the highest down, an order in which no deletion shifts an index still to come.
    EXPECT_EQ(ok({"remove-rows", "PlayList", "A", "1", "4", "2"}),
              "removed 4 2 1\n" + rowsText({"r0", "r8", "r2", "r3", "r4", "r6", "r5"}));
    // An index named twice is deleted once.
    EXPECT_EQ(ok({"remove-rows", "PlayList", "A", "3", "3", "0"}),
              "removed 3 0\n" + rowsText({"r8", "r2", "r4", "r6", "r5"}));
    refused({"remove-rows", "PlayList", "A", "50"});
    refused({"remove-rows", "PlayList", "A", "0", "-1"});
    // Naming no row at all counts as a refusal with exit 1, not as a usage error.
    refused({"remove-rows", "PlayList", "A"});
    EXPECT_EQ(ok({"rows", "PlayList", "mylist:A"}), rowsText({"r8", "r2", "r4", "r6", "r5"}));

    // The first row can't go up, and the last of the five rows, index 4, can't go down.
    refused({"up-row", "PlayList", "A", "0"});
    refused({"down-row", "PlayList", "A", "4"});
    EXPECT_EQ(ok({"up-row", "PlayList", "A", "4"}), rowsText({"r8", "r2", "r4", "r5", "r6"}));
    EXPECT_EQ(ok({"down-row", "PlayList", "A", "0"}), rowsText({"r2", "r8", "r4", "r5", "r6"}));
    EXPECT_EQ(ok({"rows", "PlayList", "mylist:A"}), rowsText({"r2", "r8", "r4", "r5", "r6"}));
    // The album the rows came from is untouched.
    EXPECT_EQ(ok({"rows", "PlayList", "album:Ten"}),
              rowsText({"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7", "r8", "r9"}));
}

TEST_F(PlayListToolCommand, ColumnsFieldIndexesUpdatersAndMarks) {
    EXPECT_EQ(ok({"columns", "OnAirContents"}), "title\ttitle\t150\npath\tpath\t100\n"
                                                "author\tauthor\t100\n");
    const std::string linkMovie = ok({"columns", "LinkMovie"});
    EXPECT_EQ(std::count(linkMovie.begin(), linkMovie.end(), '\n'), 6);
    // The first two fields of a column may differ, so mixing them up would show here, unlike with
    // the columns of OnAirContents.
    EXPECT_NE(linkMovie.find("resizeHeight\tresizeY\t60\n"), std::string::npos);
    refused({"columns", "playlist"});

    EXPECT_EQ(ok({"field-indexes", "PlayList"}), "3 19\n");
    EXPECT_EQ(ok({"field-indexes", "LinkMovie"}), "3\n");
    // A known type without such fields succeeds with an empty line, while the unknown type below
    // is refused.
    EXPECT_EQ(ok({"field-indexes", "RepeatEffect"}), "\n");
    refused({"field-indexes", "Unknown"});

    EXPECT_EQ(ok({"updater", "LinkMovie"}), "impl 96 72\n");
    EXPECT_EQ(ok({"updater", "RepeatEffect"}), "null\n");
    // Unlike field-indexes, this command answers an unknown type with a word of its own and exit
    // 0. "null" belongs to a known type.
    EXPECT_EQ(ok({"updater", "Unknown"}), "none\n");

    // The arguments are a total and a step. A total of exactly two steps gives two marks. With a
    // remainder the last mark is the total plus one step: 73400320 + 33554432 = 106954752. A total
    // below one step gives just that mark, and a total of 0 gives none.
    EXPECT_EQ(ok({"progress-marks", "67108864", "33554432"}), "33554432 67108864\n");
    EXPECT_EQ(ok({"progress-marks", "73400320", "33554432"}), "33554432 67108864 106954752\n");
    EXPECT_EQ(ok({"progress-marks", "1000", "33554432"}), "33555432\n");
    EXPECT_EQ(ok({"progress-marks", "0", "33554432"}), "\n");
    // A step of 0 is a usage error, so this goes through tool() and not refused(), which expects
    // exit 1.
    EXPECT_EQ(tool({"progress-marks", "10", "0"}).status, 2);
}

TEST_F(PlayListToolCommand, UsageErrorsExitTwo) {
    // In turn: an unknown command, a missing list type, a position that is no number, a row source
    // without its mylist: or album: prefix, and an insert that names no source rows.
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {"frobnicate"},
             {"list"},
             {"move-book", "PlayList", "x", "1"},
             {"rows", "PlayList", "Favourites"},
             {"insert-rows", "PlayList", "Favourites", "0", "album:Opening"},
         })
        EXPECT_EQ(tool(arguments).status, 2) << arguments[0];
    // Started without tool(), which would pass the existing data folder. The error file goes into
    // data() because m_err is private to the fixture.
    Outcome missing = runWithErrors(
        {Bin + "/playlisttool", "--data", (data() / "nowhere").string(), "list", "PlayList"},
        data() / "err.txt");
    EXPECT_EQ(missing.status, 1);
    // An unknown list type is the library's E_POINTER, said with its code.
    Outcome unknown = tool({"list", "Unknown"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(complaints(unknown.err).find("0x80004003"), std::string::npos) << unknown.err;
}

// Adds a temporary folder for the tool, named by TMPDIR, and beside it a folder that the tool must
// leave alone.
class PlayListToolRemoveFolder : public PlayListToolCommand {
  protected:
    void SetUp() override {
        PlayListToolCommand::SetUp();
        // TMPDIR names this folder from construction on, but the folder itself is only made here.
        fs::create_directories(temp());
    }
    fs::path temp() const { return m_temp.path() / "tmp"; }
    fs::path outside() const { return m_temp.path() / "outside"; }

  private:
    // Declared before m_tmpdir, whose initializer needs its path.
    TempFolder m_temp;
    ScopedEnv m_tmpdir{"TMPDIR", (m_temp.path() / "tmp").c_str()};
};

const char *const NotTemporary = "はテンポラリではありません。";

TEST_F(PlayListToolRemoveFolder, OnlyTheToolsOwnTemporaryTreesGo) {
    kiv::test::writeFile(outside() / "keep.txt", "keep");
    kiv::test::writeFile(outside() / "sub/keep.txt", "keep");
    const fs::path qel = temp() / "QelA1B2";
    kiv::test::writeFile(qel / "one.txt", "1");
    kiv::test::writeFile(qel / "sub/deeper/two.txt", "2");
    // Both links lead out of the tree. Removal must delete the links themselves; following them
    // would take the keep files, which are read again afterwards.
    fs::create_directory_symlink(outside(), qel / "sub/linked-folder");
    fs::create_symlink(outside() / "keep.txt", qel / "linked-file");

    const Outcome removed = tool({"remove-folder", qel.string()});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // symlink_status looks at the path itself, so even a dangling link left there would count as
    // still existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(qel)));
    EXPECT_EQ(kiv::test::readFile(outside() / "keep.txt"), "keep");
    EXPECT_EQ(kiv::test::readFile(outside() / "sub/keep.txt"), "keep");

    const fs::path notQel = temp() / "other";
    fs::create_directories(notQel);
    // The name and place fit a removable tree, but it is a link to a folder elsewhere, so it must
    // be refused.
    const fs::path link = temp() / "QelLink";
    fs::create_directory_symlink(outside(), link);
    // Qel2 has a fitting name but lies one level too deep. Creating it also creates Qel1, which
    // the last path in the loop needs in order to resolve.
    const fs::path nested = temp() / "Qel1" / "Qel2";
    fs::create_directories(nested);
    // The last path passes through a Qel folder in its text but leads to "other", so looking at
    // the spelling alone would not be enough to refuse it.
    for (const fs::path &path : {outside(), link, notQel, nested, temp() / "Qel1/../other"}) {
        const Outcome refused = tool({"remove-folder", path.string()});
        EXPECT_EQ(refused.status, 1) << path;
        // The message repeats the path exactly as it was given, with ".." unresolved. It appears
        // without --verbose.
        EXPECT_NE(refused.err.find("log 4 CPlayListToolImpl::removeFolder(): 削除対象フォルダ" +
                                   path.string() + " " + NotTemporary),
                  std::string::npos)
            << refused.err;
        EXPECT_TRUE(fs::exists(path)) << path;
    }
    EXPECT_EQ(kiv::test::readFile(outside() / "sub/keep.txt"), "keep");

    // These two reasons are trace records: only --verbose shows them.
    const Outcome empty = tool({"--verbose", "remove-folder", ""});
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.err.find("CPlayListToolImpl::removeFolder(): フォルダ名が空白です"),
              std::string::npos);
    const Outcome gone = tool({"--verbose", "remove-folder", (temp() / "QelGone").string()});
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.err.find("QelGone が見つかりません"), std::string::npos);
}

} // namespace
