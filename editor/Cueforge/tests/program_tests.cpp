// The built editor run as its users run it: a process with a home, a data
// folder and a runtime folder of its own, offscreen, asked to close by the
// desktop's signal.
#include "TestSupport.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace cftest {
namespace {

constexpr int TimeoutMs = 60000;

// The editor process with its standard output read line by line.
class EditorProcess {
  public:
    EditorProcess(const std::vector<std::string> &arguments,
                  const std::vector<std::string> &environment) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        std::vector<std::string> env;
        for (char **e = environ; *e; ++e)
            env.emplace_back(*e);
        for (const std::string &setting : environment) {
            const std::string key = setting.substr(0, setting.find('=') + 1);
            std::erase_if(env, [&](const std::string &s) { return s.starts_with(key); });
            env.push_back(setting);
        }
        std::vector<char *> envp;
        for (std::string &s : env)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        std::vector<std::string> args{std::string(KIV_TEST_BIN_DIR) + "/Cueforge"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &s : args)
            argv.push_back(s.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~EditorProcess() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }

    bool started() const { return m_pid > 0; }
    // Waits for a line of standard output holding `text`.
    bool waitFor(const std::string &text) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeoutMs);
        while (m_output.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return false;
            char buffer[1024];
            const ssize_t n = ::read(m_out, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            m_output.append(buffer, std::size_t(n));
        }
        return true;
    }
    // Still running, without waiting.
    bool running() {
        int status = 0;
        return ::waitpid(m_pid, &status, WNOHANG) == 0;
    }
    // The exit status after the signal; -1 when it did not exit in time or
    // not by itself.
    int terminate(int signal) {
        ::kill(m_pid, signal);
        const int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, TimeoutMs);
            ::close(pidfd);
        }
        int status = 0;
        if (::waitpid(m_pid, &status, pidfd >= 0 ? WNOHANG : 0) != m_pid)
            return -1;
        m_reaped = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t m_pid = -1;
    int m_out = -1;
    bool m_reaped = false;
    std::string m_output;
};

class Program : public ::testing::Test {
  protected:
    fs::path home() const { return m_folder.path() / "home"; }
    fs::path data() const { return m_folder.path() / "data"; }
    fs::path profileFolder() const { return data() / "KIV" / "Lumora" / "Settings" / "Cueforge"; }
    std::vector<std::string> environment() const {
        fs::create_directories(home());
        fs::create_directories(m_folder.path() / "run");
        fs::permissions(m_folder.path() / "run", fs::perms::owner_all);
        return {"HOME=" + home().string(), "XDG_DATA_HOME=" + data().string(),
                "XDG_CONFIG_HOME=" + (m_folder.path() / "config").string(),
                "XDG_RUNTIME_DIR=" + (m_folder.path() / "run").string(),
                "QT_QPA_PLATFORM=offscreen"};
    }
    std::string book(const std::string &name) const {
        const fs::path path = m_folder.path() / name;
        kiv::test::writeFile(
            path, bookXml({{"type", "RepeatEffect"}, {"title", "Beats"}}, {{{"title", "one"}}}));
        return path.string();
    }
    // The files of the profile folder.
    std::vector<std::string> profileFiles() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto &entry : fs::directory_iterator(profileFolder(), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }

    kiv::test::TempFolder m_folder;
};

TEST_F(Program, ADocumentOnTheCommandLineIsRememberedWhenTheDesktopClosesTheEditor) {
    const std::string path = book("beats.re");
    EditorProcess editor({path}, environment());
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("Cueforge: ready\n"));
    EXPECT_TRUE(editor.running());
    EXPECT_EQ(editor.terminate(SIGTERM), 0);

    EXPECT_EQ(profileFiles(), std::vector<std::string>{"Profile.xml"});
    const std::string profile = kiv::test::readFile(profileFolder() / "Profile.xml");
    EXPECT_NE(profile.find("<item>" + path + "</item>"), std::string::npos) << profile;
    EXPECT_NE(profile.find("<statusBarVisible>True</statusBarVisible>"), std::string::npos)
        << profile;
}

TEST_F(Program, AMissingDocumentLeavesNoRecentFileEntry) {
    const std::string missing = (m_folder.path() / "missing.re").string();
    EditorProcess editor({missing}, environment());
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(editor.waitFor("Cueforge: ready\n"));
    EXPECT_EQ(editor.terminate(SIGHUP), 0);
    const std::string profile = kiv::test::readFile(profileFolder() / "Profile.xml");
    EXPECT_EQ(profile.find("missing.re"), std::string::npos) << profile;
}

} // namespace
} // namespace cftest
