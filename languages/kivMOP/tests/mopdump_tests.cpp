// The mopdump tool, run as a separate process against the test registry.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <vector>

extern char **environ;

using namespace moptest;

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
};

// Runs mopdump with `argument`, standard input from `input` (a file path or
// empty), and collects standard output.
ToolRun runMopdump(const std::string &argument, const std::string &input = {}) {
    std::string tool = std::string(KIV_TEST_BIN_DIR) + "/mopdump";
    std::string outPath = (tempDir() / "mopdump.out").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    if (!input.empty())
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    std::vector<char *> argv{tool.data(), const_cast<char *>(argument.c_str()), nullptr};
    ToolRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream out(outPath);
    std::stringstream text;
    text << out.rdbuf();
    run.out = text.str();
    return run;
}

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
    ToolRun run = runMopdump(path);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "result=true parsed=true version=\"1\" methods=2\n"
                       "0: load destination=\"VJ\" context=\"LinkMovie\" targets=[key:\"a\"] "
                       "parameters=[\"1\"]\n"
                       "1: getEnvironment destination=\"\" tagID=\"t\" VariableName=\"HOME\"\n");
}

TEST(Mopdump, ReadsStandardInputAsARequest) {
    std::string input = writeFile("request.txt", "<mop><send>a\"b\\c\n</send><x/>tail</mop>");
    ToolRun run = runMopdump("-", input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "result=false parsed=false version=\"\" methods=1\n"
                       "0: send destination=\"\" Data=\"a\\\"b\\\\c\\n\"\n");
}

TEST(Mopdump, ExitStatusOfUnreadableInputAndUsage) {
    ToolRun missing = runMopdump((tempDir() / "none.mop").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "result=false parsed=false version=\"\" methods=none\n");
    EXPECT_EQ(runMopdump("").status, 1) << "an empty path is no document";
}

} // namespace
