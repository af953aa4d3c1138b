// The wizardscript program over a copy of the sample data: the wizards as a
// script drives them, their output, and folders left as they were.
#include "RestoreTestSupport.h"

#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

// Describes each entry by its relative path and its size, or "dir" for a folder. Two sets are
// equal when no entry was added, removed or resized; the contents are not read.
std::set<std::string> treeOf(const fs::path &folder) {
    std::set<std::string> entries;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        entries.insert(fs::relative(entry.path(), folder).string() + "|" +
                       (entry.is_regular_file() ? std::to_string(entry.file_size()) : "dir"));
    return entries;
}

class WizardScript : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path sample = fs::path(KIV_SOURCE_DIR) / "app/SampleData";
        for (const char *folder :
             {"Movies", "LinkMovies", "RepeatEffect", "OnAirContents", "MyLists"})
            fs::copy(sample / folder, data.path() / folder, fs::copy_options::recursive);
        // Has to come before the snapshot, or TearDown would miss this file in every test.
        fs::remove(data.path() / "Movies/b.xml");
        before = treeOf(data.path());
    }
    // A test whose script deletes books must take them out of before, or this comparison fails.
    // The second check covers whatever the program put in its temporary folder.
    void TearDown() override {
        EXPECT_EQ(treeOf(data.path()), before);
        EXPECT_TRUE(fs::is_empty(temporary.path()));
    }

    // Runs the program once and returns its exit status. The lines of an earlier run are replaced,
    // so they must be checked before the next call. The script and the error output go to the work
    // folder, which keeps them out of the compared data.
    int run(const std::string &mode, const std::string &script,
            std::vector<std::string> extra = {}) {
        kiv::test::writeFile(work.path() / "script", script);
        std::vector<std::string> argv{std::string(KIV_TEST_BIN_DIR) + "/wizardscript", mode,
                                      "--data", data.path().string()};
        for (const char *type :
             {"MOVIE_PLAYLIST_PATH=MyLists/PlayList", "LINKMOVIE_PLAYLIST_PATH=MyLists/LinkMovie",
              "REPEATEFFECT_PLAYLIST_PATH=MyLists/RepeatEffect",
              "ON_AIR_CONTENTS_PLAYLIST_PATH=MyLists/OnAirContents"}) {
            argv.push_back("--profile");
            argv.push_back(type);
        }
        // The extra options go before the script's path, which is the last argument.
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back((work.path() / "script").string());
        std::string out;
        const int status = kiv::test::runProgram(argv, &out, {}, (work.path() / "err").string());
        lines = kiv::test::linesOf(out);
        return status;
    }
    bool has(const std::string &line) const {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    kiv::test::TempFolder data, work, temporary;
    // Declared after the folders because it needs the path of temporary. The data and work folders
    // are made before TMPDIR changes, so they do not end up inside the folder that must be empty.
    kiv::test::ScopedEnv tmpdir{"TMPDIR", temporary.path().c_str()};
    std::set<std::string> before;
    std::vector<std::string> lines;
};

TEST_F(WizardScript, ArchiveOfCheckedAlbums) {
    // The first finish is refused for want of a file name and leaves the wizard on page 2; the
    // second succeeds after browse has given one.
    ASSERT_EQ(run("archive", "show\nkind 3\nnext\ncheck PlayList/アルバム\n"
                             "uncheck PlayList/アルバム/Closing\nshow\nnext\nfinish\n"
                             "browse out.qar\nshow\nfinish\n"),
              0);
    const std::vector<std::string> head(lines.begin(), lines.begin() + 9);
    // An item line holds depth, check state and text. State 2 is a mix: Closing is off and Opening
    // on, so their group and type both show 2.
    EXPECT_EQ(head, (std::vector<std::string>{"page\t0\t2", "kind\t0", "page\t1\t3",
                                              "item\t0\t2\tPlayList", "item\t1\t2\tアルバム",
                                              "item\t2\t0\tClosing", "item\t2\t1\tOpening",
                                              "item\t1\t0\tマイリスト", "item\t2\t0\tFavourites"}));
    const std::vector<std::string> tail(lines.end() - 9, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "page\t2\t5", "message\tアーカイブファイル名を指定してください",
                        "page\t2\t5", "operation\t0", "file\tout.qar", "finished\t12325",
                        "book\tPlayList\t\tOpening", "operation\t0", "file\tout.qar"}));
}

TEST_F(WizardScript, ArchiveLinesThePageCannotTake) {
    // A line the page cannot take ends the run with status 2 and is repeated after "invalid".
    EXPECT_EQ(run("archive", "kind 7\n"), 2);
    EXPECT_EQ(lines.back(), "invalid\tkind 7");
    // Operation 2 deletes without archiving, so it takes no file, and the next run finishes
    // without one.
    EXPECT_EQ(run("archive", "next\noperation 2\nfile a.qar\n"), 2);
    EXPECT_EQ(lines.back(), "invalid\tfile a.qar");
    EXPECT_EQ(run("archive", "next\noperation 2\nfinish\n"), 0);
    EXPECT_EQ(lines.back(), "file\t");
    EXPECT_EQ(run("archive", "cancel\n"), 0);
    EXPECT_EQ(lines.back(), "cancelled");
    EXPECT_EQ(run("nothing", ""), 2);
    // The restore mode does not know the option --run.
    EXPECT_EQ(run("restore", "", {"--run"}), 2);
}

// --run: the finished wizard's books go to the archive, and operations 1 and
// 2 delete them; the archive is read back by the restore wizard.
struct RunCase {
    // 0 archives, 1 archives and then deletes, 2 only deletes.
    int operation;
    const char *file; // below the work folder; "" for none
    // The last line printed, with the archive step's result code; 0 is success.
    const char *result;
    bool deleted;
};

class WizardScriptRun : public WizardScript, public ::testing::WithParamInterface<RunCase> {};

TEST_P(WizardScriptRun, ArchivesTheChosenBooks) {
    const RunCase &c = GetParam();
    const std::string file = *c.file ? (work.path() / c.file).string() : std::string();
    ASSERT_EQ(run("archive",
                  "kind 3\nnext\ncheck PlayList/アルバム/Opening\n"
                  "check PlayList/マイリスト/Favourites\nnext\noperation " +
                      std::to_string(c.operation) + (file.empty() ? "" : "\nfile " + file) +
                      "\nfinish\n",
                  {"--run"}),
              0);
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{
                        "book\tPlayList\t\tOpening", "book\tPlayList\tplaylist\tFavourites",
                        "operation\t" + std::to_string(c.operation), "file\t" + file, c.result}));
    for (const char *book : {"Movies/Opening.fpl", "MyLists/PlayList/Favourites.fpl"}) {
        // With operation 1 and an archive that cannot be written, the books must still be there:
        // deleting follows only a successful archive.
        EXPECT_EQ(fs::exists(data.path() / book), !c.deleted) << book;
        // These deletions are wanted, so the snapshot is adjusted for TearDown. The "|" closes the
        // path, so a longer name with the same beginning is not removed.
        if (c.deleted)
            std::erase_if(before, [&](const std::string &entry) {
                return entry.starts_with(std::string(book) + "|");
            });
    }
    // Operation 2 reports success too but writes no file, so the result alone does not tell.
    const bool written = std::string(c.result) == "archive\t0" && c.operation != 2;
    ASSERT_EQ(fs::exists(file), written);
    if (!written)
        return;
    // Reading the archive back shows that it holds the two chosen books and not Closing, which was
    // left unchecked.
    ASSERT_EQ(run("restore", "file " + file + "\nnext\nshow\n"), 0);
    EXPECT_TRUE(has("item\t2\t1\tOpening"));
    EXPECT_TRUE(has("item\t2\t1\tFavourites"));
    EXPECT_FALSE(has("item\t2\t1\tClosing"));
}

// The folder "no" is never created, so writing there fails with code 2.
INSTANTIATE_TEST_SUITE_P(Operations, WizardScriptRun,
                         ::testing::Values(RunCase{0, "saved.qar", "archive\t0", false},
                                           RunCase{1, "moved.qar", "archive\t0", true},
                                           RunCase{2, "", "archive\t0", true},
                                           RunCase{0, "no/folder.qar", "archive\t2", false},
                                           RunCase{1, "no/folder.qar", "archive\t2", false}));

TEST_F(WizardScript, RestoreShowsTheProblemsAndFinishesWithTheEditedMethods) {
    using namespace lumoratest;
    const fs::path folder = work.path() / "packed";
    // The library has albums with both of these titles, so each book is a problem that needs an
    // edit.
    kiv::test::writeFile(folder / "ArchiveList.xml",
                         archiveListXml({{"PlayList", "playlist/playlist0000.xml", "Closing", ""},
                                         {"PlayList", "playlist/playlist0001.xml", "Opening", ""}},
                                        {}));
    kiv::test::writeFile(folder / "playlist/playlist0000.xml", bookXml("PlayList", "Closing", {}));
    kiv::test::writeFile(folder / "playlist/playlist0001.xml", bookXml("PlayList", "Opening", {}));
    const fs::path archive = work.path() / "albums.qar";
    ASSERT_TRUE(packFolder(folder, archive));

    // An edit names rows counted from 1, then the dialog's choice and a new name. "edit 2 3" lacks
    // the name and only brings a message, but "edit 1,2 3" asks to rename two rows, which is not
    // offered, so the run ends there with status 2 before next and finish.
    ASSERT_EQ(run("restore", "next\nfile " + archive.string() +
                                 "\nnext\nshow\nnext\nshow\nedit 1 0\nedit 2 3\nedit 2 3 Opening2\n"
                                 "edit 1,2 3\nnext\nfinish\n"),
              2);
    EXPECT_EQ(lines.back(), "invalid\tedit 1,2 3");
    EXPECT_EQ(lines[1], "message\tファイル名が無効です。");
    EXPECT_TRUE(has("item\t2\t1\tOpening"));
    EXPECT_TRUE(has("row\t1\tClosing\t通常\tPlayList\tアルバム\t"));
    EXPECT_TRUE(has("problem\tClosing(1) : 項目名が重複しています。"));
    EXPECT_TRUE(has("problem\tOpening(2) : 項目名が重複しています。"));
    EXPECT_TRUE(has("message\t項目名を指定してください。"));

    // The same edits without the refused lines reach the end. The entries show method numbers, not
    // choices: choice 0 for Closing is printed as method 2, while choice 3 for Opening is method 3
    // as well.
    ASSERT_EQ(run("restore", "file " + archive.string() +
                                 "\nnext\nnext\nedit 1 0\nedit 2 3 Opening2\nnext\nfinish\n"),
              0);
    const std::vector<std::string> tail(lines.end() - 4, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"page\t3\t5", "finished\t12325",
                                              "entry\tPlayList\t\tClosing\t2\t",
                                              "entry\tPlayList\t\tOpening\t3\tOpening2"}));
}

TEST_F(WizardScript, ConvertProposesTheTitleAndRefusesAnAlbumsOwn) {
    // "Opening" is an album's title and is refused, while "opening" is accepted. The title
    // survives going back, as the second show prints it.
    ASSERT_EQ(run("convert",
                  "show\ntitle Opening\nnext\ntitle opening\nnext\nback\nshow\nnext\n"
                  "finish\n",
                  {"--mylist", "PlayList/Favourites"}),
              0);
    EXPECT_EQ(lines,
              (std::vector<std::string>{"page\t0\t2", "title\tFavourites",
                                        "message\t同名のアルバムが存在しています。", "page\t0\t2",
                                        "page\t1\t5", "page\t0\t2", "title\topening", "page\t1\t5",
                                        "finished\t12325", "title\topening"}));
    // A my list that does not exist is an error with status 1, unlike the status 2 of an invalid
    // script line.
    EXPECT_EQ(run("convert", "", {"--mylist", "PlayList/Nothing"}), 1);
    EXPECT_EQ(lines.back(), "error\tno my list PlayList/Nothing");
}

} // namespace
