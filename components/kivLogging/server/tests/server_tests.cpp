/*
 * Tests the logging server through COM, both directly and behind the factory and the agent, by
 * reading back the log file it writes. The fixture points XDG_STATE_HOME at a folder of the test's
 * own, so it must be set before a server first opens its file. The cases cover the path from agent
 * to file, the line format at each level, and a state folder that cannot be used.
 */
#include "kivLoggingSvr.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

using namespace kiv::com;
namespace fs = std::filesystem;

namespace {

// Initialised before main runs the tests, which is when the environment has to be registered;
// googletest takes ownership of the object.
const auto *const registryEnvironment = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libkivLogging.so", "libkivLoggingSvr.so"}));

// Each test writes its own log file.
class ServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder is named after the running test, so tests do not see each other's lines.
        m_dir =
            kiv::test::tempDir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::create_directories(m_dir / "state");
        setenv("XDG_STATE_HOME", (m_dir / "state").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("XDG_STATE_HOME");
        fs::remove_all(m_dir);
    }
    fs::path logFile() const { return m_dir / "state" / "KIV" / "log" / "kivLoggingSvr.log"; }
    std::vector<std::string> logLines() const {
        // A missing file simply yields no lines, so a test that expects records fails on the
        // count.
        std::ifstream in(logFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    static ComPtr<IKivLogger> createServer() {
        ComPtr<IKivLogger> server;
        EXPECT_EQ(createInstance(kivLogging::ProgIdLoggingServer, &server), S_OK);
        return server;
    }

    fs::path m_dir;
};

const std::string timePattern = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})";

TEST_F(ServerTest, RecordThroughTheAgentReachesTheLogFile) {
    ComPtr<IKivLoggerFactory> factory;
    ASSERT_EQ(createInstance(kivLogging::ProgIdKivLoggerFactory, &factory), S_OK);
    ComPtr<IKivLogger> agent;
    ASSERT_EQ(factory->createLog(Bstr(u"agent"), Bstr(u"LumoraPlayer2"), Bstr(u""), agent.put()),
              S_OK);
    // The factory falls back to the null logger when it finds no server, and that would accept the
    // line too; this check tells the two apart.
    ASSERT_TRUE(agent.as<IKivLoggerAgent>());
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(agent->info(Bstr(u"再生を開始しました"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    // Releasing the agent waits until its worker has run every queued command. Reading the file
    // before this point would race with the worker.
    agent.reset();

    std::vector<std::string> lines = logLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex(timePattern + " INFO \\[LumoraPlayer2\\] 再生を開始しました")))
        << lines[0];
    // The server creates the file with mode 0600, so nothing may be granted to group or others.
    EXPECT_EQ(fs::status(logFile()).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

// The first server is never initialised, so its lines carry the default name and its first write
// opens the file.
TEST_F(ServerTest, OneLinePerRecordWithItsLevel) {
    ComPtr<IKivLogger> server = createServer();
    ASSERT_TRUE(server);
    using Method = HRESULT (IKivLogger::*)(BSTR, VARIANT_BOOL *);
    struct Case {
        Method method;
        const char16_t *text;
        const char *line;
    };
    // The line column is a regular expression: four backslashes in the source match one in the
    // file. The text with a real line feed and carriage return must therefore come back as a
    // single line showing \n and \r.
    const Case cases[] = {
        {&IKivLogger::trace, u"t", "TRACE \\[Unknown\\] t"},
        {&IKivLogger::debug, u"two\nlines\r", "DEBUG \\[Unknown\\] two\\\\nlines\\\\r"},
        {&IKivLogger::info, u"", "INFO \\[Unknown\\] "},
        {&IKivLogger::warn, u"w", "WARN \\[Unknown\\] w"},
        {&IKivLogger::error, u"e", "ERROR \\[Unknown\\] e"},
        {&IKivLogger::fatal, u"f", "FATAL \\[Unknown\\] f"},
    };
    for (const Case &c : cases) {
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ((server.get()->*c.method)(Bstr(c.text), &result), S_OK);
        EXPECT_EQ(result, VARIANT_TRUE);
        // The null result pointer is refused before anything is written, so these calls add no
        // lines to the count checked below.
        EXPECT_EQ((server.get()->*c.method)(Bstr(c.text), nullptr), E_POINTER);
    }
    // A second logger appends to the same file under its own name.
    ComPtr<IKivLogger> other = createServer();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(other->initializeLog(Bstr(u"Cueforge"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    ASSERT_EQ(other->warn(Bstr(u"second"), &result), S_OK);

    std::vector<std::string> lines = logLines();
    // Six cases plus the one line of the second logger make seven.
    ASSERT_EQ(lines.size(), std::size(cases) + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(timePattern + " " + cases[i].line)))
            << lines[i];
    EXPECT_TRUE(
        std::regex_match(lines.back(), std::regex(timePattern + " WARN \\[Cueforge\\] second")))
        << lines.back();
}

TEST_F(ServerTest, AnUnwritableLogFolderFailsInitialisation) {
    // A regular file stands where the state folder should be, so neither the log folder nor the
    // log file can be created beneath it.
    std::ofstream(m_dir / "not-a-folder") << "x";
    setenv("XDG_STATE_HOME", (m_dir / "not-a-folder").c_str(), 1);
    ComPtr<IKivLogger> server = createServer();
    // Starts as true so that the check proves the server wrote the false itself.
    VARIANT_BOOL result = VARIANT_TRUE;
    ASSERT_EQ(server->initializeLog(Bstr(u"x"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    ASSERT_EQ(server->info(Bstr(u"x"), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);

    // Asked for by name, such a server makes createLog fail.
    ComPtr<IKivLoggerFactory> factory;
    ASSERT_EQ(createInstance(kivLogging::ProgIdKivLoggerFactory, &factory), S_OK);
    ComPtr<IKivLogger> logger;
    // The factory's probe only creates the server and does not initialise it, so the server counts
    // as found and the failure shows up here, in initializeLog.
    EXPECT_EQ(
        factory->createLog(Bstr(u"kivLoggingSvr.KivLoggerProc"), Bstr(u"x"), nullptr, logger.put()),
        DISP_E_EXCEPTION);
    EXPECT_FALSE(logger);
}

} // namespace
