// Programs a test starts the way their users start them: child processes
// with environment of their own whose standard output the test reads.
#pragma once

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kiv::test {

// How long a test waits for a child or a peer before it gives up.
inline constexpr std::chrono::milliseconds kChildTimeout{30000};

// Milliseconds left until `deadline` for poll(); 0 once it has passed.
inline int msUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? int(left.count()) : 0;
}

// A program started with arguments and environment settings ("NAME=value",
// each replacing the test's own value of that name), its standard output
// piped to the test; its standard error is the test's, or is appended to
// `errorFile` when one is named; its standard input is `inputFile` when one
// is named. Killed and reaped at the end when it is still running.
class ChildProcess {
  public:
    ChildProcess(const std::filesystem::path &program, const std::vector<std::string> &arguments,
                 const std::vector<std::string> &environment,
                 const std::filesystem::path &errorFile = {},
                 const std::filesystem::path &inputFile = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        if (!errorFile.empty())
            posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (!inputFile.empty())
            posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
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
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~ChildProcess() {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            ::close(m_out);
    }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    bool started() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }

    // The next line of standard output without its end; "" when none came
    // in time or the output ended.
    std::string readLine(std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t end;
        while ((end = m_buffer.find('\n')) == std::string::npos) {
            if (!readMore(deadline))
                return {};
        }
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
    }
    // Reads standard output until `text` comes, using up the output to its
    // end; false when it did not come in time or the output ended.
    bool waitFor(const std::string &text, std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t at;
        while ((at = m_buffer.find(text)) == std::string::npos) {
            if (!readMore(deadline))
                return false;
        }
        m_buffer.erase(0, at + text.size());
        return true;
    }
    // Still running, without waiting.
    bool running() { return m_pid > 0 && !reap(WNOHANG); }
    // The exit code once the process ended by itself; -1 when it did not end
    // in time or a signal ended it. Its output meanwhile is read and kept,
    // so that a full pipe cannot hold it up.
    int waitExit(std::chrono::milliseconds timeout = kChildTimeout) {
        if (m_pid <= 0)
            return -1;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const int pidfd = int(::syscall(SYS_pidfd_open, m_pid, 0));
        while (!reap(WNOHANG)) {
            const int left = msUntil(deadline);
            if (left == 0)
                break;
            // Without a process descriptor only the output tells of an
            // end, so the wait is cut into short rounds.
            pollfd p[2] = {{pidfd, POLLIN, 0}, {m_outEnded ? -1 : m_out, POLLIN, 0}};
            if (::poll(p, 2, pidfd >= 0 ? left : std::min(left, 100)) > 0 &&
                (p[1].revents & (POLLIN | POLLHUP)))
                readMore(deadline);
        }
        if (pidfd >= 0)
            ::close(pidfd);
        if (!m_reaped)
            return -1;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }
    // Sends `signal`, then waits for the end as waitExit does.
    int terminate(int signal, std::chrono::milliseconds timeout = kChildTimeout) {
        if (m_pid <= 0 || m_reaped)
            return m_reaped && WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
        ::kill(m_pid, signal);
        return waitExit(timeout);
    }

  private:
    // Appends what standard output has; false on a time-out or its end.
    bool readMore(std::chrono::steady_clock::time_point deadline) {
        if (m_out < 0 || m_outEnded)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, msUntil(deadline)) <= 0)
            return false;
        char buffer[1024];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            m_outEnded = true;
            return false;
        }
        m_buffer.append(buffer, std::size_t(n));
        return true;
    }
    // True once the process has ended and been reaped.
    bool reap(int options) {
        if (m_reaped)
            return true;
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, options);
        if (done == m_pid) {
            m_reaped = true;
            m_status = status;
        }
        return m_reaped || done < 0;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    bool m_outEnded = false;
    bool m_reaped = false;
    int m_status = 0;
    std::string m_buffer;
};

} // namespace kiv::test
