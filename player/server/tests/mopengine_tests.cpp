// The mopengine tool over the sample data folder: documents in, one line
// per output.
#include "MOPTestSupport.h"

#include "kivtest/files.h"
#include "kivtest/process.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace servertest;

namespace {

// A final newline adds no empty last line, and empty output gives an empty vector.
std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Runs the tool over the sample data with the documents as its input.
int runTool(const std::string &documents, std::vector<std::string> *lines,
            std::vector<std::string> extra = {}) {
    // The counter gives each call in this process its own input file: mopengine-1.mop, then
    // mopengine-2.mop.
    static int count = 0;
    const auto input = kiv::test::tempDir() / ("mopengine-" + std::to_string(++count) + ".mop");
    kiv::test::writeFile(input, documents);
    std::vector<std::string> argv{std::string(KIV_TEST_BIN_DIR) + "/mopengine", "--data",
                                  sampleDataCopy().string()};
    // The extra options go before the input path, which stays the last argument.
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(input.string());
    std::string out;
    const int status = kiv::test::runProgram(argv, &out);
    *lines = linesOf(out);
    return status;
}

// Effect 3 with the parameters 0 and 12 becomes one message with two selectEffect elements, one
// for target 0 and one for target 12.
const char kSelectEffect[] = "<mop><selectEffect effectNumber=\"3\"><parameters><parameter>0"
                             "</parameter><parameter>12</parameter></parameters></selectEffect>"
                             "</mop>";

TEST(MopEngineTool, PrintsTheSendsAndRepliesOfEachDocument) {
    std::vector<std::string> lines;
    // The NUL ends the first document. It is appended as a character to a std::string, because a
    // plain C string would end at it.
    ASSERT_EQ(runTool(std::string(kSelectEffect) + '\0' +
                          "<mop><getEnvironment tagID=\"t1\">MovieConnect</getEnvironment></mop>",
                      &lines),
              0);
    // Output keeps document order. Without --entry the send is marked _default, and the tagID of
    // the request comes back in its reply.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "send _default <moml><selectEffect target=\"0\" >3</selectEffect>"
                         "<selectEffect target=\"12\" >3</selectEffect></moml>",
                         "reply <moml><environment name=\"MovieConnect\" tagID=\"t1\">0,1"
                         "</environment></moml>",
                     }));
}

TEST(MopEngineTool, CommandsContentsAndViewInClients) {
    std::vector<std::string> lines;
    // One document yields three outputs in order: the command, the contents page chosen by row 0
    // of Lobby.fc, and the view message. The value of --entry reappears in the view line as stage.
    ASSERT_EQ(runTool("<mop><command>ShowOA</command><load context=\"OnAirContents\">" +
                          keyTargets({"OnAirContents", "path", "Lobby.fc", "parameter"}, 0) +
                          "<parameters><parameter>0</parameter></parameters></load></mop>",
                      &lines, {"--entry", "stage"}),
              0);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "command ShowOA");
    // This line names the page by its full path below the data folder, while the view message
    // names the same page relatively, with backslashes.
    EXPECT_EQ(slashed(lines[1]),
              "contents " + (sampleDataCopy() / "OnAirContents/lobby/index.html").string());
    EXPECT_EQ(lines[2], "viewin stage <moml><setViewMode>WebContents</setViewMode>"
                        "<load>.\\OnAirContents\\lobby\\index.html</load></moml>");
}

TEST(MopEngineTool, AFailingDocumentPrintsAnErrorAndTheNextRuns) {
    std::vector<std::string> lines;
    // Documents without NUL are cut where their root element closes; the
    // second fails in the link movie translator (no parameters).
    ASSERT_EQ(runTool("<mop><getEnvironment>ThumbnailSize</getEnvironment></mop>\n"
                      "<mop><send>x</send><load context=\"LinkMovie\">" +
                          keyTargets({"LinkMovie", "path", "Shapes.lm", "parameter"}, 0) +
                          "</load><getEnvironment>MoviePath</getEnvironment></mop>\n"
                          "<mop><getEnvironment>MoviePath</getEnvironment></mop>\n"
                          "<mop><send></send></mop>",
                      &lines, {"--profile", "PAGES_PATH=Pages"}),
              0);
    // Four documents give four lines, but not one each. The first gives one reply; the second
    // gives its send and then the error; the third gives one reply; the fourth, with an empty
    // send, gives nothing. The MoviePath request behind the failed load is not answered, or there
    // would be a fifth line.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "reply <moml><environment name=\"ThumbnailSize\" >64,48</environment></moml>");
    EXPECT_EQ(lines[1], "send _default <moml>x</moml>");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the wording of the error open.
    EXPECT_EQ(lines[2].rfind("error ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3],
              "reply <moml><environment name=\"MoviePath\" >../Movies/</environment></moml>");
}

TEST(MopEngineTool, UsageErrors) {
    const std::string tool = std::string(KIV_TEST_BIN_DIR) + "/mopengine";
    // In order: no arguments, no --data, a profile setting without an equals sign, an unknown
    // option, two input files, and an input file that does not exist.
    const std::vector<std::vector<std::string>> calls{
        {tool},
        {tool, "--entry", "x"},
        {tool, "--data", sampleDataCopy().string(), "--profile", "NOEQUALS"},
        {tool, "--data", sampleDataCopy().string(), "--unknown"},
        {tool, "--data", sampleDataCopy().string(), "a.mop", "b.mop"},
        {tool, "--data", sampleDataCopy().string(),
         (kiv::test::tempDir() / "no-such-file.mop").string()},
    };
    for (const auto &argv : calls) {
        std::string out;
        // A missing input file ends with the same status 2 as a wrong option, while a session file
        // that cannot be written gives 1.
        EXPECT_EQ(kiv::test::runProgram(argv, &out), 2) << argv.size();
        EXPECT_EQ(out, "");
    }
}

} // namespace
