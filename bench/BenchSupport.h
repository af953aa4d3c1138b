// Set-up shared by the benchmarks: a folder of their own, a registry in it
// with the modules they measure registered as an installed application has
// them, and the small helpers every one of them wrote again.
//
//   static kiv::bench::Registry registry("kiv-mop-bench", {"libkivmsxml.so", "libkivMOP.so"});
#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "kivcom/com.h"

namespace kiv::bench {

// A new folder "<prefix>-XXXXXX" under the temporary folder, removed with
// everything in it when the object goes. A benchmark without it has nothing
// to measure, so failing to make it ends the run.
class TempFolder {
  public:
    explicit TempFolder(std::string_view prefix) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
        if (!::mkdtemp(pattern.data())) {
            std::perror(pattern.c_str());
            std::abort();
        }
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::filesystem::path &path() const { return m_path; }

  private:
    std::filesystem::path m_path;
};

// Calls DllRegisterServer of a module in the build's module folder; says on
// stderr which one failed.
inline bool registerModule(const std::string &fileName) {
    const std::string path = std::string(KIV_BENCH_MODULE_DIR) + "/" + fileName;
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto registerServer =
        handle ? reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"))
               : nullptr;
    if (registerServer && registerServer() == S_OK)
        return true;
    std::fprintf(stderr, "cannot register %s\n", path.c_str());
    return false;
}

// A temporary folder whose "registry.xml" becomes the process's registry
// (KIV_REGISTRY), with `modules` registered into it.
class Registry {
  public:
    Registry(std::string_view prefix, std::initializer_list<const char *> modules)
        : m_folder(prefix) {
        ::setenv("KIV_REGISTRY", (m_folder.path() / "registry.xml").c_str(), 1);
        for (const char *module : modules)
            m_ok = registerModule(module) && m_ok;
    }

    // The folder holding the registry, free for the benchmark's own files.
    const std::filesystem::path &dir() const { return m_folder.path(); }
    // Every module was registered.
    bool ok() const { return m_ok; }

  private:
    TempFolder m_folder;
    bool m_ok = true;
};

// A Registry for a benchmark that calls the modules through COM on its own
// thread: COM is initialised after the modules are registered and ended
// before the registry's folder goes.
class ComRegistry : public Registry {
  public:
    ComRegistry(std::string_view prefix, std::initializer_list<const char *> modules)
        : Registry(prefix, modules) {
        CoInitialize(nullptr);
    }
    ~ComRegistry() { CoUninitialize(); }
    ComRegistry(const ComRegistry &) = delete;
    ComRegistry &operator=(const ComRegistry &) = delete;
};

// Adds a node to a collection of the playlist library, dropping the added
// reference it answers.
template <class L, class N> void append(L *list, N *node) {
    kiv::com::ComPtr<N> added;
    list->add(node, added.put());
}

// Writes `bytes` as the whole file, making its folders first.
inline void writeFile(const std::filesystem::path &path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

inline kiv::com::Bstr text(std::string_view utf8) {
    return kiv::com::Bstr::fromUtf8(utf8);
}

// Creates a class by ProgID through the registry; null on failure.
template <class I> kiv::com::ComPtr<I> create(std::string_view progId) {
    kiv::com::ComPtr<I> p;
    kiv::com::createInstance(progId, &p);
    return p;
}

// The keywords of a row in the application's PlayList scheme, in its order.
inline constexpr const char *PlayListKeywords[] = {"title",
                                                   "filename",
                                                   "scene",
                                                   "frameLabel",
                                                   "author",
                                                   "genre",
                                                   "creationDate",
                                                   "totalFrame",
                                                   "type",
                                                   "thumbnailFile",
                                                   "thumbnailFileFrame",
                                                   "path",
                                                   "thumbnailJPGPath",
                                                   "thumbnailDIBPath"};

// The command line with the repetitions of the benchmarks run in a random
// interleaved order unless it asks otherwise, so that the two sides of a
// ratio meet the machine's slow and quick spells alike.
class InterleavedArguments {
  public:
    InterleavedArguments(int argc, char **argv) : m_arguments(argv, argv + argc) {
        if (std::none_of(m_arguments.begin(), m_arguments.end(), [](const char *argument) {
                return std::string_view(argument).starts_with(
                    "--benchmark_enable_random_interleaving");
            }))
            m_arguments.insert(m_arguments.begin() + (m_arguments.empty() ? 0 : 1),
                               m_interleave.data());
        m_count = int(m_arguments.size());
        m_arguments.push_back(nullptr);
    }
    InterleavedArguments(const InterleavedArguments &) = delete;
    InterleavedArguments &operator=(const InterleavedArguments &) = delete;
    int *argc() { return &m_count; }
    char **argv() { return m_arguments.data(); }

  private:
    std::string m_interleave = "--benchmark_enable_random_interleaving=true";
    std::vector<char *> m_arguments;
    int m_count = 0;
};

} // namespace kiv::bench
