// Qt paints large areas with the help of a pool of worker threads. The pool
// waits for its threads when the application object goes, but the threads
// are detached: each releases its per-thread data only on its way out, after
// that wait. When the process ends at once, the leak check of a sanitized
// build can run before they are gone and report that data as lost. Programs
// built with the address sanitizer give them a moment at exit; other builds
// do nothing.
#pragma once

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace kiv::ui {

namespace detail {

// Qt names the threads of its pools so.
inline bool poolThreadsRunning() {
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "Thread (pooled)")
            return true;
    }
    return false;
}

inline void waitForPoolThreads() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (poolThreadsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

} // namespace detail

// Called at the start of main, before the application object is made, so
// that the wait runs after it is gone.
inline void letPoolThreadsEndAtExit() {
#if defined(__SANITIZE_ADDRESS__)
    std::atexit(detail::waitForPoolThreads);
#endif
}

} // namespace kiv::ui
