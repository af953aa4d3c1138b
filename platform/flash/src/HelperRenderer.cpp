/*
 * Gets one frame of a Flash movie as pixels from a separate helper process and kills that process
 * when the time limit passes. renderWithHelper starts a process per frame and collects the pixels
 * from its standard output; renderWithBatchHelper keeps one in a shared HelperSession, sends
 * requests over a socket and reads the pixels from files. Both start it through spawnInOwnGroup,
 * compare the byte count with width times height times four, and fill the image only on success.
 * The session has no lock of its own, so its users hold sessionLock throughout.
 */
#include "HelperRenderer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kiv::flash {
namespace {

// The reason the helper gives is kept to this many bytes.
constexpr std::size_t MaxReasonBytes = 4096;

// Asks the loader which file holds this function's own address, then resolves links in that path.
// Empty when either step fails.
std::string ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&ownFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string() : self.parent_path().string();
}

// Marks each end -1 once closed, so a later call, or one after pipe2 failed halfway, closes
// nothing twice.
void closeBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
}

// Starts the helper with the given descriptors in a process group of its
// own, so that a kill reaches the web engine's processes it started too.
// Consumes the file actions; answers posix_spawn's error number.
int spawnInOwnGroup(const std::string &helper, const std::vector<std::string> &argv,
                    posix_spawn_file_actions_t &actions, pid_t &pid) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, which is why callers can signal
    // it with kill(-pid).
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const int started =
        ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return started;
}

} // namespace

// Tries the environment variable, ../bin beside the folder of this code, that folder, and last the
// build's folder. The first and last are returned without a look at the disk; the renderers test
// the path with access.
std::string frameHelperPath() {
    if (const char *env = ::getenv("KIV_FLASH_HELPER"); env && *env)
        return env;
    namespace fs = std::filesystem;
    const std::string folder = ownFolder();
    if (!folder.empty()) {
        std::error_code ec;
        fs::path beside = fs::path(folder) / ".." / "bin" / "kivflashframe";
        if (fs::is_regular_file(beside, ec))
            return beside.lexically_normal().string();
        beside = fs::path(folder) / "kivflashframe";
        if (fs::is_regular_file(beside, ec))
            return beside.string();
    }
    return std::string(KIV_FLASH_BUILD_BIN_DIR) + "/kivflashframe";
}

bool renderWithHelper(const std::string &helper, const FrameRequest &request,
                      std::chrono::milliseconds timeLimit, FrameImage *image, std::string *error) {
    if (::access(helper.c_str(), X_OK) != 0) {
        *error = "SWF frames cannot be drawn: the Flash frame helper " + helper + " is missing";
        return false;
    }
    const std::vector<std::string> argv = {helper, request.moviePath, std::to_string(request.frame),
                                           std::to_string(request.width),
                                           std::to_string(request.height)};
    int out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        *error = std::string("cannot start the Flash frame helper: ") + std::strerror(errno);
        closeBoth(out);
        closeBoth(err);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = 0;
    const int started = spawnInOwnGroup(helper, argv, actions, pid);
    ::close(out[1]);
    ::close(err[1]);
    // The parent gives up its write ends, or its reads would not reach end of file when the helper
    // exits. They are set to -1 because the numbers may be reused and closeBoth must not close
    // them again.
    out[1] = err[1] = -1;
    if (started != 0) {
        *error = "cannot start the Flash frame helper " + helper + ": " + std::strerror(started);
        closeBoth(out);
        closeBoth(err);
        return false;
    }

    const std::size_t expected = std::size_t(request.width) * request.height * 4;
    std::string pixels, reason;
    bool tooMuch = false, timedOut = false;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    // Both pipes are read in one loop: a helper blocked on a full error pipe would stop sending
    // pixels too, and the other way round.
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Tested before poll, which would wait without limit on a negative timeout. Less than a
        // millisecond left is cut to 0 and counts as timed out.
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        const int ready = ::poll(fds, 2, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[i].fd = -1;
                --open;
                continue;
            }
            std::string &to = i == 0 ? pixels : reason;
            const std::size_t cap = i == 0 ? expected : MaxReasonBytes;
            // Bytes over the cap are read and dropped, so the helper does not block on a full
            // pipe. With a cap of 100, 90 held and 30 read, take is 10, and for pixels the lost 20
            // set tooMuch.
            const std::size_t take = std::min(std::size_t(n), cap - std::min(cap, to.size()));
            to.append(buffer, take);
            if (i == 0 && take < std::size_t(n))
                tooMuch = true;
        }
    }
    if (timedOut) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    // Closed before the wait, so a helper still writing gets an error and does not block on a pipe
    // that nobody empties.
    closeBoth(out);
    closeBoth(err);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        *error = request.moviePath + ": the Flash runtime did not draw frame " +
                 std::to_string(request.frame) + " within " + std::to_string(timeLimit.count()) +
                 " ms";
        return false;
    }
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r'))
        reason.pop_back();
    // Tested before the size, so the helper's own reason wins over a complaint about an unfinished
    // picture. Death by a signal counts as failure too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        *error = reason.empty() ? "the Flash frame helper failed" : reason;
        return false;
    }
    if (tooMuch || pixels.size() != expected) {
        *error = "the Flash frame helper wrote a picture of the wrong size";
        return false;
    }
    image->width = request.width;
    image->height = request.height;
    image->rgba.assign(pixels.begin(), pixels.end());
    return true;
}

namespace {

// How long the batch helper stays up without a request: long enough for the
// thumbnails of one library pass, short enough not to keep a web engine in
// the background for nothing.
constexpr int HelperIdleSeconds = 20;

// Last line of the file, searched for in its last 4096 bytes: a file of 10000 bytes is read from
// offset 5904. Line breaks at the end are dropped first, or the last line would come out empty. A
// file that cannot be opened gives an empty string.
std::string tailOf(const std::string &path) {
    std::string text;
    if (std::FILE *file = std::fopen(path.c_str(), "rb")) {
        if (std::fseek(file, 0, SEEK_END) == 0) {
            const long size = std::ftell(file);
            std::fseek(file, size > long(MaxReasonBytes) ? size - long(MaxReasonBytes) : 0,
                       SEEK_SET);
            char buffer[MaxReasonBytes];
            text.assign(buffer, std::fread(buffer, 1, sizeof buffer, file));
        }
        std::fclose(file);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::size_t line = text.rfind('\n');
    return line == std::string::npos ? text : text.substr(line + 1);
}

// One helper in batch mode, kept between frames: its requests go over a
// socket that is its standard input and output, its pictures come as files
// in a folder of our own, and what it says on standard error goes to a file
// there, read only when it ends without an answer.
class HelperSession {
  public:
    ~HelperSession() { stop(); }

    // Drawn: the picture is in *image; Refused: the helper said why not;
    // Ended: the helper ended without an answer; Failed: no helper.
    enum class Outcome { Drawn, Refused, Ended, Failed };

    // Sends the request and waits for its answer until `deadline`.
    Outcome render(const std::string &helper, const FrameRequest &request,
                   std::chrono::steady_clock::time_point deadline, FrameImage *image,
                   std::string *error) {
        if (!running(helper) && !start(helper, error))
            return Outcome::Failed;
        const std::string out = m_folder + "/frame-" + std::to_string(++m_count) + ".rgba";
        // The lengths let the paths hold spaces or line breaks. Frame 3 at 320 by 240 of /m/a.swf,
        // drawn to a 38-byte path, is sent as "3 320 240 8 38", a line break, and the two paths
        // with nothing between them.
        std::string message = std::to_string(request.frame) + " " + std::to_string(request.width) +
                              " " + std::to_string(request.height) + " " +
                              std::to_string(request.moviePath.size()) + " " +
                              std::to_string(out.size()) + "\n" + request.moviePath + out;
        // send may take a part of the message, so the loop goes on from there. MSG_NOSIGNAL gives
        // an error on a closed socket, where SIGPIPE would by default end this process.
        for (std::size_t sent = 0; sent < message.size();) {
            const ssize_t n =
                ::send(m_socket, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // It ended while idle: the caller starts another.
                stop();
                return Outcome::Ended;
            }
            sent += std::size_t(n);
        }
        std::string line;
        switch (readLine(deadline, &line)) {
        case Read::Line:
            break;
        case Read::TimedOut:
            // Killed, because its late answer would otherwise be read as the answer to the next
            // request.
            stop();
            *error = request.moviePath + ": the Flash runtime did not draw frame " +
                     std::to_string(request.frame) + " within the time limit";
            return Outcome::Failed;
        case Read::Ended: {
            // Read before stop, which removes the folder with the log.
            const std::string said = tailOf(m_folder + "/helper.log");
            stop();
            *error = said.empty() ? std::string("the Flash frame helper ended") : said;
            return Outcome::Ended;
        }
        }
        // Any other answer refuses this frame but leaves the helper running for the next. "error
        // no such frame" gives the reason "no such frame"; a line without that prefix is quoted
        // whole.
        if (line != "ok") {
            std::remove(out.c_str());
            *error =
                line.starts_with("error ") ? line.substr(6) : "the Flash frame helper said " + line;
            return Outcome::Refused;
        }
        const std::size_t expected = std::size_t(request.width) * request.height * 4;
        std::string pixels;
        if (std::FILE *file = std::fopen(out.c_str(), "rb")) {
            // One byte more than expected is asked for, so that a file that is too long shows: for
            // 2 by 2 pixels 17 bytes are asked for and 16 must come. A file that cannot be opened
            // leaves pixels empty for the size check below.
            pixels.resize(expected + 1);
            pixels.resize(std::fread(pixels.data(), 1, pixels.size(), file));
            std::fclose(file);
        }
        std::remove(out.c_str());
        if (pixels.size() != expected) {
            *error = "the Flash frame helper wrote a picture of the wrong size";
            return Outcome::Refused;
        }
        image->width = request.width;
        image->height = request.height;
        image->rgba.assign(pixels.begin(), pixels.end());
        return Outcome::Drawn;
    }

    // Ends the helper and empties the session, so that start can run again. Pid, socket and folder
    // are each tested and then reset, so it may be called twice or after a start that failed
    // halfway. The folder goes last, once the helper has been killed and reaped.
    void stop() {
        // With a pid of 0, kill would signal the caller's own process group.
        if (m_pid > 0) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
        m_pid = 0;
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
        m_buffer.clear();
        if (!m_folder.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_folder, ec);
        }
        m_folder.clear();
    }

  private:
    enum class Read { Line, TimedOut, Ended };

    // The one it runs is the helper asked for, over the runtime asked for.
    bool running(const std::string &helper) {
        const char *runtime = ::getenv("KIV_FLASH_RUNTIME");
        // The runtime is part of the key because the helper gets its environment once, when it
        // starts; a later change needs a new process.
        const std::string key = helper + '\n' + (runtime ? runtime : "");
        // A pid above 0 says that a helper was started and not yet stopped, not that it still
        // lives. One that ended while idle is noticed when render sends or reads.
        if (m_pid > 0 && key == m_key)
            return true;
        stop();
        m_key = key;
        return false;
    }

    // Expects an empty session, which running leaves behind when it answers false. Folder and
    // socket go into their members before the next step that can fail, so stop can clear them up.
    bool start(const std::string &helper, std::string *error) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kivflashframe-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            *error = std::string("cannot start the Flash frame helper: ") + std::strerror(errno);
            return false;
        }
        m_folder = pattern;
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            *error = std::string("cannot start the Flash frame helper: ") + std::strerror(errno);
            stop();
            return false;
        }
        const std::string log = m_folder + "/helper.log";
        const std::string idle = std::to_string(HelperIdleSeconds);
        const std::vector<std::string> argv = {helper, "--batch", idle};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
        posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        pid_t pid = 0;
        const int started = spawnInOwnGroup(helper, argv, actions, pid);
        ::close(pair[1]);
        m_socket = pair[0];
        if (started != 0) {
            *error =
                "cannot start the Flash frame helper " + helper + ": " + std::strerror(started);
            stop();
            return false;
        }
        m_pid = pid;
        return true;
    }

    // Takes one line off m_buffer, reading from the socket until there is one; bytes after the
    // line break stay for the next call. The buffer is looked at before the clock, so a line
    // already held is returned even past the deadline.
    Read readLine(std::chrono::steady_clock::time_point deadline, std::string *line) {
        for (;;) {
            if (const std::size_t end = m_buffer.find('\n'); end != std::string::npos) {
                *line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return Read::Line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return Read::TimedOut;
            pollfd fd{m_socket, POLLIN, 0};
            const int ready = ::poll(&fd, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready == 0)
                return Read::TimedOut;
            char buffer[4096];
            const ssize_t n = ready < 0 ? -1 : ::read(m_socket, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return Read::Ended;
            m_buffer.append(buffer, std::size_t(n));
            // Bounds the memory: with more than 8192 bytes held the answer is given up, and render
            // stops the helper.
            if (m_buffer.size() > 2 * MaxReasonBytes)
                return Read::Ended;
        }
    }

    pid_t m_pid = 0;
    int m_socket = -1;
    std::string m_folder;
    std::string m_key;
    std::string m_buffer;
    unsigned long m_count = 0;
};

std::mutex &sessionLock() {
    static std::mutex lock;
    return lock;
}

HelperSession &sharedSession() {
    static HelperSession session;
    return session;
}

} // namespace

// Waits for a frame in progress, because the lock is held for the whole of a render.
void stopBatchHelper() {
    std::lock_guard guard(sessionLock());
    sharedSession().stop();
}

bool renderWithBatchHelper(const std::string &helper, const FrameRequest &request,
                           std::chrono::milliseconds timeLimit, FrameImage *image,
                           std::string *error) {
    if (::access(helper.c_str(), X_OK) != 0) {
        *error = "SWF frames cannot be drawn: the Flash frame helper " + helper + " is missing";
        return false;
    }
    // One helper for the whole process, asked one frame at a time.
    std::lock_guard guard(sessionLock());
    HelperSession &session = sharedSession();
    // Counted with the lock already held, so waiting for other callers' frames does not use up the
    // limit. A second attempt shares this deadline.
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    HelperSession::Outcome outcome = session.render(helper, request, deadline, image, error);
    // A helper that ended by itself while idle, just as the request went,
    // is started again once.
    if (outcome == HelperSession::Outcome::Ended && std::chrono::steady_clock::now() < deadline) {
        error->clear();
        outcome = session.render(helper, request, deadline, image, error);
    }
    // The session knows the deadline but not the limit, so its message is recognised by its ending
    // and rewritten with the milliseconds. The ending must match the text in render.
    if (outcome == HelperSession::Outcome::Failed && error->ends_with("within the time limit"))
        *error = request.moviePath + ": the Flash runtime did not draw frame " +
                 std::to_string(request.frame) + " within " + std::to_string(timeLimit.count()) +
                 " ms";
    return outcome == HelperSession::Outcome::Drawn;
}

} // namespace kiv::flash
