// Folder synchronisation of a data folder from its seed: 5,000 files of 4 KB
// in 300 folders, one deep folder rule over the whole tree ("Newest", remove
// "Always", so both the copy and the removal pass run at every level). Each
// case is measured beside its floor in the same run:
//   Unchanged_Synchronise - the destination is already the seed's copy, with
//                           its times: every file is compared, nothing written
//   Unchanged_StatWalk    - floor: a recursive walk that stats each seed entry
//                           and its destination twin, and a listing of the
//                           destination (the removal pass reads it)
//   FirstBuild_Synchronise - into an empty destination (emptied outside the
//                           timing): every folder made, every file copied
//   FirstBuild_Copy       - floor: a recursive copy that keeps each file's
//                           permissions and times, as the synchronisation does
// Items per second are files per second. Warm: medians of 5 repetitions
// after a warm-up.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "filesync/FileSyncOperator.h"
#include "filesync/FileSyncRules.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTopFolders = 20;
constexpr int kSubFolders = 14; // per top folder: 20 + 280 = 300 folders
constexpr int kFiles = 5000;

class Trees {
  public:
    Trees() : m_folder("kiv-filesync-bench") {
        const std::string bytes(4096, 'x');
        int file = 0;
        const int folders = kTopFolders * (1 + kSubFolders);
        for (int top = 0; top < kTopFolders; ++top) {
            for (int sub = 0; sub <= kSubFolders; ++sub) {
                fs::path folder = seed() / "data" / ("top" + std::to_string(top));
                if (sub > 0)
                    folder /= "sub" + std::to_string(sub);
                fs::create_directories(folder);
                const int index = top * (1 + kSubFolders) + sub;
                const int end = kFiles * (index + 1) / folders;
                for (; file < end; ++file)
                    kiv::bench::writeFile(folder / ("file" + std::to_string(file) + ".swf"), bytes);
            }
        }
        fs::copy(seed(), installed(), fs::copy_options::recursive);
        // The installed copy carries the seed's times, as a synchronisation
        // leaves them.
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(seed()))
            if (entry.is_regular_file())
                fs::last_write_time(installed() / fs::relative(entry.path(), seed()),
                                    entry.last_write_time());
    }
    fs::path seed() const { return m_folder.path() / "seed"; }
    fs::path installed() const { return m_folder.path() / "installed"; }
    fs::path empty() const { return m_folder.path() / "empty"; }

  private:
    kiv::bench::TempFolder m_folder;
};

Trees &trees() {
    static Trees instance;
    return instance;
}

std::unique_ptr<CFileSyncRuleInterface> deepRule(CFileSyncOperator &fileOperator) {
    FileSyncRuleParameters parameters;
    parameters.validFields = 0x1f;
    parameters.type = FileSyncRuleType::Folder;
    parameters.flag = true;
    parameters.overwriteMethod = FileSyncOverwrite::Newest;
    parameters.removeMethod = FileSyncRemove::Always;
    parameters.value = "data";
    return fileOperator.createRule(parameters);
}

void Unchanged_Synchronise(benchmark::State &state) {
    Trees &t = trees();
    CFileSyncOperator fileOperator;
    std::unique_ptr<CFileSyncRuleInterface> rule = deepRule(fileOperator);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            fileOperator.synchronize(rule.get(), t.seed().string(), t.installed().string()));
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(Unchanged_Synchronise)->Unit(benchmark::kMillisecond);

void Unchanged_StatWalk(benchmark::State &state) {
    Trees &t = trees();
    for (auto _ : state) {
        long long seen = 0;
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(t.seed())) {
            struct stat source {};
            struct stat destination {};
            ::lstat(entry.path().c_str(), &source);
            const fs::path twin = t.installed() / entry.path().lexically_relative(t.seed());
            seen += ::lstat(twin.c_str(), &destination) == 0 &&
                    source.st_mtim.tv_sec <= destination.st_mtim.tv_sec;
        }
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(t.installed()))
            seen += entry.is_directory();
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(Unchanged_StatWalk)->Unit(benchmark::kMillisecond);

void FirstBuild_Synchronise(benchmark::State &state) {
    Trees &t = trees();
    CFileSyncOperator fileOperator;
    std::unique_ptr<CFileSyncRuleInterface> rule = deepRule(fileOperator);
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(t.empty());
        fs::create_directories(t.empty());
        state.ResumeTiming();
        benchmark::DoNotOptimize(
            fileOperator.synchronize(rule.get(), t.seed().string(), t.empty().string()));
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(FirstBuild_Synchronise)->Unit(benchmark::kMillisecond);

void FirstBuild_Copy(benchmark::State &state) {
    Trees &t = trees();
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(t.empty());
        fs::create_directories(t.empty());
        state.ResumeTiming();
        const fs::path from = t.seed() / "data";
        const fs::path to = t.empty() / "data";
        fs::create_directory(to);
        for (const fs::directory_entry &entry : fs::recursive_directory_iterator(from)) {
            const fs::path twin = to / entry.path().lexically_relative(from);
            if (entry.is_directory()) {
                fs::create_directory(twin);
                continue;
            }
            fs::copy_file(entry.path(), twin);
            struct stat source {};
            ::stat(entry.path().c_str(), &source);
            const struct timespec times[2] = {source.st_atim, source.st_mtim};
            ::utimensat(AT_FDCWD, twin.c_str(), times, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(FirstBuild_Copy)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"unchanged synchronise / stat walk of both trees", "Unchanged_Synchronise",
          "Unchanged_StatWalk", 3},
         {"first build / copy keeping times", "FirstBuild_Synchronise", "FirstBuild_Copy", 1.5}});
}
