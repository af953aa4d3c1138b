// mopengine with stored sessions and repositories: the profile's session
// slots replayed, an engine's state stored into a slot and written, and
// repository requests answered and written back.
#include "MOPTestSupport.h"

#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace servertest;

namespace {

// The session files are compared with this text exactly, so the space before ?> and the missing
// line break after it both count.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>";

class MopEngineStateTest : public ::testing::Test {
  protected:
    // Each test works on its own copy of the sample data, because the tests write below Sessions
    // and move SampleRepository.xml. Sessions starts out empty, which the test of refused slots
    // relies on.
    MopEngineStateTest() : data(freshFolder("mopengine-state")) {
        fs::copy(sampleDataCopy(), data, fs::copy_options::recursive);
        fs::create_directories(data / "Sessions");
    }

    // Writes the documents to input.mop, which each call overwrites, and places the options
    // between --data and the input path. The result is the tool's exit status; its output is left
    // in lines.
    int run(const std::string &documents, std::vector<std::string> options) {
        const fs::path input = data / "input.mop";
        kiv::test::writeFile(input, documents);
        std::vector<std::string> argv{std::string(KIV_TEST_BIN_DIR) + "/mopengine", "--data",
                                      data.string()};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(input.string());
        std::string out;
        const int status = kiv::test::runProgram(argv, &out);
        // Without this the lines of an earlier run would stay in front, and tests that run the
        // tool twice compare the whole vector.
        lines.clear();
        std::istringstream stream(out);
        for (std::string line; std::getline(stream, line);)
            lines.push_back(line);
        return status;
    }

    fs::path data;
    std::vector<std::string> lines;
};

// Only the row and the one parameter vary between loads; keyTargets turns the shelf, book and row
// into the target part.
std::string load(const std::string &shelf, const std::string &book, int row,
                 const std::string &parameter) {
    return "<load context=\"PlayList\">" + keyTargets({"PlayList", shelf, book, "parameter"}, row) +
           "<parameters><parameter>" + parameter + "</parameter></parameters></load>";
}

TEST_F(MopEngineStateTest, StoredStateIsWrittenAndReplayedFromTheRecentSlot) {
    // The literal holds a single backslash. The file is later read from Sessions below the data
    // folder, so the setting is taken relative to that folder and either slash separates.
    ASSERT_EQ(run("<mop>" + load("path", "Opening.fpl", 2, "0") + "</mop>",
                  {"--profile", "SETTING_USER_MOP_PATH=Sessions\\user1.xml", "--store", "5"}),
              0);
    ASSERT_FALSE(lines.empty());
    // The load can print lines of its own first, so only the last line is compared.
    EXPECT_EQ(lines.back(), "stored 5 true");
    // One load was sent but the state holds two: the sent one on the path shelf, row 2 with
    // parameter 0, then one on the title shelf, row 0 with parameter 1.
    const std::string state =
        "<mop>" + load("path", "Opening.fpl", 2, "0") + load("title", "Opening", 0, "1") + "</mop>";
    EXPECT_EQ(kiv::test::readFile(data / "Sessions" / "user1.xml"),
              std::string(kDeclaration) + state);

    // A new engine replays the file as its recent state and so holds the
    // same rows without any document.
    ASSERT_EQ(run("", {"--profile", "SETTING_RECENT_MOP_PATH=Sessions/user1.xml", "--profile",
                       "SETTING_USER_MOP_PATH2=Sessions/user2.xml", "--store", "6"}),
              0);
    // The comparison covers the whole output, so the replay itself must print nothing.
    EXPECT_EQ(lines, (std::vector<std::string>{"stored 6 true"}));
    EXPECT_EQ(kiv::test::readFile(data / "Sessions" / "user2.xml"),
              std::string(kDeclaration) + state);
}

TEST_F(MopEngineStateTest, SlotsThatTakeNoStateWriteNothing) {
    // Slot 5 has no SETTING_USER_MOP_PATH here, and slot 3 is refused although the album path is
    // set. The tool still exits with 0; only the printed false tells of the refusal.
    for (const char *slot : {"3", "5"}) {
        ASSERT_EQ(
            run("", {"--profile", "SETTING_ALBUM_MOP_PATH=Sessions/album.xml", "--store", slot}),
            0);
        EXPECT_EQ(lines, (std::vector<std::string>{std::string("stored ") + slot + " false"}));
    }
    EXPECT_TRUE(fs::is_empty(data / "Sessions"));
    // A slot that is no number is a usage error, and so is --store together with --repository.
    EXPECT_EQ(run("", {"--store", "x"}), 2);
    EXPECT_EQ(run("", {"--store", "5", "--repository"}), 2);
}

TEST_F(MopEngineStateTest, UnwritableSessionFileIsReported) {
    // The folder Missing does not exist and is not created. Storing into the slot succeeds and is
    // printed before the write fails, so the line says true while the exit status is 1.
    EXPECT_EQ(run("", {"--profile", "SETTING_USER_MOP_PATH=Missing/user1.xml", "--store", "5"}), 1);
    EXPECT_EQ(lines, (std::vector<std::string>{"stored 5 true"}));
}

TEST_F(MopEngineStateTest, RepositoryRequestsAreAnsweredAndWrittenBack) {
    fs::create_directories(data / "Repositories");
    // Moved rather than copied, so that this file is only in the folder that REPOSITORY_PATH
    // names.
    fs::rename(data / "SampleRepository.xml", data / "Repositories" / "SampleRepository.xml");
    ASSERT_EQ(
        run("<mop><putValue entryID=\"new\"><v n=\"1\"/></putValue></mop>"
            "<mop><getValue tagID=\"t\" entryID=\"greeting\"/><getValue entryID=\"new\"/>"
            "</mop>",
            {"--entry", "sample", "--profile", "REPOSITORY_PATH=Repositories", "--repository"}),
        0);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "reply <moml><requestResult tagID=\"t\" entryID=\"greeting\" ><text>hello"
                         "</text></requestResult><requestResult entryID=\"new\" ><v n=\"1\"/>"
                         "</requestResult></moml>"}));
    // The tool has exited by now, so the new id is found only if the run wrote the repository
    // back.
    const std::string saved = kiv::test::readFile(data / "Repositories" / "SampleRepository.xml");
    EXPECT_NE(saved.find("<REPOSITORY_ENTRY_ID>new</REPOSITORY_ENTRY_ID>"), std::string::npos)
        << saved;

    // Another entry reaches no repository: nothing is answered.
    ASSERT_EQ(run("<mop><getValue entryID=\"greeting\"/></mop>",
                  {"--profile", "REPOSITORY_PATH=Repositories", "--repository"}),
              0);
    EXPECT_TRUE(lines.empty());
}

} // namespace
