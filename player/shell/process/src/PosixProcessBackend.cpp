// Programs started with posix_spawn. Each is watched through a pidfd, so a
// wait for its end blocks in poll rather than sleeping in steps; the state
// of every program sits under one mutex because a stop runs on its own
// thread while the main thread asks whether the program still works.
#include "process/ProcessBackend.h"

#include "kivui/RegisteredMessage.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace KIVProcess {

namespace {

struct Child {
    int pidfd = -1;
    bool ended = false;
    int status = 0;
};

class PosixProcessBackend final : public CProcessBackend {
  public:
    bool spawn(const std::vector<std::string> &argv, const Streams &streams,
               ProcessId &id) override {
        if (argv.empty() || argv[0].empty())
            return false;
        std::vector<char *> args;
        args.reserve(argv.size() + 1);
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        for (int stream = 0; stream < 3; ++stream) {
            const int given = streams[std::size_t(stream)];
            if (given == NullStream)
                posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                                 stream == 0 ? O_RDONLY : O_WRONLY, 0);
            else if (given >= 0)
                posix_spawn_file_actions_adddup2(&actions, given, stream);
        }
        // The player's listening sockets and files are none of the program's business.
        posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                                  POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attributes, 0);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGTERM);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGPIPE);
        posix_spawnattr_setsigdefault(&attributes, &defaults);

        pid_t pid = 0;
        // glibc's posix_spawn returns only after the exec, with its error when it failed.
        const int failed =
            ::posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0)
            return false;
        Child child;
        child.pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
        std::lock_guard lock(m_mutex);
        m_children[pid] = child;
        id = pid;
        return true;
    }

    bool isRunning(ProcessId id) override {
        std::lock_guard lock(m_mutex);
        Child *child = find(id);
        return child && !collect(id, *child);
    }

    bool requestClose(ProcessId id, const std::string &messageName) override {
        {
            std::lock_guard lock(m_mutex);
            Child *child = find(id);
            if (!child || collect(id, *child))
                return false;
        }
        if (!messageName.empty() && kiv::ui::sendRegisteredMessage(id, messageName))
            return true;
        return signalGroup(id, SIGTERM);
    }

    bool kill(ProcessId id) override { return signalGroup(id, SIGKILL); }

    bool waitFor(ProcessId id, std::uint32_t milliseconds) override {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
        for (;;) {
            int pidfd = -1;
            {
                std::lock_guard lock(m_mutex);
                Child *child = find(id);
                if (!child || collect(id, *child))
                    return true;
                pidfd = child->pidfd;
            }
            // Rounded up, so that the wait never ends before its time-out (a
            // remainder below one millisecond is still waited for).
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            if (pidfd >= 0) {
                pollfd watched{pidfd, POLLIN, 0};
                ::poll(&watched, 1, int(std::min<long long>(left.count(), 1 << 30)));
            } else {
                // Without a pidfd (an old kernel) there is nothing to block on.
                ::usleep(1000);
            }
        }
    }

    bool exitCode(ProcessId id, std::uint32_t &code) override {
        std::lock_guard lock(m_mutex);
        Child *child = find(id);
        if (!child || !collect(id, *child))
            return false;
        if (WIFEXITED(child->status))
            code = std::uint32_t(WEXITSTATUS(child->status));
        else if (WIFSIGNALED(child->status))
            code = 128u + std::uint32_t(WTERMSIG(child->status));
        else
            return false;
        return true;
    }

    void release(ProcessId id) override {
        Child child;
        {
            std::lock_guard lock(m_mutex);
            auto found = m_children.find(pid_t(id));
            if (found == m_children.end())
                return;
            child = found->second;
            m_children.erase(found);
        }
        if (!child.ended) {
            int status = 0;
            while (::waitpid(pid_t(id), &status, 0) < 0 && errno == EINTR) {
            }
        }
        if (child.pidfd >= 0)
            ::close(child.pidfd);
    }

  private:
    Child *find(ProcessId id) {
        auto found = m_children.find(pid_t(id));
        return found == m_children.end() ? nullptr : &found->second;
    }

    // Collects the child when it has ended; true once it has.
    static bool collect(ProcessId id, Child &child) {
        if (child.ended)
            return true;
        int status = 0;
        pid_t done;
        while ((done = ::waitpid(pid_t(id), &status, WNOHANG)) < 0 && errno == EINTR) {
        }
        if (done == pid_t(id)) {
            child.ended = true;
            child.status = status;
        } else if (done < 0) {
            // Someone else collected it; there is no code to keep.
            child.ended = true;
            child.status = 0;
        }
        return child.ended;
    }

    bool signalGroup(ProcessId id, int signal) {
        std::lock_guard lock(m_mutex);
        Child *child = find(id);
        // A collected child's group id may belong to someone else by now.
        if (!child || collect(id, *child))
            return false;
        return ::kill(-pid_t(id), signal) == 0 || ::kill(pid_t(id), signal) == 0;
    }

    std::mutex m_mutex;
    std::map<pid_t, Child> m_children;
};

} // namespace

std::shared_ptr<CProcessBackend> systemProcessBackend() {
    static const std::shared_ptr<CProcessBackend> backend = std::make_shared<PosixProcessBackend>();
    return backend;
}

} // namespace KIVProcess
