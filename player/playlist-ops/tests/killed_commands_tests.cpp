// The library programs killed (SIGKILL, as kill -9 or a power cut ends them)
// at the staged moments of their changes: the next program that opens the
// library finds every book, row and resource file either as before the
// command or as after it, never a mix, a copy under a free title, or a book
// naming a file that is not there.
#include "ImporterTestSupport.h"

#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using kiv::test::ScopedEnv;
using kiv::test::TempFolder;

const std::string Bin = KIV_TEST_BIN_DIR;

// The data folder's files with their bytes, and the books the library
// lists. The import folders a run makes are named after the second it ran
// in: they are compared by what is in them. The temporary file of a save
// the kill cut short is no book; the player sweeps such files at its start.
struct State {
    std::map<std::string, std::string> files;
    std::string books;
    bool operator==(const State &) const = default;
};

bool isSaveLeftover(const std::string &name) {
    return name.starts_with(".kivsave-") || name.starts_with(".kivtmp") ||
           (name.starts_with(".thumbnail-") && name.ends_with(".tmp"));
}

std::string undated(const std::string &text) {
    static const std::regex dated("_Import/[0-9]{14}");
    return std::regex_replace(text, dated, "_Import/*");
}

class KilledCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string out;
        ASSERT_EQ(kiv::test::runProgram({Bin + "/firstrun"}, &out), 0) << out;
        // The first library build draws the thumbnails; later ones find them.
        books();
        ASSERT_EQ(run("playlistarchive", {"archive", archive().string(), "album:PlayList:Closing",
                                          "mylist:PlayList:Favourites", "album:LinkMovie:Shapes"}),
                  0);
        ASSERT_EQ(run("bookexport", {"--type", "PlayList", "--title", "Closing", book().string()}),
                  0);
        for (const char *name : {"clip.swf", "wide.swf"})
            kiv::test::writeFile(m_work.path() / name, importertest::swfMovie(20, 10));
        copyFolder(data(), pristine());
    }

    fs::path data() const { return m_home.path() / "KIV/Lumora"; }
    fs::path pristine() const { return m_work.path() / "pristine"; }
    fs::path archive() const { return m_work.path() / "samples.qar"; }
    fs::path book() const { return m_work.path() / "Closing.fpl"; }
    fs::path written() const { return m_work.path() / "written.qar"; }
    fs::path movie(const char *name) const { return m_work.path() / name; }

    // The data folder as it was before any command.
    void reset() {
        fs::remove_all(data());
        fs::remove(written());
        copyFolder(pristine(), data());
    }
    // With the files' times, so that the thumbnails stay newer than their
    // movies and are not drawn again.
    static void copyFolder(const fs::path &from, const fs::path &to) {
        std::string out;
        ASSERT_EQ(kiv::test::runProgram({"/bin/cp", "-a", from.string(), to.string()}, &out), 0);
    }

    // The exit status; -1 when the program was killed.
    int run(const std::string &program, std::vector<std::string> arguments,
            const std::string &crashAt = {}) {
        arguments.insert(arguments.begin(), {Bin + "/" + program, "--data", data().string()});
        std::optional<ScopedEnv> crash;
        if (!crashAt.empty())
            crash.emplace("KIV_CRASH_AT", crashAt.c_str());
        std::string out;
        return kiv::test::runProgram(arguments, &out, {}, (m_work.path() / "stderr.txt").string());
    }
    std::string books() {
        std::string out;
        EXPECT_EQ(kiv::test::runProgram(
                      {Bin + "/playlistarchive", "--data", data().string(), "books"}, &out),
                  0);
        return out;
    }
    // What the next program that opens the library finds.
    State state() {
        State now;
        now.books = books();
        for (const auto &entry : fs::recursive_directory_iterator(data()))
            if (entry.is_regular_file() && !isSaveLeftover(entry.path().filename().string()))
                now.files[undated(fs::relative(entry.path(), data()).string())] =
                    undated(kiv::test::readFile(entry.path()));
        return now;
    }

    // Every resource a book names in an import folder is there.
    static std::string missingResource(const State &state) {
        static const std::regex named("<value>(_Import/[^<]+)</value>");
        for (const auto &[path, bytes] : state.files) {
            const std::string folder =
                path.starts_with("LinkMovies/") || path.starts_with("MyLists/LinkMovie/")
                    ? "LinkMovies/"
                : path.starts_with("Movies/") || path.starts_with("MyLists/PlayList/") ? "Movies/"
                                                                                       : "";
            if (folder.empty())
                continue;
            for (std::sregex_iterator it(bytes.begin(), bytes.end(), named), end; it != end; ++it)
                if (!state.files.contains(folder + (*it)[1].str()))
                    return path + " names " + (*it)[1].str();
        }
        return {};
    }

    // The first file in which `found` differs from `expected`, for the log.
    static std::string firstDifference(const State &found, const State &expected) {
        if (found.books != expected.books)
            return "the books:\n" + found.books;
        for (const auto &[path, bytes] : found.files)
            if (!expected.files.contains(path) || expected.files.at(path) != bytes)
                return path;
        for (const auto &[path, bytes] : expected.files)
            if (!found.files.contains(path))
                return path + " is missing";
        return {};
    }

  private:
    TempFolder m_home;
    TempFolder m_work;
    TempFolder m_temporary;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", m_home.path().c_str()};
    ScopedEnv m_tmpdir{"TMPDIR", m_temporary.path().c_str()};
    ScopedEnv m_renderer{"KIV_FLASH_RENDERER", "fake"};
};

TEST_F(KilledCommands, EveryBookIsAsBeforeOrAsAfter) {
    struct Command {
        std::string program;
        std::vector<std::string> arguments;
        // The staged moments: "<command>.<moment>", "#N" for the N-th pass.
        std::vector<std::string> points;
    };
    const std::vector<Command> commands = {
        {"playlistarchive",
         {"archive", "--op", "1", written().string(), "album:PlayList:Closing",
          "mylist:PlayList:Favourites"},
         {"archive.begun", "archive.aside#1", "archive.aside#2", "archive.committed",
          "archive.deleting#1"}},
        {"playlistarchive",
         {"restore", "--method", "overwrite", archive().string()},
         {"restore.begun", "restore.made#3", "restore.aside#1", "restore.aside#2", "restore.kept#1",
          "restore.committed", "restore.deleting#2"}},
        {"playlistarchive",
         {"restore", "--method", "newtitle", archive().string()},
         {"restore.made#2", "restore.committed"}},
        {"bookimport",
         {"--type", "PlayList", book().string()},
         {"bookimport.made#2", "bookimport.committed"}},
        {"playlistimport",
         {"--type", "LinkMovie", "--mylist", "Set A", "--now", "20240102030405",
          movie("clip.swf").string(), movie("wide.swf").string()},
         {"playlistimport.made#2", "playlistimport.kept#1", "playlistimport.committed"}},
        {"booktoalbum",
         {"--type", "PlayList", "--title", "Favourites", "--album", "Picks"},
         {"booktoalbum.made#1", "booktoalbum.committed"}},
    };
    reset();
    const State before = state();
    ASSERT_EQ(missingResource(before), "");
    for (const Command &command : commands) {
        const std::string name = command.program + " " + command.arguments[0];
        reset();
        ASSERT_EQ(run(command.program, command.arguments), 0) << name;
        const State after = state();
        ASSERT_NE(after, before) << name;
        ASSERT_EQ(missingResource(after), "") << name;
        for (const std::string &point : command.points) {
            SCOPED_TRACE(name + " killed at " + point);
            reset();
            EXPECT_EQ(run(command.program, command.arguments, point), -1) << "not reached";
            const State found = state();
            EXPECT_TRUE(found == before || found == after)
                << "against before: " << firstDifference(found, before)
                << "\nagainst after: " << firstDifference(found, after);
            EXPECT_EQ(missingResource(found), "");
            EXPECT_FALSE(fs::exists(data() / ".kivjournal"));
            EXPECT_FALSE(fs::exists(data() / ".kivaside"));
            // Books deleted only into an archive that is whole.
            if (found == after && command.arguments[0] == "archive") {
                std::string said;
                EXPECT_EQ(kiv::test::runProgram({Bin + "/kivarc", "t", written().string()}, &said),
                          0)
                    << said;
            }
        }
    }
}

} // namespace
