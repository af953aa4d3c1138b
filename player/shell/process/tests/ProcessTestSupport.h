// What the process tests share: the paths of the test programs, and a FIFO
// on which a started test program reports that it is ready.
#pragma once

#include "kivtest/files.h"
#include "kivtest/scopedenv.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kivproctest {

std::string program(const std::string &name);

// A FIFO named in KIV_PROC_READY for the programs started while it lives.
class ReadyPipe {
  public:
    ReadyPipe();
    ~ReadyPipe();
    ReadyPipe(const ReadyPipe &) = delete;
    ReadyPipe &operator=(const ReadyPipe &) = delete;

    struct Report {
        long long pid = 0;
        // Descriptors the program held beyond its three streams.
        int descriptors = -1;
        std::vector<std::string> argv;
    };
    // Waits for one program's report. False when none came in time.
    bool wait(Report &report, std::chrono::milliseconds timeOut = std::chrono::seconds(10));
    bool wait(long long &pid) {
        Report report;
        const bool got = wait(report);
        pid = report.pid;
        return got;
    }
    const std::string &path() const { return m_path; }

  private:
    void reopen();
    kiv::test::TempFolder m_folder;
    std::string m_path;
    int m_handle = -1;
    std::unique_ptr<kiv::test::ScopedEnv> m_env;
};

// Whether a process of that id still exists (a zombie counts as gone only
// once it is collected).
bool processExists(long long pid);

} // namespace kivproctest
