// The midimop tool, run as a separate process against the test registry.
#include "TestSupport.h"
#include "kivtest/files.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

// POSIX leaves the declaration of this variable to the program; midimop() hands it to posix_spawn
// so that the tool runs with the test's own environment.
extern char **environ;

namespace miditest {
namespace {

const std::string kSchemas = std::string(KIV_TEST_BIN_DIR) + "/../Settings/Effector";
const std::string kSample =
    std::string(KIV_TEST_BIN_DIR) + "/../SampleData/MidiClientData/Sample/effectors/sample.xml";

// The status stays -1 when the tool could not be started or was ended by a signal, so a comparison
// with 0, 1 or 2 fails in both cases.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs midimop with `arguments`, `input` on standard input, and collects both
// outputs through files of the test's folder.
ToolRun midimop(const kiv::test::TempFolder &folder, std::vector<std::string> arguments,
                const std::string &input = {}) {
    // Plain files instead of pipes let the tool write any amount to both outputs while the test
    // just waits, without a full pipe blocking either side. The names are fixed, so a second run
    // in the same folder replaces the files of the first.
    const auto in = folder / "stdin.txt", out = folder / "stdout.txt", err = folder / "stderr.txt";
    kiv::test::writeFile(in, input);
    // argv[0] has to be the full path, because posix_spawn does not search PATH. The insertion
    // must come before the pointers are collected: it moves the strings, and pointers taken
    // earlier would no longer be valid.
    arguments.insert(arguments.begin(), std::string(KIV_TEST_BIN_DIR) + "/midimop");
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    // The argument array has no length of its own; the null pointer marks its end.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ToolRun run;
    pid_t pid = 0;
    // The result is an error number, with 0 for success; errno is not the place to look.
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return run;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit code has a meaning only after a normal exit, so a crash is reported as -1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = kiv::test::readFile(out);
    run.err = kiv::test::readFile(err);
    return run;
}

const char *const kFlash = "<selectEffect><targets><target type=\"key\">Flash</target></targets>"
                           "</selectEffect>";
const char *const kBlur = "<selectEffect><targets><target type=\"key\">Blur</target></targets>"
                          "</selectEffect>";

// Thirteen requests give thirteen lines in the same order. Notes 60 and 72 share a text, control 7
// answers 0.25 for 10 and 0.75 for 100, and RPN:101 is asked before and after note 36 to show that
// its answer stays the same. The last four requests find no effector or, for value 128, no stream.
TEST(Midimop, AnswersTheQueriesOfTheSampleProject) {
    kiv::test::TempFolder folder;
    ToolRun run = midimop(folder, {kSchemas, kSample},
                          "note 60 100\nnote 60 0\nnote 72 5\ncontrol 7 10\ncontrol 7 100\n"
                          "control RPN:101 3\nnote 36 100\ncontrol RPN:101 3\nnote 36 0\n"
                          "note 61 1\ncontrol 8 1\npitchbend 3\nnote 60 128\n");
    EXPECT_EQ(run.status, 0) << run.err;
    // The four "-" answers must leave standard error empty: a well-formed request without an
    // answer is not an error.
    EXPECT_EQ(run.err, "");
    const std::string both = std::string("<mop>") + kFlash + kBlur + "</mop>";
    EXPECT_EQ(run.out,
              "<mop><load target=\"Layer1, Layer2\"/></mop>\n"
              "<mop/>\n"
              "<mop><load target=\"Layer1, Layer2\"/></mop>\n"
              "<mop><setEffect><targets><target type=\"key\">Fader</target></targets><parameters>"
              "<parameter>0.25</parameter></parameters></setEffect></mop>\n"
              "<mop><setEffect><targets><target type=\"key\">Fader</target></targets><parameters>"
              "<parameter>0.75</parameter></parameters></setEffect></mop>\n" +
                  both + "\n<mop><send>hold</send></mop>\n" + both + "\n" + both +
                  "\n-\n-\n-\n-\n");
}

// The broken file stands before the sample, so the answer for note 60 proves that loading went on
// after the failure. The exit status 1 comes from that file; the malformed request "bogus" costs a
// "-" and a message but does not change the status.
TEST(Midimop, AFailingFileIsReportedAndTheOthersStillLoad) {
    kiv::test::TempFolder folder;
    const auto broken = folder / "broken.xml";
    kiv::test::writeFile(broken, "this is not XML");
    ToolRun run = midimop(folder, {kSchemas, broken.string(), kSample}, "note 60 1\nbogus\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "<mop><load target=\"Layer1, Layer2\"/></mop>\n-\n");
    // Searching backwards from position 0 is a "starts with" test. The file error must come first
    // because the tool loads its files before it reads a request.
    EXPECT_EQ(run.err.rfind("error: " + broken.string() + ": ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("error: bogus: "), std::string::npos) << run.err;
}

TEST(Midimop, HostileDefinitionsGiveErrorsOrPlainText) {
    kiv::test::TempFolder folder;
    const auto secret = folder / "secret.txt";
    kiv::test::writeFile(secret, "SECRET");
    const std::string entity = "<!DOCTYPE mop [<!ENTITY x SYSTEM \"file://" + secret.string() +
                               "\">]><mop><send>&x;</send></mop>";
    // Inside CDATA the entity declaration is mere characters to the parser of the definition file,
    // so this file loads. Note 1 returns the text directly, while note 2 links the entry "e" twice
    // and so goes through composition.
    const auto inText = folder / "entity-text.xml";
    kiv::test::writeFile(
        inText,
        "<effectors><effector type=\"link\"><streams><stream type=\"direct\" entryName=\"e\">"
        "<mop><![CDATA[" +
            entity +
            "]]></mop></stream></streams></effector>"
            "<effector type=\"note\" entryName=\"1\"><streams><stream type=\"direct\" "
            "entryName=\"127\"><mop><![CDATA[" +
            entity +
            "]]></mop></stream></streams></effector>"
            "<effector type=\"note\" entryName=\"2\"><streams><stream type=\"link\" "
            "entryName=\"127\" "
            "link=\"e,e\"/></streams></effector></effectors>");
    // Here the entity belongs to the definition file itself, which must be refused as a whole;
    // note 3 therefore has no effector and answers "-".
    const auto inFile = folder / "entity-file.xml";
    kiv::test::writeFile(inFile, "<!DOCTYPE effectors [<!ENTITY x SYSTEM \"file://" +
                                     secret.string() +
                                     "\">]><effectors><effector type=\"note\" entryName=\"3\">"
                                     "<streams><stream type=\"direct\" entryName=\"127\"><mop>&x;"
                                     "</mop></stream></streams></effector></effectors>");
    // 2000000000 still fits in a signed 32-bit integer, so this refusal is a different case from a
    // number outside that range.
    const auto huge = folder / "huge.xml";
    kiv::test::writeFile(huge, "<effectors><effector type=\"note\" entryName=\"4\"><streams>"
                               "<stream type=\"direct\" entryName=\"2000000000\"><mop>x</mop>"
                               "</stream></streams></effector></effectors>");

    ToolRun run = midimop(folder, {kSchemas, inText.string(), inFile.string(), huge.string()},
                          "note 1 5\nnote 2 5\nnote 3 5\nnote 4 5\n");
    EXPECT_EQ(run.status, 1);
    // A direct text is handed on as written; a composition drops what does
    // not parse without its entity.
    EXPECT_EQ(run.out, entity + "\n<mop/>\n-\n-\n");
    // The direct answer does contain the file's name, but in lower case; the case-sensitive search
    // matches the content alone.
    EXPECT_EQ(run.out.find("SECRET"), std::string::npos);
    EXPECT_NE(run.err.find("error: " + inFile.string() + ": "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("error: " + huge.string() + ": "), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("error: " + inText.string()), std::string::npos) << run.err;
}

TEST(Midimop, UsageAndMissingSchemas) {
    kiv::test::TempFolder folder;
    // Without arguments the tool stops at its usage message, before any component is created.
    EXPECT_EQ(midimop(folder, {}).status, 2);
    // The test's folder exists but holds no schema, so the run ends with 1 before the sample is
    // loaded.
    ToolRun run = midimop(folder, {folder.path().string(), kSample});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("effectors_scheme.xml"), std::string::npos) << run.err;
}

} // namespace
} // namespace miditest
