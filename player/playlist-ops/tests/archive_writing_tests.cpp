// What the archive operation answers and leaves on disk when the archive it
// writes cannot hold the run's files, or fails once it is written.
#include "RestoreTestSupport.h"

#include "playlistops/RestoreObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using kiv::com::ComPtr;
using PlayListTool::ArchiveInformation;
using namespace lumoratest;

// A silent sink that, once the text it shows begins with `from`, removes the
// exported books of the run's temporary folder the first time it is asked
// about a cancel: the archiver is then writing, and the books come later.
class RemoveBooksFrom : public CNullProgressDlg {
  public:
    RemoveBooksFrom(std::string from, fs::path temporary)
        : m_from(std::move(from)), m_temporary(std::move(temporary)) {}
    bool isCancelled() override {
        if (m_armed && !m_done) {
            m_done = true;
            std::vector<fs::path> books;
            for (const auto &entry : fs::recursive_directory_iterator(m_temporary))
                if (entry.path().filename().string().starts_with("playlist") &&
                    entry.is_regular_file())
                    books.push_back(entry.path());
            for (const fs::path &book : books)
                fs::remove(book);
        }
        return false;
    }
    void setText(std::string_view text) override {
        if (text.starts_with(m_from))
            m_armed = true;
    }

  private:
    std::string m_from;
    fs::path m_temporary;
    bool m_armed = false;
    bool m_done = false;
};

// An album "Odd" of PlayList whose rows name the given files below
// "Movies/odd", each of which exists.
class ArchiveWriterResults : public RestoreFixture {
  protected:
    void SetUp() override { prepare(); }
    void load(const std::vector<std::string> &files) {
        std::vector<std::string> paths;
        for (const std::string &file : files) {
            writeData("Movies/odd/" + file, "bytes of " + file);
            paths.push_back("odd/" + file);
        }
        writeData("Movies/Odd.fpl", bookXml("PlayList", "Odd", paths));
        library = app->initLibrary();
        ASSERT_TRUE(library);
        app->setLibrary(library.get());
        tool = std::make_unique<CPlayListTool>(*app);
        ASSERT_TRUE(album("Odd"));
    }
    ArchiveInformation oddInfo() {
        held = album("Odd");
        return {"PlayList", held.get(), ""};
    }
    ComPtr<IPlayListBook> held;
};

// A file the archive could not hold as itself (a name that extraction
// refuses, or whose code page 932 form reads back as another name) fails
// the run: the books stay and an older archive of the name is kept. Each case
// is the album's files, the last one the file that fails the run.
class ArchiveWriterNames : public ArchiveWriterResults,
                           public testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(ArchiveWriterNames, FilesTheArchiveCannotHoldFailTheRun) {
    load(GetParam());
    const fs::path out = work / "out.qar";
    for (int operation : {0, 1}) {
        kiv::test::writeFile(out, "older");
        EXPECT_EQ(tool->archive(operation, out.string(), library.get(), {oddInfo()}), 2)
            << operation;
        EXPECT_TRUE(album("Odd")) << operation;
        EXPECT_EQ(kiv::test::readFile(out), "older") << operation;
        EXPECT_EQ(work.entries(), std::vector<std::string>{"out.qar"}) << operation;
        EXPECT_TRUE(qelFolders().empty()) << operation;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ArchiveWriterNames,
                         testing::Values(std::vector<std::string>{"plain.swf", "aux.swf"},
                                         std::vector<std::string>{"nul.swf"},
                                         std::vector<std::string>{"Com1.swf"},
                                         std::vector<std::string>{"c\u2016.swf"},
                                         std::vector<std::string>{"c\u2225.swf", "c\u2016.swf"},
                                         std::vector<std::string>{"\u301C.swf"}));

// A file that the archiver could not read while writing leaves an archive
// that lacks it: the run fails, and the older archive it would have replaced
// is still there.
TEST_F(ArchiveWriterResults, AnArchiveMissingAFileLeavesTheOlderOne) {
    load({"plain.swf"});
    const fs::path out = work / "out.qar";
    for (int operation : {0, 1}) {
        kiv::test::writeFile(out, "older");
        tool->setProgressFactory([this](int, bool) {
            return std::make_unique<RemoveBooksFrom>("アーカイブファイル を作成中", temporary());
        });
        EXPECT_EQ(tool->archive(operation, out.string(), library.get(), {oddInfo()}), 2)
            << operation;
        EXPECT_TRUE(album("Odd"));
        EXPECT_EQ(kiv::test::readFile(out), "older") << operation;
        EXPECT_EQ(work.entries(), std::vector<std::string>{"out.qar"}) << operation;
        EXPECT_TRUE(qelFolders().empty());
    }
}

// An ARCHIVE that names no file but a folder, a FIFO or a device, itself or
// through a link, fails the run: it stays as it was, and so does a link to
// it; the books stay and nothing is left beside them.
TEST_F(ArchiveWriterResults, AnythingButAFileInPlaceOfTheArchiveFailsTheRun) {
    load({"plain.swf"});
    fs::create_directory(work / "folder");
    kiv::test::writeFile(work / "folder/kept.txt", "kept");
    fs::create_directory_symlink("folder", work / "folderLink");
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0644), 0);
    fs::create_symlink("fifo", work / "fifoLink");
    fs::create_symlink("/dev/null", work / "deviceLink");
    const std::vector<std::string> before = work.entries();
    for (const char *name : {"folder", "folderLink", "fifo", "fifoLink", "deviceLink"})
        for (int operation : {0, 1}) {
            const fs::path out = work / name;
            EXPECT_EQ(tool->archive(operation, out.string(), library.get(), {oddInfo()}), 2)
                << name << " " << operation;
            EXPECT_TRUE(album("Odd")) << name << " " << operation;
            EXPECT_EQ(work.entries(), before) << name << " " << operation;
            for (const char *link : {"folderLink", "fifoLink", "deviceLink"})
                EXPECT_TRUE(fs::is_symlink(work / link)) << name << " " << operation;
            EXPECT_TRUE(fs::is_fifo(work / "fifo")) << name << " " << operation;
            EXPECT_TRUE(fs::is_character_file("/dev/null"));
            EXPECT_EQ(kiv::test::readFile(work / "folder/kept.txt"), "kept");
            EXPECT_TRUE(qelFolders().empty()) << name << " " << operation;
        }
}

// A good run puts its archive in place of an older one, which keeps its
// permissions, and leaves nothing else beside it.
TEST_F(ArchiveWriterResults, AGoodRunReplacesTheOlderArchive) {
    load({"plain.swf"});
    const fs::path out = work / "out.qar";
    for (int operation : {0, 1}) {
        kiv::test::writeFile(out, "older");
        ASSERT_EQ(::chmod(out.c_str(), 0640), 0);
        ASSERT_EQ(tool->archive(operation, out.string(), library.get(), {oddInfo()}), 0)
            << operation;
        EXPECT_NE(kiv::test::readFile(out), "older");
        EXPECT_EQ(fs::status(out).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(work.entries(), std::vector<std::string>{"out.qar"});
        KIVArchiver::CSimpleArchive reader;
        EXPECT_TRUE(reader.isArchive(out.string()));
        EXPECT_EQ(bool(album("Odd")), operation == 0);
    }
}

// Every file below the folder with its bytes, links by what they name.
std::map<std::string, std::string> filesBelow(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(entry.path(), folder).string();
        if (entry.is_symlink())
            files[name] = "link " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            files[name] = kiv::test::readFile(entry.path());
    }
    return files;
}

// An ARCHIVE that is one of the run's own inputs, by name or as the same
// file under another name, is refused before anything is written: the
// reason names the clash, and the book, its files and the library stay.
TEST_F(ArchiveWriterResults, AnArchiveOverTheRunsOwnFilesIsRefused) {
    load({"plain.swf"});
    const fs::path book = dataFolder() / "Movies/Odd.fpl";
    const fs::path resource = dataFolder() / "Movies/odd/plain.swf";
    fs::create_symlink(book, work / "bookLink.qar");
    fs::create_hard_link(resource, work / "resourceLink.qar");
    const fs::path runFolder = temporary() / "Qel4242-AbCdEf";
    fs::create_directory(runFolder);
    struct Case {
        fs::path archive;
        std::string named;
    };
    const Case cases[] = {
        {book, "Movies/Odd.fpl"},
        {dataFolder() / "Movies/ODD.FPL", "Movies/Odd.fpl"},
        {resource, "odd/plain.swf"},
        {dataFolder() / "Movies/odd/Plain.SWF", "odd/plain.swf"},
        {work / "bookLink.qar", "Movies/Odd.fpl"},
        {work / "resourceLink.qar", "odd/plain.swf"},
        {runFolder / "out.qar", runFolder.filename().string()},
    };
    const auto data = filesBelow(dataFolder());
    const auto around = filesBelow(work.path());
    for (const Case &c : cases)
        for (int operation : {0, 1}) {
            const std::string label = c.archive.string() + " " + std::to_string(operation);
            EXPECT_EQ(tool->archive(operation, c.archive.string(), library.get(), {oddInfo()}), 2)
                << label;
            EXPECT_NE(tool->refusal().find(c.named), std::string::npos)
                << label << ": " << tool->refusal();
            EXPECT_NE(tool->refusal().find(c.archive.string()), std::string::npos) << label;
            EXPECT_TRUE(album("Odd")) << label;
            EXPECT_EQ(filesBelow(dataFolder()), data) << label;
            EXPECT_EQ(filesBelow(work.path()), around) << label;
            EXPECT_TRUE(fs::is_empty(runFolder)) << label;
        }
    // A good run says nothing of a clash.
    ASSERT_EQ(tool->archive(0, (work / "out.qar").string(), library.get(), {oddInfo()}), 0);
    EXPECT_EQ(tool->refusal(), "");
}

// An ARCHIVE that is a link to a file replaces the file the link names, as
// cp and tar do; the link stays. A link that leads nowhere is refused.
TEST_F(ArchiveWriterResults, AnArchiveThroughALinkReplacesTheFileItNames) {
    load({"plain.swf"});
    fs::create_directory(work / "real");
    kiv::test::writeFile(work / "real/out.qar", "older");
    ASSERT_EQ(::chmod((work / "real/out.qar").c_str(), 0640), 0);
    fs::create_symlink("real/out.qar", work / "link.qar");
    fs::create_symlink("link.qar", work / "chain.qar");
    fs::create_symlink("real/missing.qar", work / "dangling.qar");
    for (const char *name : {"link.qar", "chain.qar"}) {
        kiv::test::writeFile(work / "real/out.qar", "older");
        ASSERT_EQ(tool->archive(0, (work / name).string(), library.get(), {oddInfo()}), 0) << name;
        EXPECT_TRUE(fs::is_symlink(work / name)) << name;
        EXPECT_EQ(fs::read_symlink(work / "link.qar"), "real/out.qar");
        KIVArchiver::CSimpleArchive reader;
        EXPECT_TRUE(reader.isArchive((work / "real/out.qar").string())) << name;
        EXPECT_EQ(fs::status(work / "real/out.qar").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_EQ(work.entries(),
                  (std::vector<std::string>{"chain.qar", "dangling.qar", "link.qar", "real"}));
        EXPECT_EQ(fs::directory_iterator(work / "real")->path().filename(), "out.qar");
    }
    for (int operation : {0, 1}) {
        EXPECT_EQ(
            tool->archive(operation, (work / "dangling.qar").string(), library.get(), {oddInfo()}),
            2);
        EXPECT_NE(tool->refusal().find("dangling.qar"), std::string::npos) << tool->refusal();
        EXPECT_TRUE(fs::is_symlink(work / "dangling.qar"));
        EXPECT_FALSE(fs::exists(work / "real/missing.qar"));
        EXPECT_TRUE(album("Odd"));
    }
}

// A process number that no process has any more.
pid_t endedProcess() {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// What killed runs left in the temporary folder goes at the next start:
// folders of the runs' form whose process is gone, with all in them, but
// never what a link in them names, nor anything of another name, kind or
// owner, nor the folder of a run still going.
TEST_F(ArchiveWriterResults, TemporaryFoldersOfEndedRunsAreRemoved) {
    const std::string ended = std::to_string(endedProcess());
    const std::string self = std::to_string(::getpid());
    const fs::path outside = work / "outside";
    kiv::test::writeFile(outside / "kept.swf", "kept");
    const fs::path left = temporary() / ("Qel" + ended + "-AbC123");
    kiv::test::writeFile(left / "merge0001.files/a.swf", "a");
    kiv::test::writeFile(left / "ArchiveList.xml", "list");
    fs::create_symlink(outside / "kept.swf", left / "merge0001.files/link.swf");
    fs::create_directory_symlink(outside, left / "folderLink");
    const std::vector<std::string> staying = {"Qel" + self + "-AbC123", "QelAbC123",
                                              "Qel" + ended + "-AbC12", "Qel0" + ended + "-AbC123",
                                              "Other"};
    for (const std::string &name : staying)
        fs::create_directory(temporary() / name);
    kiv::test::writeFile(temporary() / ("Qel" + ended + "-File12"), "a file");
    fs::create_directory_symlink(outside, temporary() / ("Qel" + ended + "-Link12"));
    const fs::path foreign = temporary() / ("Qel" + ended + "-Other1");
    fs::create_directory(foreign);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);

    std::vector<std::string> removed = PlayListTool::removeTemporaryLeftovers();
    std::erase_if(removed,
                  [&](const std::string &path) { return !path.starts_with(temporary().string()); });
    EXPECT_EQ(removed, std::vector<std::string>{left.string()});
    EXPECT_FALSE(fs::exists(fs::symlink_status(left)));
    std::vector<std::string> expected = staying;
    expected.push_back("Qel" + ended + "-File12");
    expected.push_back("Qel" + ended + "-Link12");
    expected.push_back("Qel" + ended + "-Other1");
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(temporary()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, expected);
    EXPECT_EQ(kiv::test::readFile(outside / "kept.swf"), "kept");

    // The runs' own folders are named so.
    const std::string made = PlayListTool::makeTemporaryFolder();
    EXPECT_TRUE(fs::path(made).filename().string().starts_with("Qel" + self + "-")) << made;
    EXPECT_TRUE(PlayListTool::removeTemporaryLeftovers().empty());
    EXPECT_TRUE(fs::is_directory(made));
    fs::remove(made);
}

} // namespace
