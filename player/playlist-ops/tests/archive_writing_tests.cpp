// What the archive operation answers and leaves on disk when the archive it
// writes cannot hold the run's files, or fails once it is written.
#include "RestoreTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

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

} // namespace
