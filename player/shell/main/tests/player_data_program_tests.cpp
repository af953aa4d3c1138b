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

#include <algorithm>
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
        kiv::test::addToFirstRunProfile(m_app, elements);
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
        return kiv::test::linesOf(kiv::test::readFile(errorFile()));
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

const char *const ControllerConnection =
    "<mop><connection><name>VJOUT</name><entry>_default</entry>"
    "<encoding>ShiftJIS</encoding></connection></mop>";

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
    ASSERT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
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
    ASSERT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
}

// A take larger than a document may be never reaches the displays; the
// player says why, with the limit.
TEST_F(PlayerData, AnOverSizeDocumentClosesItsConnectionAndIsTold) {
    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    Client controller(m_vjPort);
    controller.send(ControllerConnection);
    ASSERT_NE(controller.next(), "");
    // The player may close the connection before the client has written it all.
    controller.sendUntilClosed("<mop><send><load>" + std::string(5 * 1024 * 1024, 'a') +
                               ".swf</load></send></mop>");
    EXPECT_TRUE(controller.waitClosed());
    ASSERT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
    const std::vector<std::string> lines = errorLines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) {
                                return line.starts_with("LumoraPlayer2: ") &&
                                       line.find("1048576") != std::string::npos &&
                                       line.find("closed") != std::string::npos;
                            }),
              1)
        << kiv::test::readFile(errorFile());
}

// A client that keeps sending documents the player refuses is told about
// at first only, so that it cannot fill the log; its close is still told.
TEST_F(PlayerData, AClientsRefusedDocumentsAreToldAtFirstOnly) {
    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    Client controller(m_vjPort);
    controller.send(ControllerConnection);
    ASSERT_NE(controller.next(), "");
    std::string tooManyAttributes = "<mop";
    for (int i = 0; i < 300; ++i)
        tooManyAttributes += " a" + std::to_string(i) + "='1'";
    tooManyAttributes += "/>";
    for (int i = 0; i < 40; ++i)
        controller.send(tooManyAttributes);
    controller.sendUntilClosed("<mop><send>" + std::string(2 * 1024 * 1024, 'a'));
    EXPECT_TRUE(controller.waitClosed());
    ASSERT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
    const std::vector<std::string> lines = errorLines();
    auto told = [&lines](std::string_view text) {
        return std::count_if(lines.begin(), lines.end(), [text](const std::string &line) {
            return line.starts_with("LumoraPlayer2: ") && line.find(text) != std::string::npos;
        });
    };
    EXPECT_EQ(told("300 attributes on one element"), 5) << kiv::test::readFile(errorFile());
    EXPECT_EQ(told("further problems are not logged"), 1);
    EXPECT_EQ(told("without ending a document"), 1);
}

// ---- settings files and a data folder the player cannot write ----

// The lines that name the file.
std::vector<std::string> linesNaming(const std::vector<std::string> &lines,
                                     const std::string &path) {
    std::vector<std::string> naming;
    for (const std::string &line : lines)
        if (line.find(" " + path + " ") != std::string::npos)
            naming.push_back(line);
    return naming;
}

// A profile or profile configuration broken by hand: the player still
// starts, on the defaults, says on standard error which file it ignores and
// why, and leaves the file as the user has it.
TEST_F(PlayerData, ASettingsFileThatIsNotXmlIsToldAndKept) {
    for (const char *file :
         {"Settings/Server/ProfileConfig.xml", "Settings/Profiles/Default.xml"}) {
        SCOPED_TRACE(file);
        fs::remove_all(m_root.path() / "data");
        fs::remove(errorFile());
        const fs::path copy = firstRun() / file;
        const std::string good = kiv::test::readFile(copy);
        const std::string broken = "PROFILE_PATH = Settings/Profiles/Default.xml\n";
        kiv::test::writeFile(copy, broken);

        auto player = start();
        ASSERT_TRUE(player->started());
        ASSERT_TRUE(waitListening(*player));
        ASSERT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
        kiv::test::writeFile(copy, good);

        const fs::path path = dataFolder() / file;
        EXPECT_EQ(kiv::test::readFile(path), broken);
        const std::vector<std::string> told = linesNaming(errorLines(), path.string());
        ASSERT_EQ(told.size(), 1u) << kiv::test::readFile(errorFile());
        EXPECT_TRUE(told[0].starts_with("LumoraPlayer2: the settings file " + path.string() +
                                        " cannot be read (Start tag expected"))
            << told[0];
    }
}

// Every file below the folder with its bytes, for comparing before and after.
std::vector<std::pair<std::string, std::string>> contentsOf(const fs::path &folder) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        files.emplace_back(entry.path().string(),
                           entry.is_regular_file() ? kiv::test::readFile(entry.path()) : "");
    std::sort(files.begin(), files.end());
    return files;
}

void setWritable(const fs::path &folder, bool writable) {
    const auto write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    const auto change = writable ? fs::perm_options::add : fs::perm_options::remove;
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_symlink())
            fs::permissions(entry.path(), write, change);
    fs::permissions(folder, write, change);
}

// A data folder that cannot be written (a read-only copy, a full disk): the
// player serves from it, and each file it could not save is told once on
// standard error.
TEST_F(PlayerData, AReadOnlyDataFolderIsServedAndEveryFailedSaveIsTold) {
    addToProfile("<REPOSITORY_PATH>Repositories</REPOSITORY_PATH>");
    kiv::test::writeFile(firstRun() / "Repositories" / "Default.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Repository>"
                         "<REPOSITORY_ATTRIBUTE REPOSITORY_CONNECTION_NAME=\"_default\"/>"
                         "<REPOSITORY_ENTRIES/></Repository>\n");
    {
        auto first = start();
        ASSERT_TRUE(first->started());
        ASSERT_TRUE(waitListening(*first));
        ASSERT_EQ(first->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
    }
    fs::remove(errorFile());
    setWritable(dataFolder(), false);
    const auto before = contentsOf(dataFolder());

    // The superuser writes where the permissions say no; without the
    // capabilities that allow it, the player meets the folder as a user does.
    std::vector<std::string> arguments;
    fs::path program = m_app / "bin" / "LumoraPlayer2";
    if (::geteuid() == 0) {
        if (!fs::exists("/usr/bin/setpriv")) {
            setWritable(dataFolder(), true);
            GTEST_SKIP() << "run as root without setpriv to drop the right to write anywhere";
        }
        arguments = {"--bounding-set=-dac_override,-dac_read_search,-fowner", program.string()};
        program = "/usr/bin/setpriv";
    }
    auto player = std::make_unique<ChildProcess>(
        program, arguments,
        kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "run"), errorFile());
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    {
        Client controller(m_vjPort);
        controller.send(ControllerConnection);
        ASSERT_TRUE(controller.waitMessages(1));
        Client repository(m_repositoryPort);
        repository.send(repositoryConnection("utf-8"));
        repository.send(R"(<mop><putValue entryID="k"><v/></putValue></mop>)");
        repository.send(R"(<mop><getValue entryID="k"/></mop>)");
        EXPECT_EQ(repository.next(),
                  R"(<moml><requestResult entryID="k" ><v/></requestResult></moml>)");
    }
    EXPECT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
    const std::vector<std::string> errors = errorLines();
    setWritable(dataFolder(), true);

    EXPECT_EQ(contentsOf(dataFolder()), before);
    // What the end saves: the options and the changed repository, each once,
    // and nothing else (the playlist sets list the books as they stand).
    std::vector<std::string> expected;
    for (const char *file : {"Repositories/Default.xml", "Settings/Server/Option.xml"})
        expected.push_back("LumoraPlayer2: the changes to " + (dataFolder() / file).string() +
                           " were not saved: the file is read-only; the file keeps what it held "
                           "before");
    std::vector<std::string> told;
    for (const std::string &line : errors)
        if (line.starts_with("LumoraPlayer2: the changes to "))
            told.push_back(line);
    std::sort(told.begin(), told.end());
    EXPECT_EQ(told, expected);
}

// ---- what interrupted saves left ----

// A kill in the middle of saves leaves their temporary files in the data
// folder; the next start takes them away, and only them.
TEST_F(PlayerData, AStartRemovesWhatInterruptedSavesLeftAndNothingElse) {
    {
        auto first = start();
        ASSERT_TRUE(first->started());
        ASSERT_TRUE(waitListening(*first));
        ASSERT_EQ(first->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
    }
    // No process has a number this high: its saves ended long ago.
    const std::string ended = "999999999";
    const std::vector<std::string> leftovers = {
        ".kivsave-" + ended + "-abcdef",
        "Settings/Server/.kivtmp" + ended + ".4",
        "Settings/PlayListSet/.kivsave-Ab3dE9",
        "MyLists/PlayList/.kivtmp" + ended + ".0",
    };
    const std::vector<std::string> userFiles = {
        "Settings/Server/.kivsave-notes.txt",
        "Movies/.kivtmp-mine.xml",
        "kivsave-" + ended + "-abcdef",
        "Settings/Server/.kivtmp" + ended + ".4.bak",
    };
    for (const std::string &name : leftovers)
        kiv::test::writeFile(dataFolder() / name, "");
    for (const std::string &name : userFiles)
        kiv::test::writeFile(dataFolder() / name, "mine");
    // A link named like a leftover is no file of ours, and neither is what it
    // points to.
    const fs::path linked = m_root.path() / "linked.xml";
    kiv::test::writeFile(linked, "mine");
    const fs::path link = dataFolder() / "Settings" / (".kivsave-" + ended + "-linked");
    fs::create_symlink(linked, link);

    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    for (const std::string &name : leftovers)
        EXPECT_FALSE(fs::exists(dataFolder() / name)) << name;
    for (const std::string &name : userFiles)
        EXPECT_EQ(kiv::test::readFile(dataFolder() / name), "mine") << name;
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(kiv::test::readFile(linked), "mine");
    ASSERT_EQ(player->terminate(SIGTERM), 0) << kiv::test::readFile(errorFile());
}

} // namespace
