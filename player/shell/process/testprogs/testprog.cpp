// Small programs the process tests start. Each one, where the test asks for
// it through KIV_PROC_READY (a FIFO the test reads), writes its pid and its
// arguments there once it is ready (the pid followed by ":" and the
// number of descriptors it holds beyond its three streams), so a test waits on that instead of
// guessing. Which program this is comes from the build.
//   argv:   writes pid and arguments, then waits to be stopped;
//   exit:   exit CODE [BYTES]: writes BYTES bytes to standard output, reads
//           its input to the end, counts its run in KIV_PROC_RUNS, exits CODE;
//   ignore: ignores SIGTERM and waits to be killed.
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void writeAll(int handle, const std::string &text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(handle, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += std::size_t(n);
    }
}

void reportReady(int argc, char **argv) {
    const char *ready = std::getenv("KIV_PROC_READY");
    if (!ready || !*ready)
        return;
    // Descriptors beyond the three streams that the program was handed.
    int inherited = 0;
    for (int handle = 3; handle < 1024; ++handle) {
        if (::fcntl(handle, F_GETFD) >= 0)
            ++inherited;
    }
    std::string text = std::to_string(::getpid()) + ":" + std::to_string(inherited);
    for (int i = 0; i < argc; ++i) {
        text += '\0';
        text += argv[i];
    }
    const int handle = ::open(ready, O_WRONLY | O_CLOEXEC);
    if (handle < 0)
        return;
    writeAll(handle, text);
    ::close(handle);
}

} // namespace

int main(int argc, char **argv) {
#if KIVPROC_PROGRAM == 1
    reportReady(argc, argv);
    for (;;)
        ::pause();
#elif KIVPROC_PROGRAM == 2
    const int code = argc > 1 ? std::atoi(argv[1]) : 0;
    if (argc > 2)
        writeAll(1, std::string(std::size_t(std::atol(argv[2])), 'x'));
    char buffer[256];
    while (::read(0, buffer, sizeof buffer) > 0) {
    }
    if (const char *runs = std::getenv("KIV_PROC_RUNS"); runs && *runs) {
        const int handle = ::open(runs, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (handle >= 0) {
            writeAll(handle, "run\n");
            ::close(handle);
        }
    }
    reportReady(argc, argv);
    return code;
#elif KIVPROC_PROGRAM == 3
    ::signal(SIGTERM, SIG_IGN);
    reportReady(argc, argv);
    for (;;)
        ::pause();
#endif
}
