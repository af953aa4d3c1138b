// One writer per data folder, tried as users meet it: the library programs
// run beside the built player (or beside each other) on one data folder.
// Those that would change the library refuse and change nothing; those that
// only read answer; a killed holder stops no one; and a player that changed
// nothing leaves the library's files as they were.
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv::test::ChildProcess;

// What a program run to its end did.
struct Outcome {
    // Stays -1 until the program has ended, so an Outcome that was never filled in matches neither
    // the 0 nor the 1 the tests expect.
    int status = -1;
    std::string out;
    std::vector<std::string> errors; // the lines of standard error
};

// Rebuilds one text from the lines for a failure message; an empty list gives an empty text.
std::string joined(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines)
        text += line + '\n';
    return text;
}

// Every regular file below the folder with its bytes and modification time.
struct FileState {
    std::string bytes;
    fs::file_time_type written;
    // Compares bytes and time together, so a file rewritten with the same bytes still counts as
    // changed.
    bool operator==(const FileState &) const = default;
};
// The keys are paths relative to the folder, such as Settings/PlayListSet/PlayList.xml, so two
// snapshots compare by name whatever order the directory is walked in. Folders themselves are not
// recorded, and a folder that does not exist makes the iterator throw.
std::map<std::string, FileState> filesOf(const fs::path &folder) {
    std::map<std::string, FileState> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), folder).string()] = {kiv::test::readFile(entry.path()),
                                                                  entry.last_write_time()};
    return files;
}
// Leaves the times out: two results differ when a file came, went or holds other bytes, but not
// when it was rewritten with the same ones.
std::map<std::string, std::string> contentsOf(const fs::path &folder) {
    std::map<std::string, std::string> contents;
    for (const auto &[path, state] : filesOf(folder))
        contents[path] = state.bytes;
    return contents;
}

// GoogleTest builds a new fixture for each test, so the app copy, data folder, runtime folder and
// error files below m_root are not shared between tests.
class PlayerWriter : public ::testing::Test {
  protected:
    // Only the player runs from this copy; start() takes the library programs straight from
    // KIV_TEST_BIN_DIR.
    void SetUp() override {
        m_app = m_root.path() / "app";
        kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), m_app);
    }

    // The programs that take --data are given this full path, while environment() hands over only
    // the "data" folder above it. Both must lead to the same place, or the programs would not
    // compete for one folder.
    fs::path dataFolder() const { return m_root.path() / "data" / "KIV" / "Lumora"; }
    // Given to the player and the library programs alike. A program run without --data, such as
    // mylistctl, has only this to find the data folder by.
    std::vector<std::string> environment() const {
        return kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "run");
    }

    std::unique_ptr<ChildProcess> startPlayer() {
        auto player = std::make_unique<ChildProcess>(m_app / "bin" / "LumoraPlayer2",
                                                     std::vector<std::string>{}, environment(),
                                                     m_root.path() / "player-stderr.txt");
        // Reading the line with the ports waits until the player has got that far, so callers can
        // rely on a running player. This is an EXPECT because an ASSERT cannot be used in a
        // function that returns a value; the player is returned even when the check fails.
        EXPECT_GT(kiv::test::playerPorts(player->readLine()).vj, 0)
            << kiv::test::readFile(m_root.path() / "player-stderr.txt");
        return player;
    }
    // A first start and end, which seeds the data folder.
    void seed() {
        // The player has to be gone again before the test goes on, or it would still hold the
        // folder. An ASSERT that fails here leaves seed() only, not the test that called it.
        auto player = startPlayer();
        ASSERT_EQ(player->terminate(SIGTERM), 0);
    }

    // Returns without waiting for the program, which lets a test keep one as a holder or start
    // several at once. The caller picks the error file and must give programs that run together
    // different ones.
    std::unique_ptr<ChildProcess> start(const std::string &program,
                                        const std::vector<std::string> &arguments,
                                        const fs::path &errorFile, const fs::path &input = {}) {
        return std::make_unique<ChildProcess>(fs::path(KIV_TEST_BIN_DIR) / program, arguments,
                                              environment(), errorFile, input);
    }
    Outcome run(const std::string &program, const std::vector<std::string> &arguments,
                const fs::path &input = {}) {
        // The counter goes up before use, so the runs of one test write to stderr-1, stderr-2 and
        // so on, and none reads the errors of another.
        const fs::path errorFile = m_root.path() / ("stderr-" + std::to_string(++m_runs));
        auto child = start(program, arguments, errorFile, input);
        Outcome outcome;
        outcome.status = child->waitExit();
        // The program has already ended, so nothing more can arrive and a wait of 0 ms is enough.
        // An empty string ends the loop, which means output is collected up to its first blank
        // line.
        for (std::string line; !(line = child->readLine(std::chrono::milliseconds(0))).empty();)
            outcome.out += line + '\n';
        outcome.errors = kiv::test::linesOf(kiv::test::readFile(errorFile));
        return outcome;
    }
    // The tags of a list type's books on a shelf, as the read-only listing
    // tells them.
    std::vector<std::string> books(const std::string &type, const std::string &shelf) {
        const Outcome listed = run("playlisttool", {"--data", dataFolder(), "list", type, shelf});
        EXPECT_EQ(listed.status, 0);
        std::vector<std::string> tags;
        for (const std::string &line : kiv::test::linesOf(listed.out)) {
            // The tag is the second field between tabs. For "0", tab, "Shapes", tab, "3" the tabs
            // are at 1 and 8, so substr(2, 6) gives "Shapes". Without a second tab the length
            // wraps to a huge number and the rest of the line is taken.
            const std::size_t first = line.find('\t');
            const std::size_t second = line.find('\t', first + 1);
            tags.push_back(line.substr(first + 1, second - first - 1));
        }
        return tags;
    }
    // Returns the path so that a test can put the new file straight into an argument list. It lies
    // beside the data folder, not in it, so snapshots do not see it.
    fs::path file(const std::string &name, const std::string &contents) {
        kiv::test::writeFile(m_root.path() / name, contents);
        return m_root.path() / name;
    }

    kiv::test::TempFolder m_root;
    fs::path m_app;
    int m_runs = 0;
};

// The readers run before the writers for a reason: they produce the archive and the exported book
// that the restore and bookimport entries are given later.
TEST_F(PlayerWriter, BesideThePlayerEveryWriterRefusesNamingItAndTheReadersAnswer) {
    seed();
    const std::string data = dataFolder().string();
    const std::vector<std::string> myLists = books("PlayList", "playlist");
    const std::vector<std::string> albums = books("PlayList", "title");
    // Both lists are read by index 0 below, which needs at least one entry in each.
    ASSERT_FALSE(myLists.empty());
    ASSERT_FALSE(albums.empty());
    const std::string myList = myLists[0];
    const std::string album = albums[0];
    // Both results go outside the data folder; inside it they would show up as a change and fail
    // the comparison with the snapshot.
    const fs::path archive = m_root.path() / "saved.qar";
    const fs::path exported = m_root.path() / "exported.fpl";

    auto player = startPlayer();
    const std::string refusal = "LumoraPlayer2 (pid " + std::to_string(player->pid()) +
                                ") is using this data folder; close it or make the change in its "
                                "My List window";
    // Taken after the player has reported its ports, so what its start wrote before that is part
    // of the snapshot and is not blamed on a program run later.
    const auto before = contentsOf(dataFolder());

    struct Reader {
        const char *program;
        std::vector<std::string> arguments;
    };
    // The same archive command stands on both sides: with --op 0 it is a reader here, with --op 1
    // it is among the writers below.
    const Reader readers[] = {
        {"playlisttool", {"--data", data, "list", "PlayList"}},
        {"playlisttool", {"--data", data, "rows", "PlayList", "mylist:" + myList}},
        {"playlisttool", {"--data", data, "columns", "PlayList"}},
        {"playlistarchive", {"--data", data, "books"}},
        {"playlistarchive",
         {"--data", data, "archive", "--op", "0", archive, "mylist:PlayList:" + myList}},
        {"bookexport", {"--data", data, "--type", "PlayList", "--title", album, exported}},
    };
    for (const Reader &reader : readers) {
        SCOPED_TRACE(std::string(reader.program) + " " + reader.arguments[2]);
        const Outcome outcome = run(reader.program, reader.arguments);
        EXPECT_EQ(outcome.status, 0) << joined(outcome.errors);
        EXPECT_FALSE(outcome.out.empty());
        // Compared after each program and not once at the end, so the trace names the one that
        // made the change.
        EXPECT_EQ(contentsOf(dataFolder()), before);
    }
    ASSERT_TRUE(fs::exists(archive));

    // The inputs exist, so a writer has no missing file to complain about in place of the holder.
    const fs::path movie = file("clip.swf", "FWS");
    const fs::path script = file("wizard.txt", "next\n");
    const fs::path steps = file("steps.txt", "print mylists\n");
    struct Writer {
        const char *program;
        std::vector<std::string> arguments;
        // An empty prefix means that the program prints the refusal bare.
        const char *prefix; // how the program starts its error lines
        fs::path input;
    };
    // Even harmless-looking work is refused here: "books --take" and a mylistctl step that only
    // prints. What counts is that the program wants to hold the folder.
    const Writer writers[] = {
        {"playlisttool",
         {"--data", data, "insert-rows", "PlayList", myList, "0", "album:" + album, "0"},
         "playlisttool: ",
         {}},
        {"playlisttool",
         {"--data", data, "remove-mylist", "PlayList", myList},
         "playlisttool: ",
         {}},
        {"playlisttool", {"--data", data, "move-book", "PlayList", "0", "1"}, "playlisttool: ", {}},
        {"playlistarchive",
         {"--data", data, "archive", "--op", "1", m_root.path() / "moved.qar",
          "mylist:PlayList:" + myList},
         "",
         {}},
        {"playlistarchive", {"--data", data, "restore", "--method", "overwrite", archive}, "", {}},
        {"playlistarchive", {"--data", data, "books", "--take"}, "", {}},
        {"playlistimport",
         {"--data", data, "--type", "LinkMovie", "--mylist", "New", movie},
         "playlistimport: ",
         {}},
        {"bookimport", {"--data", data, "--type", "PlayList", exported}, "", {}},
        {"booktoalbum", {"--data", data, "--type", "PlayList", "--title", myList}, "", {}},
        {"wizardscript", {"archive", "--data", data, "--run", script}, "wizardscript: ", {}},
        {"mylistctl", {}, "mylistctl: ", steps},
    };
    for (const Writer &writer : writers) {
        // mylistctl has no arguments, so the third one is read only when it is there.
        SCOPED_TRACE(std::string(writer.program) + " " +
                     (writer.arguments.size() > 2 ? writer.arguments[2] : ""));
        const Outcome outcome = run(writer.program, writer.arguments, writer.input);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        // The whole error output must be this one line. For playlisttool and a player with pid
        // 4711 it starts "playlisttool: LumoraPlayer2 (pid 4711) is using this data folder".
        EXPECT_EQ(outcome.errors, std::vector<std::string>{writer.prefix + refusal});
        EXPECT_EQ(contentsOf(dataFolder()), before);
    }
    EXPECT_EQ(player->terminate(SIGTERM), 0);
}

// A second player of another session (its own runtime folder, so the
// single-instance check lets it pass) on the same data folder.
TEST_F(PlayerWriter, ASecondPlayerOnTheDataFolderIsRefusedAndChangesNothing) {
    seed();
    auto first = startPlayer();
    const auto before = contentsOf(dataFolder());
    const fs::path errorFile = m_root.path() / "second-stderr.txt";
    ChildProcess second(
        m_app / "bin" / "LumoraPlayer2", {},
        kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "second-run"),
        errorFile);
    EXPECT_EQ(second.waitExit(), 1);
    // The order matters: first who holds the folder, then the step at which the start ended.
    EXPECT_EQ(kiv::test::linesOf(kiv::test::readFile(errorFile)),
              (std::vector<std::string>{
                  "LumoraPlayer2: LumoraPlayer2 (pid " + std::to_string(first->pid()) +
                      ") is using this data folder; close it or make the change in its My List "
                      "window",
                  "LumoraPlayer2: the start failed at: data folder in use"}));
    EXPECT_EQ(contentsOf(dataFolder()), before);
    EXPECT_EQ(first->terminate(SIGTERM), 0);
}

TEST_F(PlayerWriter, AHolderKilledWithSigkillStopsNoOneAndAHolderIsNamed) {
    seed();
    const std::string data = dataFolder().string();
    // mylistctl holds the folder while it waits for its next step.
    const fs::path steps = m_root.path() / "steps";
    ASSERT_EQ(::mkfifo(steps.c_str(), 0600), 0);
    // Opening a FIFO for writing alone would wait for a reader. Opened for both, it returns at
    // once on Linux and keeps a writing end open, so mylistctl waits for more instead of seeing
    // the end of its input. O_CLOEXEC keeps the descriptor out of the programs started later.
    const int feed = ::open(steps.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(feed, 0);
    auto holder = start("mylistctl", {}, m_root.path() / "holder-stderr", steps);
    const std::string step = "print mylists\n";
    ASSERT_EQ(::write(feed, step.data(), step.size()), ssize_t(step.size()));
    // The answer to the step proves that mylistctl has the folder by now; without this wait
    // playlisttool could get there first.
    ASSERT_FALSE(holder->readLine().empty());

    const Outcome refused = run("playlisttool", {"--data", data, "add-mylist", "PlayList", "Mine"});
    EXPECT_EQ(refused.status, 1);
    // For a holder other than the player the advice is to try again, as there is no My List window
    // to use.
    EXPECT_EQ(refused.errors, std::vector<std::string>{
                                  "playlisttool: mylistctl (pid " + std::to_string(holder->pid()) +
                                  ") is using this data folder; try again when it has ended"});

    ::kill(holder->pid(), SIGKILL);
    // A child ended by a signal gives -1. Waiting for it also makes sure that it is gone before
    // the next program tries the folder.
    EXPECT_EQ(holder->waitExit(), -1);
    ::close(feed);
    // The very command that was refused above now succeeds, so the killed holder left nothing
    // behind that blocks.
    const Outcome added = run("playlisttool", {"--data", data, "add-mylist", "PlayList", "Mine"});
    EXPECT_EQ(added.status, 0) << joined(added.errors);
    const std::vector<std::string> myLists = books("PlayList", "playlist");
    EXPECT_NE(std::find(myLists.begin(), myLists.end(), "Mine"), myLists.end());
}

TEST_F(PlayerWriter, ProgramsStartedTogetherNeverBothWrite) {
    seed();
    const std::string data = dataFolder().string();
    const std::vector<std::string> titles = {"One", "Two", "Three", "Four"};
    std::vector<std::unique_ptr<ChildProcess>> children;
    // All four are started before the first is waited for, so that their runs can overlap.
    for (const std::string &title : titles)
        children.push_back(start("playlisttool", {"--data", data, "add-mylist", "PlayList", title},
                                 m_root.path() / ("stderr-" + title)));
    std::vector<std::string> added;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        SCOPED_TRACE(titles[i]);
        const int status = children[i]->waitExit();
        const std::vector<std::string> errors =
            kiv::test::linesOf(kiv::test::readFile(m_root.path() / ("stderr-" + titles[i])));
        // More than one may succeed, since a program can start its work after another has
        // finished; the test fixes no number of winners.
        if (status == 0) {
            added.push_back(titles[i]);
            continue;
        }
        EXPECT_EQ(status, 1);
        ASSERT_EQ(errors.size(), 1u);
        // A refused program names the holder with its pid or speaks only of another program;
        // either wording passes, but the advice after it must be the same.
        EXPECT_TRUE(errors[0].starts_with("playlisttool: playlisttool (pid ") ||
                    errors[0].starts_with("playlisttool: Another program"))
            << errors[0];
        EXPECT_NE(errors[0].find(" is using this data folder; try again when it has ended"),
                  std::string::npos)
            << errors[0];
    }
    // Every program that said it added its my list did: none saved over
    // another's edit.
    std::vector<std::string> myLists = books("PlayList", "playlist");
    std::vector<std::string> found;
    for (const std::string &title : titles)
        if (std::find(myLists.begin(), myLists.end(), title) != myLists.end())
            found.push_back(title);
    // Both lists follow the order of titles, so they compare directly: if One and Three succeeded,
    // both are {One, Three}. This also catches a program that was refused and yet added its list.
    EXPECT_EQ(found, added);
    // Without this, four refusals would pass, as two empty lists are equal.
    EXPECT_FALSE(added.empty());
}

TEST_F(PlayerWriter, APlayerThatChangedNothingLeavesTheLibraryFilesAsTheyWere) {
    seed();
    // Uses filesOf and not contentsOf because the times matter here: saving a file again unchanged
    // must fail the test.
    const auto library = [this] {
        std::map<std::string, FileState> files = filesOf(dataFolder());
        // The player keeps its options at every end.
        files.erase("Settings/Server/Option.xml");
        return files;
    };
    const auto before = library();
    // Makes sure that the snapshot really holds the library, since comparing two empty ones would
    // prove nothing.
    ASSERT_NE(before.count("Settings/PlayListSet/PlayList.xml"), 0u);
    auto player = startPlayer();
    EXPECT_EQ(player->terminate(SIGTERM), 0);
    const auto after = library();
    for (const auto &[path, state] : before) {
        SCOPED_TRACE(path);
        // Must come before at(), which throws for a path that is not there.
        ASSERT_NE(after.count(path), 0u);
        EXPECT_TRUE(after.at(path) == state);
    }
    // Each old path was found above, so an equal count means that no new file was added.
    EXPECT_EQ(after.size(), before.size());
}

} // namespace
