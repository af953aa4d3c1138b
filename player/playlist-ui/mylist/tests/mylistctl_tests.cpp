// The mylistctl program as its users run it: a script on its standard input
// over a new data folder in the player's environment, its output, its exit
// status and the my lists it leaves saved.
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/player.h"
#include "kivtest/process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the mylistctl program as a child process, feeds it a script and compares its output, exit
// status and saved files with what the script should produce. The suite shares one application
// folder, built once before the first test, while each test has its own folder for the script, the
// error text and the player's data. Runs within one test use the same data folder, so a later run
// starts from what an earlier one saved. Several tests rely on this by starting with an empty
// script, which only prepares and saves the data.
class MyListCtl : public ::testing::Test {
  protected:
    // One application folder for the suite: the program beside the player's
    // settings and First Run tree, whose profile names new my lists "Set".
    static void SetUpTestSuite() {
        s_root = std::make_unique<kiv::test::TempFolder>();
        // The parent of the test binaries' folder supplies the program, the settings and the First
        // Run tree. They go into a folder of the suite's own because the profile there is changed
        // below.
        const fs::path installed = fs::path(KIV_TEST_BIN_DIR).parent_path();
        const fs::path app = s_root->path() / "app";
        fs::create_directories(app / "bin");
        for (const char *folder : {"Settings", "First Run"})
            fs::copy(installed / folder, app / folder, fs::copy_options::recursive);
        std::error_code linked;
        // A hard link avoids copying the program but cannot cross file systems. The error code
        // keeps a failure from throwing, and a plain copy is made instead.
        fs::create_hard_link(installed / "bin" / "mylistctl", app / "bin" / "mylistctl", linked);
        if (linked)
            fs::copy_file(installed / "bin" / "mylistctl", app / "bin" / "mylistctl");
        kiv::test::addToFirstRunProfile(app, "<PLAYLIST_NEW_TITLE>Set</PLAYLIST_NEW_TITLE>");
    }
    static void TearDownTestSuite() { s_root.reset(); }

    struct Run {
        // Stays -1 until the program has ended, so an unfinished run cannot pass for status 0.
        int status = -1;
        std::string output;
        std::string errors;
    };
    // Writes the script to a file that becomes the program's standard input, collects standard
    // output through the child object and reads standard error from a file once the program has
    // ended. The extra environment entries follow the player's own.
    Run run(const std::string &script, const std::vector<std::string> &moreEnvironment = {}) {
        const fs::path input = folder.path() / "script";
        kiv::test::writeFile(input, script);
        const fs::path errorFile = folder.path() / "errors";
        std::vector<std::string> environment =
            kiv::test::playerEnvironment(folder.path() / "data", folder.path() / "run");
        environment.insert(environment.end(), moreEnvironment.begin(), moreEnvironment.end());
        kiv::test::ChildProcess program(s_root->path() / "app" / "bin" / "mylistctl", {},
                                        environment, errorFile, input);
        Run result;
        // An empty line ends the reading, so the output must not contain one. Printed items keep
        // this rule even with an empty title, because each starts with "* " or two spaces.
        for (std::string line = program.readLine(); !line.empty(); line = program.readLine())
            result.output += line + "\n";
        // Waiting comes after the output is drained, so the program cannot block on a full pipe,
        // and the error file is read only when nothing more will be written to it.
        result.status = program.waitExit();
        result.errors = kiv::test::readFile(errorFile);
        return result;
    }
    fs::path myLists() const {
        return folder.path() / "data" / "KIV" / "Lumora" / "MyLists" / "PlayList";
    }

    // The test framework builds a new fixture for each test, so no test sees another's data.
    kiv::test::TempFolder folder;
    static std::unique_ptr<kiv::test::TempFolder> s_root;
};

std::unique_ptr<kiv::test::TempFolder> MyListCtl::s_root;

TEST_F(MyListCtl, AScriptEditsTheMyListsAndTheEndSavesThem) {
    // Answers are queued, so each "answer" stands before the step that prompts. The first ok is
    // for the chooser that command 32777 opens, the second for the message that refuses the name
    // "Set". The label edit is still running after that refusal, which lets the next line enter
    // "Set 1".
    const Run result = run("print albums\n"
                           "select albums 2\n"
                           "print albumrows\n"
                           "command 32775\n"
                           "select albumrows 2 0\n"
                           "answer ok\n"
                           "command 32777\n"
                           "print mylistrows\n"
                           "select mylists 0\n"
                           "command 32780\n"
                           "answer ok\n"
                           "edit Set\n"
                           "edit Set 1\n"
                           "print mylists\n"
                           "select albumrows 1\n"
                           "drag albumrows to mylists 0\n"
                           "print mylistrows\n"
                           "update\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    // The first six lines are three albums and the three rows of album 2. Rows 2 and 0, Rain and
    // Intro, are then appended to Favourites, which already held the same two, and come out
    // selected. Row 1, Loop, is dragged onto item 0, by then "Set 1", and is its only row.
    EXPECT_EQ(result.output, "* Closing\n"
                             "  Opening\n"
                             "  Opening\n"
                             "  Intro\n"
                             "  Loop\n"
                             "  Rain\n"
                             "disabled 32775\n"
                             "chooser: new=Set chosen=Favourites choice=0\n"
                             "  Rain\n"
                             "  Intro\n"
                             "* Rain\n"
                             "* Intro\n"
                             "message: 既に同名の項目が存在しています。別名を指定してください。\n"
                             "* Set 1\n"
                             "  Favourites\n"
                             "* Loop\n");
    const std::string saved = kiv::test::readFile(myLists() / "Set 1.fpl");
    // The second search starts one character after the first hit, so it finds nothing only if the
    // dragged row was saved exactly once.
    const std::size_t loop = saved.find("<value>Loop</value>");
    EXPECT_NE(loop, std::string::npos) << saved;
    EXPECT_EQ(saved.find("<value>Loop</value>", loop + 1), std::string::npos) << saved;
    const std::string favourites = kiv::test::readFile(myLists() / "Favourites.fpl");
    EXPECT_NE(favourites.find("Rain</value></param>"), std::string::npos);
}

// The backup commands' file dialogs are printed and answered by the script.
// The end saves the updated my lists and the playlist set naming them as one
// change: killed at any moment of it, the run leaves for the next one the
// files as they were before it or as they are after it.
TEST_F(MyListCtl, AKilledEndLeavesTheMyListsAsBeforeOrAsAfter) {
    // These edits change Favourites and create "Set 1", so the save at the end spans several files
    // and a kill can fall between them.
    const std::string script = "select albums 2\n"
                               "select albumrows 2 0\n"
                               "answer ok\n"
                               "command 32777\n"
                               "select mylists 0\n"
                               "command 32780\n"
                               "answer ok\n"
                               "edit Set\n"
                               "edit Set 1\n"
                               "update\n";
    const fs::path data = folder.path() / "data";
    const fs::path pristine = folder.path() / "pristine";
    // The target must not exist yet: cp would otherwise put the copy inside it. That is why reset
    // removes the data folder first.
    const auto copy = [](const fs::path &from, const fs::path &to) {
        std::string out;
        ASSERT_EQ(kiv::test::runProgram({"/bin/cp", "-a", from.string(), to.string()}, &out), 0);
    };
    const auto reset = [&] {
        fs::remove_all(data);
        copy(pristine, data);
    };
    // The my lists and the playlist sets, without the temporary files of
    // saves a kill cut short.
    const auto state = [&] {
        // Keyed by path relative to the library, with the contents as values, so comparing two
        // maps reveals missing, added and changed files alike, whatever order the folders are
        // walked in.
        std::map<std::string, std::string> files;
        const fs::path library = data / "KIV" / "Lumora";
        for (const char *part : {"MyLists", "Settings/PlayListSet"})
            for (const auto &entry : fs::recursive_directory_iterator(library / part))
                if (const std::string name = entry.path().filename().string();
                    entry.is_regular_file() && !name.starts_with(".kivsave-") &&
                    !name.starts_with(".kivtmp"))
                    files[fs::relative(entry.path(), library).string()] =
                        kiv::test::readFile(entry.path());
        return files;
    };

    // An empty script still prepares the data folder and saves at its end, so "before" already
    // includes what a run without edits writes.
    ASSERT_EQ(run("").status, 0);
    copy(data, pristine);
    const auto before = state();
    const Run edited = run(script);
    ASSERT_EQ(edited.status, 0) << edited.errors;
    const auto after = state();
    // If the script changed nothing, the two accepted states would be the same and the comparison
    // in the loop would prove little.
    ASSERT_NE(after, before);
    for (const char *point : {"savesets.begun", "savesets.made#1", "savesets.kept#1",
                              "savesets.kept#2", "savesets.committed"}) {
        SCOPED_TRACE(point);
        reset();
        // Status 0 would mean that the run passed the named point without being killed there.
        EXPECT_NE(run(script, {std::string("KIV_CRASH_AT=") + point}).status, 0) << "not reached";
        // The state is compared only after another start and end over the same data, since that
        // run has to settle what the killed one left. It must also leave no journal behind.
        ASSERT_EQ(run("").status, 0);
        const auto found = state();
        // Whole maps are compared, so a mixture fails, such as a new my list beside the old
        // playlist set.
        EXPECT_TRUE(found == before || found == after);
        EXPECT_FALSE(fs::exists(data / "KIV" / "Lumora" / ".kivjournal"));
    }
}

TEST_F(MyListCtl, AnAlbumIsExportedToTheFileTheScriptNames) {
    const fs::path out = folder.path() / "out";
    fs::create_directories(out);
    const std::string filter =
        "エクスポートファイル(*.fpl;*.xml)|*.fpl;*.xml|fplファイル(*.fpl)|*.fpl|"
        "XMLファイル(*.xml)|*.xml||";
    // One answer per export is enough: the file dialog takes it, while the message about the
    // result is printed without taking any.
    const std::string step =
        "select albums 0\nanswer file " + (out / "Closing.fpl").string() + "\ncommand 32784\n";
    const Run first = run(step + step + "answer cancel\ncommand 32784\n");
    EXPECT_EQ(first.status, 0) << first.errors;
    std::istringstream lines(first.output);
    std::vector<std::string> said;
    for (std::string line; std::getline(lines, line);)
        said.push_back(line);
    // Two exports give a dialog line and a message each, and the cancelled third gives only its
    // dialog line, so 2 + 2 + 1 = 5. The check must stop the test, because fixed positions are
    // read below.
    ASSERT_EQ(said.size(), 5u) << first.output;
    for (std::size_t i : {0u, 2u, 4u}) {
        EXPECT_TRUE(said[i].starts_with("save: ")) << said[i];
        EXPECT_TRUE(said[i].ends_with(".fpl | " + filter)) << said[i];
    }
    EXPECT_EQ(said[1], "message: エクスポートに成功しました");
    // The same export again would replace what the first one wrote.
    EXPECT_EQ(said[3], "message: 内部エラーによりエクスポートに失敗しました");
    EXPECT_TRUE(fs::exists(out / "Closing.fpl"));

    const Run unanswered = run("select albums 0\ncommand 32784\n");
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_NE(unanswered.errors.find("line 2: a prompt had no answer\n"), std::string::npos)
        << unanswered.errors;
}

// The hand-back may rebuild the my lists from the profile's restore file:
// the dialog shows them as they then are, and a selected my list shows its
// own rows.
TEST_F(MyListCtl, AfterUpdateTheListsShowTheLibraryTheHandBackLeft) {
    ASSERT_EQ(run("").status, 0);
    const fs::path data = folder.path() / "data" / "KIV" / "Lumora";
    const fs::path archive = folder.path() / "restore.qar";
    std::string output;
    // The archive is made while Favourites still exists, because the script below deletes that
    // list and only the archive can bring it back.
    ASSERT_EQ(kiv::test::runProgram({(fs::path(KIV_TEST_BIN_DIR) / "playlistarchive").string(),
                                     "--data", data.string(), "archive", "--op", "0",
                                     archive.string(), "mylist:PlayList:Favourites"},
                                    &output),
              0);
    const fs::path profile = data / "Settings" / "Profiles" / "Default.xml";
    std::string text = kiv::test::readFile(profile);
    // The last closing tag, 10 characters long, is replaced by the restore element followed by the
    // same tag, which keeps the element inside the profile.
    text.replace(text.rfind("</Profile>"), 10,
                 "<MOVIE_RESTORE_FILE_PATH>" + archive.string() +
                     "</MOVIE_RESTORE_FILE_PATH></Profile>");
    kiv::test::writeFile(profile, text);

    const Run result = run("select mylists 0\n"
                           "answer ok\n"
                           "command 32786\n"
                           "command 32780\n"
                           "edit Kept\n"
                           "print mylists\n"
                           "update\n"
                           "print mylists\n"
                           "print mylistrows\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    // Kept read no rows, like every my list left: the restore file's
    // Favourites replaced them.
    EXPECT_EQ(result.output, "confirm: Favourites を削除します。\\nよろしいですか？\n"
                             "* Kept\n"
                             "* Favourites\n"
                             "  Rain\n"
                             "  Intro\n");
}

TEST_F(MyListCtl, AStepThatCannotRunEndsWithItsLine) {
    struct Case {
        std::string script;
        std::string output;
        std::string error;
    };
    // The first case shows that output before the bad step is kept and later steps do not run. The
    // second shows that skipped comment and blank lines still count towards the line number. The
    // third shows that an unanswered prompt is printed before the run fails.
    const Case cases[] = {
        {"print mylists\nbogus\nprint mylists\n", "* Favourites\n", "line 2: unknown step bogus"},
        {"# rows\n\nselect mylistrows 5\n", "", "line 3: bad index 5"},
        {"select mylistrows 0\ncommand 32774\n",
         "confirm: Rain を削除します。\\nよろしいですか？\n", "line 2: a prompt had no answer"},
    };
    for (const Case &c : cases) {
        const Run result = run(c.script);
        EXPECT_EQ(result.status, 1) << c.script;
        EXPECT_EQ(result.output, c.output) << c.script;
        // The added line break makes the reason match up to the end of its line, so "bad index 5"
        // would not match "bad index 55".
        EXPECT_NE(result.errors.find(c.error + "\n"), std::string::npos) << result.errors;
    }
}

// The importers' prompts go through the script too: the file dialog of
// "Add" and the message box that refuses a file named with "&".
TEST_F(MyListCtl, TheImportersPromptsAreAnsweredByTheScript) {
    const std::string choose = "type LinkMovie\nselect mylists 0\n";
    const Run cancelled = run(choose + "answer cancel\ncommand 32778\n");
    EXPECT_EQ(cancelled.status, 0) << cancelled.errors;
    EXPECT_TRUE(cancelled.output.starts_with("open:  | ")) << cancelled.output;

    const Run unanswered = run(choose + "command 32778\n");
    EXPECT_EQ(unanswered.status, 1);
    EXPECT_NE(unanswered.errors.find("line 3: a prompt had no answer\n"), std::string::npos)
        << unanswered.errors;

    const fs::path named = folder.path() / "a&b.swf";
    kiv::test::writeFile(named, "FWS");
    // The dropped path is split at blanks, so it must not contain any. The refusal is a message
    // with an answer waiting, not a failed step, and the status stays 0.
    const Run refused = run(choose + "answer ok\ndropfiles " + named.string() + "\n");
    EXPECT_EQ(refused.status, 0) << refused.errors;
    EXPECT_EQ(refused.output,
              "message: インポート元のファイルに記号'&'が含まれたファイルa&b.swf"
              "はインポートできません。\\nファイル名を変更してからインポートしてください。\n");
}

// The run ends as the player ends: the dialog's choices are kept in the
// options for the next start.
TEST_F(MyListCtl, TheDialogsOptionsAreSaved) {
    // No update step is needed, since the options are written when the program ends, and run
    // returns only after that.
    const Run result = run("type LinkMovie\nselect mylists 0\n");
    EXPECT_EQ(result.status, 0) << result.errors;
    const std::string options = kiv::test::readFile(folder.path() / "data" / "KIV" / "Lumora" /
                                                    "Settings" / "Server" / "Option.xml");
    EXPECT_NE(options.find("<PLAYLIST_ACTIVE_TYPE>LinkMovie</PLAYLIST_ACTIVE_TYPE>"),
              std::string::npos)
        << options;
}

} // namespace
