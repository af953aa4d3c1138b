// The built player run as its users run it: a process on a copy of the
// application folder whose First Run options ask for ports 0, an empty data
// home and a runtime folder of its own, driven by clients over loopback TCP.
#include "ProcessTestSupport.h"
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv::test::ChildProcess;
using kiv::test::kChildTimeout;
using Client = kiv::test::DocumentClient;

// The service name goes into the request exactly as given, and its case matters: "VJOUT" is
// answered while "vjout" gets the connection closed. The notify text is placed unescaped inside
// the connection element, so it must already be markup.
std::string connection(const std::string &service, const std::string &notify = "") {
    return "<mop><connection><name>" + service +
           "</name><entry>_default</entry><encoding>ShiftJIS</encoding>" + notify +
           "</connection></mop>";
}

// Judges by a fresh connection attempt, so a true result says something only about a port that was
// seen listening before, as after the player's exit.
bool refuses(int port) {
    Client client(port);
    return !client.connected();
}

// Each test works in a temporary folder of its own. Anything changed under m_app has to be in
// place before start(), and the ports are valid only after waitListening() has returned true.
class PlayerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        m_app = m_root.path() / "app";
        kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), m_app);
    }

    // Lies inside the temporary folder and is handed to the player through its environment, so the
    // lock file found here belongs to this test's player alone.
    fs::path runtimeFolder() const { return m_root.path() / "run"; }
    fs::path dataFolder() const { return m_root.path() / "data" / "KIV" / "Lumora"; }

    // Adds elements to the profile the first run copies.
    void addToProfile(const std::string &elements) {
        // Must come before start(): the profile is copied during the player's first run, so a
        // later change to the First Run tree would not reach it.
        kiv::test::addToFirstRunProfile(m_app, elements);
    }

    // Returns without waiting for the player to serve; waitListening() does that. Every call
    // passes the same data and runtime folders, so two calls in one test give two instances that
    // compete for one lock.
    std::unique_ptr<ChildProcess> start() {
        return std::make_unique<ChildProcess>(
            m_app / "bin" / "LumoraPlayer2", std::vector<std::string>{},
            kiv::test::playerEnvironment(m_root.path() / "data", runtimeFolder()));
    }

    // Reads the listening line; false when it did not come.
    bool waitListening(ChildProcess &player) {
        const std::string line = player.readLine();
        const kiv::test::PlayerPorts ports = kiv::test::playerPorts(line);
        // Both ports at 0 means the line did not parse or never came, and the text received is put
        // into the failure. If just one port is missing, the final check returns false without
        // this message.
        if (ports.vj == 0 && ports.repository == 0) {
            ADD_FAILURE() << "listening line: \"" << line << '"';
            return false;
        }
        m_vjPort = ports.vj;
        m_repositoryPort = ports.repository;
        return m_vjPort > 0 && m_repositoryPort > 0;
    }

    // Probes the lock by trying to take it. A file that is missing counts as not free, because the
    // open does not create it, so the test also notices a player that removed or never made its
    // lock file.
    bool lockIsFree() const {
        const fs::path lock =
            runtimeFolder() / "LUMORAPLAYER2_H__ACA9BDBE_E14F_4328_BB33_970829E7D1B6.lock";
        const int fd = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        // LOCK_NB makes the probe return at once when the player holds the lock instead of
        // blocking the test. When the probe does get the lock, closing the descriptor gives it
        // back, so a later start is not disturbed.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    }

    kiv::test::TempFolder m_root;
    fs::path m_app;
    // The ports really bound, read from the listening line; the options ask for 0. Each successful
    // parse in waitListening() overwrites them, so they describe the player waited for last.
    int m_vjPort = 0;
    int m_repositoryPort = 0;
};

TEST_F(PlayerProgram, ServesDisplaysAndControllersAndEndsCleanlyOnSIGTERM) {
    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    EXPECT_TRUE(fs::exists(dataFolder() / "buildInfo.xml"));
    // The start-up page is built at the start from the First Run tree's
    // template project, in code page 932 with the option ports.
    const std::string startPage = kiv::test::readFile(dataFolder() / "Movies" / "index.html");
    EXPECT_TRUE(startPage.starts_with("<!doctype html>\r\n")) << startPage;
    // The page is expected to show the 0 written in the options, not the port in m_vjPort. The
    // literal is UTF-8 here and the page's bytes are code page 932, so it has to be converted
    // before the search.
    EXPECT_NE(startPage.find(kiv::text::utf8ToCp932("VJポート 0 / リポジトリ REPOSITORY ポート 0")),
              std::string::npos)
        << startPage;
    const fs::path lock =
        runtimeFolder() / "LUMORAPLAYER2_H__ACA9BDBE_E14F_4328_BB33_970829E7D1B6.lock";
    struct stat lockStat {};
    ASSERT_EQ(::stat(lock.c_str(), &lockStat), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for anyone else.
    EXPECT_EQ(lockStat.st_mode & 0777, 0600u);
    EXPECT_FALSE(lockIsFree());

    Client display(m_vjPort);
    display.send(connection("VJIN"));
    // waitMessages() takes the total since connecting, not the number of new messages: 1 is the
    // greeting at index 0, and the later 3 covers the greeting plus two more at indexes 1 and 2.
    ASSERT_TRUE(display.waitMessages(1));
    EXPECT_TRUE(display.messages()[0].starts_with("<moml><play />")) << display.messages()[0];

    Client controller(m_vjPort);
    controller.send(connection("VJOUT"));
    ASSERT_TRUE(controller.waitMessages(1));
    EXPECT_TRUE(controller.messages()[0].starts_with(
        R"(<moml><current type="PlayList" target="0" parameter="0"  > <items><item>PlayList</item>)"))
        << controller.messages()[0];

    // One request with two parts reaches the display as two messages: the content of send is
    // passed on as it stands, and selectEffect is rewritten with the effect number 3 as its text.
    controller.send(
        "<mop><send><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></send>"
        R"(<selectEffect effectNumber="3"><parameters><parameter>0</parameter></parameters>)"
        "</selectEffect></mop>");
    ASSERT_TRUE(display.waitMessages(3));
    EXPECT_EQ(display.messages()[1],
              "<moml><load>a.swf</load><gotoAndPlay>start</gotoAndPlay></moml>");
    EXPECT_EQ(display.messages()[2], R"(<moml><selectEffect target="0" >3</selectEffect></moml>)");
    // Messages end with a NUL byte. The string is built by length because a plain "\0" literal
    // would convert to an empty string, which every text ends with, and the check could not fail.
    EXPECT_TRUE(display.received().ends_with(std::string(1, '\0')));

    // A display that joins after the commands gets the current state in its first message. The
    // elements are written differently there, with a space before the closing bracket, so the
    // expected texts differ from those sent live.
    Client late(m_vjPort);
    late.send(connection("VJIN"));
    ASSERT_TRUE(late.waitMessages(1));
    EXPECT_NE(late.messages()[0].find("<gotoAndPlay >start</gotoAndPlay>"), std::string::npos)
        << late.messages()[0];
    EXPECT_NE(late.messages()[0].find(R"(<selectEffect target="0" >3</selectEffect>)"),
              std::string::npos)
        << late.messages()[0];

    // Two queries in one request are answered in one message, in the order asked, each carrying
    // its own tagID so the controller can match them.
    controller.send(R"(<mop><getList tagID="a"><targets/></getList>)"
                    R"(<getEnvironment tagID="t1">MovieConnect</getEnvironment></mop>)");
    ASSERT_TRUE(controller.waitMessages(2));
    EXPECT_EQ(controller.messages()[1],
              R"(<moml><list tagID="a" ><items><item>PlayList</item><item>LinkMovie</item>)"
              R"(<item>RepeatEffect</item><item>OnAirContents</item></items></list>)"
              R"(<environment name="MovieConnect" tagID="t1">0,1</environment></moml>)");

    // This client asks for results but not for state, and the connection itself is then answered.
    // The encoding test connects to the same port without notify, and the first message it reads
    // there is the answer to its getValue.
    Client repository(m_repositoryPort);
    repository.send("<mop><connection><name>REPOSITORY</name><entry>_default</entry>"
                    "<encoding>ShiftJIS</encoding><notify><state>false</state>"
                    "<result>true</result></notify></connection></mop>");
    ASSERT_TRUE(repository.waitMessages(1));
    EXPECT_EQ(repository.messages()[0], "<moml><resultConnection/></moml>");

    // Service names, unlike encoding names, are matched with regard to case. The refusal is
    // silent: the connection closes without a single byte sent.
    Client unknown(m_vjPort);
    unknown.send(connection("vjout"));
    EXPECT_TRUE(unknown.waitClosed());
    EXPECT_EQ(unknown.received(), "");

    // The time is taken just before the signal, so a later one can only come from the shutdown.
    // Seconds and nanoseconds are both compared because the whole test may run within one second.
    const fs::path option = dataFolder() / "Settings" / "Server" / "Option.xml";
    struct stat before {};
    ASSERT_EQ(::stat(option.c_str(), &before), 0);

    ASSERT_EQ(::kill(player->pid(), SIGTERM), 0);
    EXPECT_EQ(player->waitExit(), 0);
    struct stat after {};
    ASSERT_EQ(::stat(option.c_str(), &after), 0);
    EXPECT_TRUE(after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
                after.st_mtim.tv_nsec != before.st_mtim.tv_nsec)
        << "Option.xml was not written at exit";
    EXPECT_TRUE(refuses(m_vjPort));
    EXPECT_TRUE(refuses(m_repositoryPort));
    EXPECT_TRUE(lockIsFree());
    // This display stayed connected through the shutdown, so its connection must have been closed
    // from the player's side.
    EXPECT_TRUE(display.waitClosed());
}

// Encoding names are read without regard to case on both ports, as clients
// write them; a name the player does not know is refused with a reply. A
// take holding characters code page 932 lacks reaches a UTF-8 display whole
// and a ShiftJIS one with the code page's replacement.
TEST_F(PlayerProgram, EncodingNamesInAnyCaseOnBothPorts) {
    // The profile names a repository folder, and a file with the connection name "_default" is put
    // there, matching the entry the clients connect to. Both have to exist before start().
    addToProfile("<REPOSITORY_PATH>Repositories</REPOSITORY_PATH>");
    kiv::test::writeFile(m_app / "First Run" / "Repositories" / "Default.xml",
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Repository>"
                         "<REPOSITORY_ATTRIBUTE REPOSITORY_CONNECTION_NAME=\"_default\"/>"
                         "<REPOSITORY_ENTRIES/></Repository>\n");
    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    // Only sends the request. On the VJ port the caller must read the greeting with next() before
    // going on, or it would be taken for the answer to a later request.
    auto connect = [](Client &client, const std::string &service, const std::string &encoding) {
        client.send("<mop><connection><name>" + service + "</name><entry>_default</entry>" +
                    "<encoding>" + encoding + "</encoding></connection></mop>");
    };
    const std::string take = "<load>한국 日本語.swf</load>";
    for (const char *encoding : {"UTF-8", "Utf-8"}) {
        SCOPED_TRACE(encoding);
        Client display(m_vjPort);
        connect(display, "VJIN", encoding);
        ASSERT_NE(display.next(), "");
        Client shiftJisDisplay(m_vjPort);
        connect(shiftJisDisplay, "VJIN", "ShiftJIS");
        ASSERT_NE(shiftJisDisplay.next(), "");
        Client controller(m_vjPort);
        connect(controller, "VJOUT", encoding);
        ASSERT_NE(controller.next(), "");
        controller.send("<mop><send>" + take + "</send></mop>");
        EXPECT_EQ(display.next(), "<moml>" + take + "</moml>");
        EXPECT_EQ(shiftJisDisplay.next(),
                  kiv::text::utf8ToCp932("<moml><load>?? 日本語.swf</load></moml>"));

        Client repository(m_repositoryPort);
        connect(repository, "REPOSITORY", encoding);
        // The put is not answered here, so the next message read is the reply to getValue. Both go
        // over one connection, which keeps the put ahead of the get.
        repository.send(R"(<mop><putValue entryID="k">)" + take + "</putValue></mop>");
        repository.send(R"(<mop><getValue tagID="t" entryID="k"/></mop>)");
        EXPECT_EQ(repository.next(), R"(<moml><requestResult tagID="t" entryID="k" >)" + take +
                                         "</requestResult></moml>");
    }
    // The service name has to suit the port, so that the encoding is the only thing left to
    // refuse. Unlike an unknown service, this refusal sends an explanation before closing.
    for (int port : {m_vjPort, m_repositoryPort}) {
        Client refused(port);
        connect(refused, port == m_vjPort ? "VJOUT" : "REPOSITORY", "EUC-JP");
        EXPECT_EQ(refused.next(),
                  "<moml><error>unknown encoding: use utf-8 or ShiftJIS</error></moml>");
        EXPECT_TRUE(refused.waitClosed());
    }
    ASSERT_EQ(::kill(player->pid(), SIGTERM), 0);
    EXPECT_EQ(player->waitExit(), 0);
}

TEST_F(PlayerProgram, ASecondInstanceSaysSoAndLeavesTheDataFolderAlone) {
    auto first = start();
    ASSERT_TRUE(first->started());
    ASSERT_TRUE(waitListening(*first));
    // Paths with their modification times show added, removed and rewritten files alike. Directory
    // iteration has no fixed order, so the entries are sorted to make two listings comparable.
    auto listing = [this] {
        std::vector<std::pair<std::string, fs::file_time_type>> entries;
        for (const auto &entry : fs::recursive_directory_iterator(dataFolder()))
            entries.emplace_back(entry.path().string(), entry.last_write_time());
        std::sort(entries.begin(), entries.end());
        return entries;
    };
    const auto before = listing();

    auto second = start();
    ASSERT_TRUE(second->started());
    // An empty line means the second instance ended without announcing ports; its exit code 1
    // tells this refusal from a normal end.
    EXPECT_EQ(second->readLine(), "");
    EXPECT_EQ(second->waitExit(), 1);
    EXPECT_EQ(listing(), before);

    // The first instance must still be running and end normally with 0, here on SIGINT where other
    // tests use SIGTERM.
    ASSERT_EQ(::kill(first->pid(), SIGINT), 0);
    EXPECT_EQ(first->waitExit(), 0);
}

TEST_F(PlayerProgram, NamedCommandsFromAController) {
    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));

    Client display(m_vjPort);
    display.send(connection("VJIN"));
    ASSERT_TRUE(display.waitMessages(1));
    Client controller(m_vjPort);
    controller.send(connection("VJOUT"));
    ASSERT_TRUE(controller.waitMessages(1));

    // A name the player does not know still gets an items element, an empty one, so the answers
    // keep the order and number of the names asked.
    controller.send(
        R"(<mop><getCommandState tagID="c"><parameters><parameter>ResetServer</parameter>)"
        R"(<parameter>nope</parameter></parameters></getCommandState></mop>)");
    ASSERT_TRUE(controller.waitMessages(2));
    EXPECT_EQ(controller.messages()[1],
              R"(<moml><list tagID="c"><items><item>ResetServer</item><item></item>)"
              R"(<item>true</item><item>true</item></items><items/></list></moml>)");

    // A reset drops every client, the asking controller included.
    controller.send("<mop><command>ResetServer</command></mop>");
    EXPECT_TRUE(display.waitClosed());
    EXPECT_TRUE(controller.waitClosed());

    // The same port number is used without reading a new listening line: a reset drops the clients
    // but the player goes on accepting connections there.
    Client next(m_vjPort);
    next.send(connection("VJOUT"));
    ASSERT_TRUE(next.waitMessages(1));
    next.send("<mop><command>ServerExit</command></mop>");
    EXPECT_EQ(player->waitExit(), 0);
    EXPECT_TRUE(refuses(m_vjPort));
    EXPECT_TRUE(lockIsFree());
}

// The test program that reports its arguments, as an add-in of the profile.
std::string addInList(const fs::path &tool) {
    // A joined parameter is glued to the one before it instead of becoming an argument of its own:
    // "-x" followed by a joined "1" gives "-x1". The type "option" takes the text as the name of
    // an option and passes its value.
    auto parameter = [](const char *type, const char *text, bool join) {
        return std::string("<PARAMETER><COMMAND_PARAMETER_USING>True</COMMAND_PARAMETER_USING>"
                           "<COMMAND_PARAMETER_INSTRUCTION>") +
               text + "</COMMAND_PARAMETER_INSTRUCTION><COMMAND_PARAMETER_JOIN>" +
               (join ? "True" : "False") + "</COMMAND_PARAMETER_JOIN><COMMAND_PARAMETER_TYPE>" +
               type + "</COMMAND_PARAMETER_TYPE></PARAMETER>";
    };
    return "<ADDIN_AUTO_SHORTCUT>True</ADDIN_AUTO_SHORTCUT>"
           "<ADDIN_COMMAND_PROGRAMS><PROCESSES><PROCESS>"
           "<PROCESS_ACCESS_PERMISSION>True</PROCESS_ACCESS_PERMISSION>"
           "<PROCESS_PATH>" +
           tool.string() + "</PROCESS_PATH><PROCESS_PARAMETERS><PARAMETERS>" +
           parameter("text", "-x", false) + parameter("text", "1", true) +
           parameter("option", "SERVER_PORT", false) +
           "</PARAMETERS></PROCESS_PARAMETERS>"
           "<PROCESS_WINDOW_CLOSE_TIME_OUT>200</PROCESS_WINDOW_CLOSE_TIME_OUT>"
           "<PROCESS_THREAD_CLOSE_TIME_OUT>200</PROCESS_THREAD_CLOSE_TIME_OUT>"
           "<PROCESS_WINDOW_CLOSE_REGIST_MESSAGE></PROCESS_WINDOW_CLOSE_REGIST_MESSAGE>"
           "<PROCESS_CAPTION>Tool</PROCESS_CAPTION><PROCESS_COMMAND_NAME>Tool</"
           "PROCESS_COMMAND_NAME>"
           "<COMMAND_UPDATER_USING>False</COMMAND_UPDATER_USING>"
           "<COMMAND_UPDATER_TYPE>once</COMMAND_UPDATER_TYPE>"
           "</PROCESS></PROCESSES></ADDIN_COMMAND_PROGRAMS>";
}

// Waits for a process that is not ours to end.
bool waitGone(long long pid) {
    // waitpid() works only for a process's own children, and the add-in is started by the player.
    // A pidfd becomes readable when its process ends, and it keeps meaning that process even if
    // the number is used again. ESRCH means the process had already gone.
    const int handle = int(::syscall(SYS_pidfd_open, pid_t(pid), 0));
    if (handle < 0)
        return errno == ESRCH;
    pollfd watched{handle, POLLIN, 0};
    const bool gone = ::poll(&watched, 1, int(kChildTimeout.count())) > 0;
    ::close(handle);
    return gone;
}

TEST_F(PlayerProgram, AnAddInOfTheProfileStartsAndStopsByName) {
    // The tool is located from the test program's own path, so the result does not depend on the
    // working directory.
    const fs::path tool =
        fs::read_symlink("/proc/self/exe").parent_path() / "process-programs" / "kivproc_argv";
    addToProfile(addInList(tool));
    kivproctest::ReadyPipe ready;
    auto player = start();
    ASSERT_TRUE(player->started());
    ASSERT_TRUE(waitListening(*player));
    Client controller(m_vjPort);
    controller.send(connection("VJOUT"));
    ASSERT_TRUE(controller.waitMessages(1));
    const std::string stateQuery =
        R"(<mop><getCommandState tagID="s"><parameters><parameter>Tool</parameter>)"
        R"(</parameters></getCommandState></mop>)";
    // Only the last item varies: it is true while the add-in runs. The first two are its command
    // name and caption, both "Tool" in the profile.
    auto state = [](const char *checked) {
        return std::string(R"(<moml><list tagID="s"><items><item>Tool</item><item>Tool</item>)"
                           R"(<item>true</item><item>)") +
               checked + "</item></items></list></moml>";
    };
    controller.send(stateQuery);
    ASSERT_TRUE(controller.waitMessages(2));
    EXPECT_EQ(controller.messages()[1], state("false"));

    controller.send("<mop><command>Tool</command></mop>");
    kivproctest::ReadyPipe::Report report;
    // Waits for the tool's own report before asking for the state, so the query cannot overtake
    // the start of the process.
    ASSERT_TRUE(ready.wait(report));
    // Three parameters become two arguments after the program path: "-x" and "1" are joined to
    // "-x1", and SERVER_PORT gives "0", the value in the options rather than the port bound.
    EXPECT_EQ(report.argv, (std::vector<std::string>{tool.string(), "-x1", "0"}));
    EXPECT_EQ(report.descriptors, 0);
    controller.send(stateQuery);
    ASSERT_TRUE(controller.waitMessages(3));
    EXPECT_EQ(controller.messages()[2], state("true"));

    // The same command works as a switch: sent while the add-in runs, it stops it. The test waits
    // for the process to end before asking, since the state is expected to be false only then.
    controller.send("<mop><command>Tool</command></mop>");
    EXPECT_TRUE(waitGone(report.pid));
    controller.send(stateQuery);
    ASSERT_TRUE(controller.waitMessages(4));
    EXPECT_EQ(controller.messages()[3], state("false"));

    // The player's end stops an add-in still running.
    controller.send("<mop><command>Tool</command></mop>");
    // The third command starts a new process, and its report replaces the old one, so report.pid
    // now names the process that must not outlive the player.
    ASSERT_TRUE(ready.wait(report));
    controller.send("<mop><command>ServerExit</command></mop>");
    EXPECT_EQ(player->waitExit(), 0);
    // Checked without any waiting: the add-in has to be gone by the time the player itself has
    // exited.
    EXPECT_FALSE(kivproctest::processExists(report.pid));
}

} // namespace
