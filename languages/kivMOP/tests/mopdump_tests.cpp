// The mopdump tool, run as a separate process against the test registry.
#include "TestSupport.h"
#include "kivtest/process.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace moptest;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs mopdump with `argument`, standard input from `input` (a file path or
// empty), and collects standard output.
ToolRun runMopdump(const std::string &argument, const std::string &input = {}) {
    ToolRun run;
    run.status = kiv::test::runProgram({std::string(KIV_TEST_BIN_DIR) + "/mopdump", argument},
                                       &run.out, input);
    return run;
}

// The temporary stream is closed at the end of its statement, so the text is on disk before a
// child process opens the returned path. Binary mode keeps line ends as given.
std::string writeFile(const char *name, const std::string &text) {
    std::string path = (tempDir() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(Mopdump, PrintsTheMethodsOfAFile) {
    std::string path = writeFile(
        "take.mop", "<mop version=\"1\"><load destination=\"VJ\"><targets><target type=\"key\">"
                    "a</target></targets><parameters><parameter>1</parameter></parameters></load>"
                    "<getEnvironment tagID=\"t\">HOME</getEnvironment></mop>");
    // Two methods and a fully read document give exit status 0; the load has parameters and no
    // context, which makes it LinkMovie.
    ToolRun run = runMopdump(path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "result=true parsed=true version=\"1\" methods=2\n"
                       "0: load destination=\"VJ\" context=\"LinkMovie\" targets=[key:\"a\"] "
                       "parameters=[\"1\"]\n"
                       "1: getEnvironment destination=\"\" tagID=\"t\" VariableName=\"HOME\"\n");
}

TEST(Mopdump, ReadsStandardInputAsARequest) {
    // Parsing keeps the send, skips the unknown x element and stops at the text "tail". One method
    // is therefore printed although the result is false and the status is 1. The quote, backslash
    // and line feed in Data come out escaped.
    std::string input = writeFile("request.txt", "<mop><send>a\"b\\c\n</send><x/>tail</mop>");
    ToolRun run = runMopdump("-", input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "result=false parsed=false version=\"\" methods=1\n"
                       "0: send destination=\"\" Data=\"a\\\"b\\\\c\\n\"\n");
}

TEST(Mopdump, ExitStatusOfUnreadableInputAndUsage) {
    // Nothing creates none.mop, so no document is read and the dump says methods=none, not
    // methods=0.
    ToolRun missing = runMopdump((tempDir() / "none.mop").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "result=false parsed=false version=\"\" methods=none\n");
    EXPECT_EQ(runMopdump("").status, 1) << "an empty path is no document";
}

} // namespace
