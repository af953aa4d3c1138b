#include "kivshell/crashpoint.h"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs three passes of point "a" and one of "b" in a child whose
// environment stages `staged`; the answer is how many of the four passes
// the child got through before it died, or 4 when it ended normally.
int passesSurvived(const char *staged, bool *killed) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (staged)
            ::setenv("KIV_CRASH_AT", staged, 1);
        else
            ::unsetenv("KIV_CRASH_AT");
        const char *order[] = {"a", "a", "b", "a"};
        for (const char *point : order) {
            kiv::shell::crashPoint(point);
            const char tick = 1;
            (void)!::write(pipeFds[1], &tick, 1);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    int survived = 0;
    char tick;
    while (::read(pipeFds[0], &tick, 1) == 1)
        ++survived;
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    *killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    return survived;
}

TEST(CrashPoint, KillsAtTheStagedPassOfTheNamedPointOnly) {
    struct Case {
        const char *staged;
        int survived;
        bool killed;
    } cases[] = {
        {nullptr, 4, false}, {"", 4, false},    {"a", 0, true},    {"a#2", 1, true},
        {"a#3", 3, true},    {"b", 2, true},    {"a#4", 4, false}, {"c", 4, false},
        {"a#0", 4, false},   {"a#x", 4, false}, {"b#1", 2, true},
    };
    for (const auto &c : cases) {
        bool killed = false;
        const int survived = passesSurvived(c.staged, &killed);
        EXPECT_EQ(survived, c.survived) << (c.staged ? c.staged : "(unset)");
        EXPECT_EQ(killed, c.killed) << (c.staged ? c.staged : "(unset)");
    }
}

} // namespace
