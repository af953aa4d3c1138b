// The built player and what it keeps in its data folder, tried as a user
// meets it: values put over the repository port read back after a restart,
// settings files broken by hand, a data folder that cannot be written and the
// leftovers of saves a kill cut short.
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv::test::ChildProcess;
using Client = kiv::test::DocumentClient;

class PlayerData : public ::testing::Test {
  protected:
    void SetUp() override {
        m_app = m_root.path() / "app";
        kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), m_app);
    }

    fs::path dataFolder() const { return m_root.path() / "data" / "KIV" / "Lumora"; }
    fs::path firstRun() const { return m_app / "First Run"; }
    fs::path errorFile() const { return m_root.path() / "stderr.txt"; }

    // Adds elements to the profile the first run copies.
    void addToProfile(const std::string &elements) {
        const fs::path profile = firstRun() / "Settings" / "Profiles" / "Default.xml";
        std::string text = kiv::test::readFile(profile);
        text.replace(text.rfind("</Profile>"), 10, elements + "</Profile>");
        kiv::test::writeFile(profile, text);
    }

    // The player on its own data home and runtime folder; what it writes to
    // standard error is kept in errorFile().
    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(
            m_app / "bin" / "LumoraPlayer2", std::vector<std::string>{},
            kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "run"),
            errorFile());
    }

    // Reads the listening line; false when it did not come.
    bool waitListening(ChildProcess &player) {
        const std::string line = player.readLine();
        const kiv::test::PlayerPorts ports = kiv::test::playerPorts(line);
        m_vjPort = ports.vj;
        m_repositoryPort = ports.repository;
        if (m_vjPort <= 0 || m_repositoryPort <= 0) {
            ADD_FAILURE() << "listening line: \"" << line << '"';
            return false;
        }
        return true;
    }

    // The lines the player wrote to standard error so far.
    std::vector<std::string> errorLines() const {
        std::vector<std::string> lines;
        std::string text = kiv::test::readFile(errorFile());
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    kiv::test::TempFolder m_root;
    fs::path m_app;
    int m_vjPort = 0;
    int m_repositoryPort = 0;
};

// ---- the repository port ----

std::string repositoryConnection(const std::string &encoding) {
    return "<mop><connection><name>REPOSITORY</name><entry>_default</entry><encoding>" + encoding +
           "</encoding></connection></mop>";
}

TEST_F(PlayerData, ARepositoryValueKeepsCharactersCodePage932LacksAcrossARestart) {
    addToProfile("<REPOSITORY_PATH>Repositories</REPOSITORY_PATH>");
    // The file's encoding lacks the characters too.
    kiv::test::writeFile(firstRun() / "Repositories" / "Default.xml",
                         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<Repository>"
                         "<REPOSITORY_ATTRIBUTE REPOSITORY_CONNECTION_NAME=\"_default\"/>"
                         "<REPOSITORY_ENTRIES/></Repository>\n");
    // Hangul is not in code page 932; the kana and the sign are.
    const std::string value = R"(<v note="한 ü">한국 カナ ①</v>)";
    const std::string asReferences = "<v note=\"&#54620; &#252;\">&#54620;&#44397; カナ ①</v>";
    const std::string query = R"(<mop><getValue tagID="t" entryID="k"/></mop>)";
    auto reply = [](const std::string &stored) {
        return R"(<moml><requestResult tagID="t" entryID="k" >)" + stored +
               "</requestResult></moml>";
    };
    auto readBack = [&](int round) {
        SCOPED_TRACE(round);
        Client utf8(m_repositoryPort);
        utf8.send(repositoryConnection("utf-8"));
        utf8.send(query);
        EXPECT_EQ(utf8.next(), reply(value));
        Client shiftJis(m_repositoryPort);
        shiftJis.send(repositoryConnection("ShiftJIS"));
        shiftJis.send(query);
        EXPECT_EQ(shiftJis.next(), kiv::text::utf8ToCp932(reply(asReferences)));
    };

    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    {
        Client writer(m_repositoryPort);
        writer.send(repositoryConnection("utf-8"));
        writer.send("<mop><putValue entryID=\"k\">" + value + "</putValue></mop>");
    }
    readBack(1);
    ASSERT_EQ(player->terminate(SIGTERM), 0);
    EXPECT_NE(kiv::test::readFile(dataFolder() / "Repositories" / "Default.xml")
                  .find(kiv::text::utf8ToCp932(asReferences)),
              std::string::npos);

    player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    readBack(2);
    // A ShiftJIS client's references reach a UTF-8 client as the characters.
    {
        Client writer(m_repositoryPort);
        writer.send(repositoryConnection("ShiftJIS"));
        writer.send(kiv::text::utf8ToCp932("<mop><putValue entryID=\"k\">" + asReferences +
                                           "</putValue></mop>"));
    }
    readBack(3);
    ASSERT_EQ(player->terminate(SIGTERM), 0);
}

} // namespace
