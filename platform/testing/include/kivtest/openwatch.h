// Which files a process opens, seen from outside: a page loaded from a file
// cannot reach the network, so what a web view of another process loads is
// seen as the opening of those files.
#pragma once

#include "kivtest/childprocess.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace kiv::test {

// Counts the openings of the files in some folders, by file name.
class OpenWatch {
  public:
    OpenWatch() : m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {}
    ~OpenWatch() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenWatch(const OpenWatch &) = delete;
    OpenWatch &operator=(const OpenWatch &) = delete;

    bool watch(const std::filesystem::path &folder) {
        return m_fd >= 0 && ::inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) >= 0;
    }
    // Waits until the file was opened `count` times in all.
    bool waitOpened(const std::string &name, int count,
                    std::chrono::milliseconds timeout = kChildTimeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_opened[name] < count) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, msUntil(deadline)) <= 0)
                return false;
            readEvents();
        }
        return true;
    }
    int opened(const std::string &name) {
        readEvents();
        return m_opened[name];
    }

  private:
    void readEvents() {
        alignas(inotify_event) char buffer[4096];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0)
                    ++m_opened[event->name];
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    int m_fd;
    std::map<std::string, int> m_opened;
};

} // namespace kiv::test
