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

} // namespace
