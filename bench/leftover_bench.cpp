// The sweep a player start makes for what interrupted saves left, over a data
// folder of 20,000 files in 400 folders with none left over (the common
// case). Measured beside its floor in the same run:
//   Sweep_RemoveSaveLeftovers - removeSaveLeftovers over the tree
//   Sweep_ListingWalk         - floor: a recursive readdir walk that reads
//                               every name and kind and enters every folder
// Items per second are files per second.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "RatioReporter.h"
#include "kivshell/atomicfile.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 200; // each with a subfolder: 400 folders
constexpr int kFilesPerFolder = 50;
constexpr int kFiles = kFolders * 2 * kFilesPerFolder;

class Tree {
  public:
    Tree() : m_folder("kiv-leftover-bench") {
        for (int f = 0; f < kFolders; ++f) {
            const fs::path folder = m_folder.path() / ("folder" + std::to_string(f));
            for (const fs::path &at : {folder, folder / "sub"}) {
                fs::create_directories(at);
                for (int n = 0; n < kFilesPerFolder; ++n)
                    kiv::bench::writeFile(at / ("movie" + std::to_string(n) + ".swf"), "");
            }
        }
    }
    std::string path() const { return m_folder.path().string(); }

  private:
    kiv::bench::TempFolder m_folder;
};

Tree &tree() {
    static Tree instance;
    return instance;
}

void Sweep_RemoveSaveLeftovers(benchmark::State &state) {
    const std::string root = tree().path();
    for (auto _ : state)
        benchmark::DoNotOptimize(kiv::shell::removeSaveLeftovers(root));
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(Sweep_RemoveSaveLeftovers)->Unit(benchmark::kMillisecond);

long long walk(const std::string &folder) {
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return 0;
    long long seen = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        ++seen;
        if (entry->d_type == DT_DIR)
            seen += walk(folder + "/" + entry->d_name);
    }
    ::closedir(listing);
    return seen;
}

void Sweep_ListingWalk(benchmark::State &state) {
    const std::string root = tree().path();
    for (auto _ : state)
        benchmark::DoNotOptimize(walk(root));
    state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(Sweep_ListingWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"leftover sweep / listing walk", "Sweep_RemoveSaveLeftovers", "Sweep_ListingWalk", 1.5}});
}
