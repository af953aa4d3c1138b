// The archiver against tar on the same trees in the same run: create plus
// extract of 1,000 files from 64 MB to 1 GB (time linear in bytes), and of
// 64 MB in 1,000 and 4,000 files (cost per file). Warm: the trees are in the
// page cache, the first run of each shape is discarded, then five
// repetitions, each running the archiver, tar and tar with sync in turn;
// the ratios are of the medians.
//
// After the timings, the memory of kivarc c, t and x on the largest tree:
// peak resident (c), peak anonymous (t, x; their archive mapping is file
// backed and does not count).
//
// Needs about 5 GB of free space in the temporary folder for the 1 GB tree.
#include "BenchSupport.h"
#include "kivarchiver/Archiver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace fs = std::filesystem;

namespace {

constexpr int Repetitions = 5;

// One source tree per shape, made on first use and kept for the run.
struct Tree {
    fs::path source;
    std::int64_t bytes = 0;
};

kiv::bench::TempFolder &scratch() {
    static kiv::bench::TempFolder folder("kiv-archiver-bench");
    return folder;
}

const Tree &tree(int files, std::int64_t fileSize) {
    static std::map<std::pair<int, std::int64_t>, Tree> trees;
    auto found = trees.find({files, fileSize});
    if (found != trees.end())
        return found->second;
    Tree t;
    t.source = scratch().path() / ("src-" + std::to_string(files) + "x" + std::to_string(fileSize));
    std::mt19937_64 random(42);
    std::vector<std::uint64_t> block(std::size_t(fileSize / 8 + 1));
    for (int i = 0; i < files; ++i) {
        const fs::path folder = t.source / ("folder" + std::to_string(i % 10));
        fs::create_directories(folder);
        for (auto &word : block)
            word = random();
        std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary)
            .write(reinterpret_cast<const char *>(block.data()), std::streamsize(fileSize));
        t.bytes += fileSize;
    }
    return trees.emplace(std::make_pair(files, fileSize), std::move(t)).first->second;
}

// Runs a program (no shell); its peak resident and, sampled while it runs,
// its peak anonymous memory in KiB.
struct ChildResult {
    int status = -1;
    long maxRssKiB = 0;
    long maxAnonKiB = 0;
};

long statusField(pid_t pid, const char *field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    return 0;
}

ChildResult runChild(std::vector<std::string> argv, bool sample = false) {
    ChildResult result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::vector<char *> args;
    for (std::string &arg : argv)
        args.push_back(arg.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return result;
    int status = 0;
    // The peaks are read from /proc while the child runs: ru_maxrss would
    // carry this process's own peak across the exec.
    for (;;) {
        if (sample) {
            result.maxAnonKiB = std::max(result.maxAnonKiB, statusField(pid, "RssAnon"));
            result.maxRssKiB = std::max(result.maxRssKiB, statusField(pid, "VmHWM"));
        }
        const pid_t done = waitpid(pid, &status, sample ? WNOHANG : 0);
        if (done == pid)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Each run starts with nothing waiting to be written back, so that no run
// pays for the writes of the one before.
void resetOutput(const fs::path &archive, const fs::path &out) {
    std::error_code ec;
    fs::remove(archive, ec);
    fs::remove_all(out, ec);
    fs::create_directories(out);
    ::sync();
}

bool archiveAndExtract(const Tree &t, const fs::path &archive, const fs::path &out) {
    KIVArchiver::CSimpleArchive simple;
    KIVArchiver::CLzhElements elements;
    return simple.addFolder(&elements, nullptr, t.source, t.source) &&
           simple.create(archive, &elements, nullptr) &&
           simple.extract(archive, out, nullptr, nullptr) && simple.getErrors()->count() == 0;
}

bool tarAndUntar(const Tree &t, const fs::path &archive, const fs::path &out) {
    return runChild({"tar", "cf", archive, "-C", t.source, "."}).status == 0 &&
           runChild({"tar", "xf", archive, "-C", out}).status == 0;
}

// The archiver's create flushes the new archive to disk before it replaces
// an older one; this floor does the same work.
bool tarSyncAndUntar(const Tree &t, const fs::path &archive, const fs::path &out) {
    return runChild({"tar", "cf", archive, "-C", t.source, "."}).status == 0 &&
           runChild({"sync", archive}).status == 0 &&
           runChild({"tar", "xf", archive, "-C", out}).status == 0;
}

// Each repetition runs the three sides one after the other on the same
// tree, so that a change in the machine's load between repetitions falls on
// all of them alike; each side starts with nothing waiting to be written.
struct Side {
    const char *name;
    const char *archive;
    const char *out;
    bool (*run)(const Tree &, const fs::path &, const fs::path &);
};
const Side Sides[] = {
    {"archiver", "bench.qar", "out-archiver", archiveAndExtract},
    {"tar", "bench.tar", "out-tar", tarAndUntar},
    {"tar+sync", "bench.tar", "out-tar-sync", tarSyncAndUntar},
};

// Milliseconds, or a negative value when the side failed.
double timeSide(const Side &side, const Tree &t) {
    const fs::path archive = scratch().path() / side.archive;
    const fs::path out = scratch().path() / side.out;
    resetOutput(archive, out);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = side.run(t, archive, out);
    const std::chrono::duration<double, std::milli> elapsed =
        std::chrono::steady_clock::now() - start;
    return ok ? elapsed.count() : -1.0;
}

void BM_CreateExtract(benchmark::State &state) {
    const Tree &t = tree(int(state.range(0)), state.range(1));
    // The first run of each shape is not measured: it fills the caches.
    static std::set<std::string> warmed;
    if (warmed.insert(t.source.string()).second)
        for (const Side &side : Sides)
            timeSide(side, t);
    double sums[std::size(Sides)] = {};
    for (auto _ : state) {
        double total = 0;
        for (std::size_t i = 0; i < std::size(Sides); ++i) {
            const double ms = timeSide(Sides[i], t);
            if (ms < 0) {
                state.SkipWithError((std::string(Sides[i].name) + " failed").c_str());
                return;
            }
            sums[i] += ms;
            total += ms;
        }
        state.SetIterationTime(total / 1000.0);
    }
    for (std::size_t i = 0; i < std::size(Sides); ++i)
        state.counters[Sides[i].name] =
            benchmark::Counter(sums[i], benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * t.bytes);
}

void shapes(benchmark::internal::Benchmark *b) {
    // Linear in bytes: 1,000 files of 64 KiB, 256 KiB, 1 MiB.
    for (std::int64_t size : {64 << 10, 256 << 10, 1 << 20})
        b->Args({1000, size});
    // Per file: the same 64 MiB in four times as many files.
    b->Args({4000, 16 << 10});
}

// One iteration per repetition, so that the median is over repetitions.
BENCHMARK(BM_CreateExtract)
    ->Apply(shapes)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(Repetitions)
    ->ReportAggregatesOnly(true);

// Keeps the medians and prints, per shape, the archiver over tar.
//
// The goal is held against tar cf, sync of the archive, tar xf: the
// archiver's create flushes the new archive to disk before it takes the
// place of an older one (a crash never leaves a half-written archive under
// the final name), which plain tar does not, so only the synced floor does
// the same durable work. The ratio over plain tar is printed beside it to
// show what that flush costs on this machine.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                for (const Side &side : Sides)
                    if (auto found = run.counters.find(side.name); found != run.counters.end())
                        m_medians[side.name][run.run_name.args] = found->second.value;
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nmedians of create+extract (ms): archiver, tar cf+xf, tar cf+sync+xf\n");
        for (const auto &[args, archiver] : m_medians["archiver"])
            std::printf("  %-14s archiver %8.1f  tar %8.1f  tar+sync %8.1f\n", args.c_str(),
                        archiver, median("tar", args), median("tar+sync", args));
        std::printf("\n");
        for (const auto &[args, archiver] : m_medians["archiver"]) {
            ratio(("archiver/tar+sync " + args).c_str(), archiver, median("tar+sync", args),
                  "goal <= 1.5");
            ratio(("archiver/tar " + args).c_str(), archiver, median("tar", args),
                  "no goal: tar does not flush");
        }
        // Linear in bytes: time per byte of the 1 GB tree over that of the
        // 64 MB one, both in 1,000 files.
        const std::string small = "1000/65536";
        const std::string large = "1000/1048576";
        const double bytesRatio = double(1 << 20) / double(64 << 10);
        for (const char *name : {"archiver", "tar+sync"}) {
            const double a = median(name, large);
            const double b = median(name, small);
            if (a > 0 && b > 0)
                std::printf("%s time per byte, 1 GB over 64 MB: %.3f (goal <= 1.5: linear)\n", name,
                            a / b / bytesRatio);
        }
        // Per file: the same 64 MB in 4,000 files rather than 1,000.
        const std::string many = "4000/16384";
        for (const char *name : {"archiver", "tar+sync"}) {
            const double a = median(name, many);
            const double b = median(name, small);
            if (a > 0 && b > 0)
                std::printf("%s cost per file: %.1f us (the extra time of 3,000 more files)\n",
                            name, (a - b) * 1000.0 / 3000.0);
        }
    }

  private:
    double median(const std::string &name, const std::string &args) {
        auto found = m_medians[name].find(args);
        return found == m_medians[name].end() ? 0.0 : found->second;
    }
    static void ratio(const char *label, double measured, double baseline, const char *goal) {
        if (measured > 0 && baseline > 0)
            std::printf("%s: %.3f (%s)\n", label, measured / baseline, goal);
    }

    std::map<std::string, std::map<std::string, double>> m_medians;
};

void reportMemory() {
    const Tree &t = tree(1000, 1 << 20);
    const std::string kivarc = KIV_KIVARC;
    const fs::path archive = scratch().path() / "memory.qar";
    const fs::path out = scratch().path() / "out-memory";
    resetOutput(archive, out);
    const ChildResult c = runChild({kivarc, "c", archive, t.source}, true);
    const ChildResult test = runChild({kivarc, "t", archive}, true);
    const ChildResult x = runChild({kivarc, "x", archive, out}, true);
    std::printf("\nmemory of kivarc on %lld bytes in 1,000 files (goal < 64 MiB):\n",
                static_cast<long long>(t.bytes));
    std::printf("  c: exit %d, peak resident %.1f MiB\n", c.status, c.maxRssKiB / 1024.0);
    std::printf("  t: exit %d, peak anonymous %.1f MiB (peak resident with the mapping %.1f MiB)\n",
                test.status, test.maxAnonKiB / 1024.0, test.maxRssKiB / 1024.0);
    std::printf("  x: exit %d, peak anonymous %.1f MiB (peak resident with the mapping %.1f MiB)\n",
                x.status, x.maxAnonKiB / 1024.0, x.maxRssKiB / 1024.0);
    resetOutput(archive, out);
}

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reportMemory();
    benchmark::Shutdown();
    return 0;
}
