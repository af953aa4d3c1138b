// Midiprobe run as a process: its exit code tells whether a MIDI input
// exists, and it writes nothing.
#include "kivtest/scopedenv.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn so that the child gets the current environment, including the
// KIV_MIDI_BACKEND value each test sets up before its run.
extern char **environ;

namespace {

struct ProbeRun {
    // Stays -1 when a pipe or the spawn fails or a signal ends the child, so such a run cannot
    // match an expected 0 or 1.
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs Midiprobe with `arguments`, collecting both of its streams.
ProbeRun probe(const std::vector<std::string> &arguments = {}) {
    ProbeRun run;
    int out[2], err[2];
    // The close-on-exec flag keeps the pipe descriptors themselves out of the program; the copies
    // that dup2 puts on 1 and 2 do not carry the flag and survive.
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<std::string> args{std::string(KIV_TEST_BIN_DIR) + "/Midiprobe"};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // The pointers refer to the strings inside args, so args must be complete before this loop and
    // stay unchanged until the spawn.
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's write ends are closed next: while one stays open here, its pipe never reports
    // end of file and the loop below cannot finish normally.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string *targets[2] = {&run.out, &run.err};
    int open = started == 0 ? 2 : 0;
    // Both pipes are polled together, so a child that fills one cannot block while the parent
    // waits on the other. The 30 seconds limit each quiet wait, not the whole run.
    while (open > 0 && ::poll(fds, 2, 30000) > 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            char buffer[512];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                targets[i]->append(buffer, std::size_t(n));
            } else {
                // poll skips negative descriptors, so a finished stream is not reported again; the
                // real descriptor is still held in out or err.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    if (started == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

bool haveSequencer() {
    return ::access("/dev/snd/seq", R_OK | W_OK) == 0;
}

TEST(Midiprobe, TheFakeBackendCountsItsInputs) {
    struct Case {
        const char *backend;
        int exitCode;
    };
    // Three inputs also expect 1: the exit code answers yes or no and is not a count.
    for (const Case &c : {Case{"fake:0", 0}, Case{"fake:1", 1}, Case{"fake:3", 1}}) {
        SCOPED_TRACE(c.backend);
        kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", c.backend);
        const ProbeRun run = probe({"-r", "anything"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "");
    }
}

TEST(Midiprobe, WithoutASequencerThereIsNoInputAndNothingIsSaid) {
    if (haveSequencer())
        GTEST_SKIP() << "this machine has an ALSA sequencer (/dev/snd/seq)";
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", nullptr);
    const ProbeRun run = probe();
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST(Midiprobe, AVirtualSourcePortIsAnInput) {
    if (!haveSequencer())
        GTEST_SKIP() << "no ALSA sequencer on this machine (/dev/snd/seq is missing)";
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", nullptr);
    snd_seq_t *seq = nullptr;
    ASSERT_EQ(snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    snd_seq_set_client_name(seq, "Midiprobe test source");
    ASSERT_GE(
        snd_seq_create_simple_port(seq, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                   SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION),
        0);
    // The port belongs to the open client and vanishes with it, so the probe must run before
    // snd_seq_close.
    const ProbeRun run = probe();
    snd_seq_close(seq);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

} // namespace
