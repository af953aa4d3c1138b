#include "HelperRenderer.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace kiv::flash {
namespace {

// The reason the helper gives is kept to this many bytes.
constexpr std::size_t MaxReasonBytes = 4096;

std::string ownFolder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&ownFolder), &info) == 0 || !info.dli_fname)
        return {};
    std::error_code ec;
    std::filesystem::path self = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string() : self.parent_path().string();
}

void closeBoth(int fds[2]) {
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
}

} // namespace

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
    // Its own process group, so that a kill reaches the web engine's
    // processes it started too.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started =
        ::posix_spawn(&pid, helper.c_str(), &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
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
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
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

} // namespace kiv::flash
