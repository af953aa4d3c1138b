// kivSWF: header reads of 5,000 movies of 1 KB to 50 MB (one 32 KiB read
// each, so the time must not depend on the file size), and FLV-to-SWF of a
// 100 MB FLV with 30,000 video tags. The conversion writes durably (fsync of
// the file and of its folder), so its floor is `cp` of the same file followed
// by `sync` of the copy (goal: within 3x); plain `cp` stays for reference.
// Warm: medians of 5 repetitions after a warm-up (kiv::bench::initializeWarm).
#include "BenchSupport.h"
#include "FlvToSwfConverter.h"
#include "MovieInfo.h"
#include "RatioReporter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

extern char **environ;

namespace fs = std::filesystem;

namespace {

using kiv::bench::TempFolder;

std::uint32_t noise(std::uint32_t &state) {
    return state = state * 1103515245 + 12345;
}

void le16(std::string &s, unsigned v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}
void le32(std::string &s, std::uint32_t v) {
    le16(s, v & 0xFFFF);
    le16(s, v >> 16);
}
void be(std::string &s, std::uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back(char(v >> (8 * i)));
}

// 48 KiB of body: a 550x400 frame rectangle and DoAction tags of noise, so
// that even deflated it fills the 32 KiB the reader takes.
std::string movieBody(std::uint32_t seed) {
    std::string body("\x78\x00\x05\x5F\x00\x00\x0F\xA0\x00", 9); // nbits 15: 0..11000, 0..8000
    le16(body, 0x1800);
    le16(body, 100);
    while (body.size() < 48 * 1024) {
        le16(body, 12 << 6 | 0x3F);
        le32(body, 1000);
        for (int i = 0; i < 1000; ++i)
            body.push_back(char(noise(seed) >> 24));
    }
    return body;
}

// A movie of `size` bytes whose first block is real and whose rest is a hole.
void writeMovie(const fs::path &path, bool compressed, std::uint64_t size, std::uint32_t seed) {
    std::string body = movieBody(seed);
    std::string file = compressed ? "CWS\x0A" : "FWS\x0A";
    le32(file, std::uint32_t(std::min<std::uint64_t>(size, 0xFFFFFFFF)));
    if (compressed) {
        uLongf length = compressBound(uLong(body.size()));
        std::string packed(length, '\0');
        compress(reinterpret_cast<Bytef *>(packed.data()), &length,
                 reinterpret_cast<const Bytef *>(body.data()), uLong(body.size()));
        packed.resize(length);
        file += packed;
    } else {
        file += body;
    }
    file.resize(std::min<std::uint64_t>(file.size(), size));
    kiv::bench::writeFile(path, file);
    fs::resize_file(path, size);
}

struct MovieSet {
    TempFolder folder{"swfbench"};
    std::vector<std::string> paths;
    MovieSet() {
        const int count = 5000;
        for (int i = 0; i < count; ++i) {
            // Sizes spread evenly on a log scale from 1 KB to 50 MB.
            double t = double(i) / (count - 1);
            auto size = std::uint64_t(1000 * std::pow(50000.0, t));
            std::string name = "m";
            name += std::to_string(i);
            name += ".swf";
            fs::path p = folder.path() / name;
            writeMovie(p, i % 2 == 1, size, std::uint32_t(i));
            paths.push_back(p.string());
        }
    }
};

void BM_HeaderRead5000Movies(benchmark::State &state) {
    static MovieSet movies;
    for (auto _ : state) {
        for (const std::string &path : movies.paths) {
            kivSWF::MovieInfo info;
            if (!kivSWF::readSwfHeader(path, &info) || info.width != 550)
                state.SkipWithError("header not read");
            benchmark::DoNotOptimize(info);
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(movies.paths.size()));
}
BENCHMARK(BM_HeaderRead5000Movies)->Unit(benchmark::kMillisecond);

// One movie per size: the time per header must be the same for all.
void BM_HeaderReadBySize(benchmark::State &state) {
    TempFolder folder{"swfbench"};
    const bool compressed = state.range(1) != 0;
    const fs::path path = folder.path() / "m.swf";
    writeMovie(path, compressed, std::uint64_t(state.range(0)), 7);
    for (auto _ : state) {
        kivSWF::MovieInfo info;
        if (!kivSWF::readSwfHeader(path.string(), &info))
            state.SkipWithError("header not read");
        benchmark::DoNotOptimize(info);
    }
    state.SetLabel(compressed ? "CWS" : "FWS");
}
BENCHMARK(BM_HeaderReadBySize)
    ->ArgsProduct({{1000, 1000 * 1000, 50 * 1000 * 1000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// A 100 MB FLV: metadata, then 30,000 video tags of about 3.3 KB with an
// audio tag after every third.
struct Flv {
    TempFolder folder{"swfbench"};
    fs::path path;
    std::uint64_t size = 0;
    Flv() {
        path = folder.path() / "video.flv";
        std::ofstream out(path, std::ios::binary);
        std::string head("FLV\x01\x05\0\0\0\x09\0\0\0\0", 13);
        out << head;
        std::uint32_t seed = 99;
        auto tag = [&](std::uint8_t type, const std::string &data) {
            std::string t(1, char(type));
            be(t, data.size(), 3);
            be(t, 0, 3);
            t.push_back('\0');
            be(t, 0, 3);
            t += data;
            be(t, 11 + data.size(), 4);
            out << t;
            size += t.size();
        };
        std::string meta("\x02\x00\x0AonMetaData\x08\x00\x00\x00\x03", 18);
        for (auto [name, value] : {std::pair<const char *, double>{"width", 320},
                                   {"height", 240},
                                   {"videocodecid", 2}}) {
            be(meta, std::strlen(name), 2);
            meta += name;
            meta.push_back('\0');
            std::uint64_t bits;
            std::memcpy(&bits, &value, 8);
            be(meta, bits, 8);
        }
        meta += std::string("\0\0\x09", 3);
        tag(18, meta);
        std::string video(3300, '\0');
        for (int i = 0; i < 30000; ++i) {
            for (char &c : video)
                c = char(noise(seed) >> 24);
            video[0] = 0x22; // inter frame, codec 2
            tag(9, video);
            if (i % 3 == 0)
                tag(8, std::string(400, '\x2F'));
        }
        size += head.size();
    }
};

Flv &flv() {
    static Flv file;
    return file;
}

// Peak resident memory since the last reset, in MiB.
void resetPeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}
double peakMemoryMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

bool run(benchmark::State &state, std::initializer_list<const char *> arguments) {
    std::vector<char *> argv;
    for (const char *argument : arguments)
        argv.push_back(const_cast<char *>(argument));
    argv.push_back(nullptr);
    pid_t pid;
    int status = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        state.SkipWithError((std::string("cannot run ") + argv[0]).c_str());
        return false;
    }
    return true;
}

// Reference only: the copy may still sit in the page cache when cp ends.
void BM_CpFlv(benchmark::State &state) {
    const std::string in = flv().path.string();
    const std::string out = (flv().folder.path() / "copy.flv").string();
    for (auto _ : state)
        if (!run(state, {"/bin/cp", in.c_str(), out.c_str()}))
            break;
    state.SetBytesProcessed(state.iterations() * std::int64_t(flv().size));
    state.SetLabel("not durable; reference");
}
BENCHMARK(BM_CpFlv)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of the conversion: the same bytes copied and made durable.
void BM_CpSyncFlv(benchmark::State &state) {
    const std::string in = flv().path.string();
    const std::string out = (flv().folder.path() / "copy.flv").string();
    const std::string folder = flv().folder.path().string();
    for (auto _ : state)
        if (!run(state, {"/bin/cp", in.c_str(), out.c_str()}) ||
            !run(state, {"/bin/sync", out.c_str(), folder.c_str()}))
            break;
    state.SetBytesProcessed(state.iterations() * std::int64_t(flv().size));
    state.SetLabel("cp, then sync of the copy and its folder: floor of FlvToSwf");
}
BENCHMARK(BM_CpSyncFlv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FlvToSwf(benchmark::State &state) {
    const std::string in = flv().path.string();
    const std::string out = (flv().folder.path() / "video.swf").string();
    double before = 0;
    resetPeakMemory();
    before = peakMemoryMiB();
    for (auto _ : state) {
        kivSWF::CFlvToSwfConverter converter;
        if (!converter.convert(in, out, 8, 0, 0, 4, 0))
            state.SkipWithError(converter.errorMessage().c_str());
    }
    state.counters["peak_rss_growth_MiB"] = peakMemoryMiB() - before;
    state.SetBytesProcessed(state.iterations() * std::int64_t(flv().size));
    state.SetLabel("durable (fsync of file and folder); goal: within 3x of BM_CpSyncFlv");
}
BENCHMARK(BM_FlvToSwf)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    return kiv::bench::runWarm(
        argc, argv,
        {{"FLV to SWF / cp + sync", "BM_FlvToSwf", "BM_CpSyncFlv", 3},
         {"header read of 50 MB / of 1 KB, uncompressed", "BM_HeaderReadBySize/50000000/0",
          "BM_HeaderReadBySize/1000/0", 2},
         {"header read of 50 MB / of 1 KB, compressed", "BM_HeaderReadBySize/50000000/1",
          "BM_HeaderReadBySize/1000/1", 2}});
}
