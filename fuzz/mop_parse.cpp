// Arbitrary bytes through the MOP parser's loadXML (the path of every
// request from the network), then every method walked through its public
// interfaces. The first byte chooses how the rest becomes text: UTF-8 as
// the player decodes it, or raw UTF-16 units (unpaired surrogates too).
#include "MethodDump.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

bool registerModule(const char *fileName) {
    std::string path = std::string(KIV_FUZZ_MODULE_DIR) + "/" + fileName;
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto registerServer =
        handle ? reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"))
               : nullptr;
    return registerServer && registerServer() == S_OK;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    auto dir =
        std::filesystem::temp_directory_path() / ("kiv-mop-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ::setenv("KIV_REGISTRY", (dir / "registry.xml").c_str(), 1);
    if (!registerModule("libkivmsxml.so") || !registerModule("libkivMOP.so")) {
        std::fprintf(stderr, "mop_parse: cannot register the modules in %s\n", KIV_FUZZ_MODULE_DIR);
        std::abort();
    }
    CoInitialize(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    Bstr text;
    if (data[0] & 1) {
        std::u16string units((size - 1) / 2, u'\0');
        for (std::size_t i = 0; i < units.size(); ++i)
            units[i] = char16_t(data[1 + 2 * i] | data[2 + 2 * i] << 8);
        text = Bstr(units);
    } else {
        text = Bstr::fromUtf8(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1));
    }
    ComPtr<_MOPParser> parser;
    if (FAILED(kiv::com::createInstance("kivMOP.MOPParser", &parser)))
        std::abort();
    VARIANT_BOOL result = VARIANT_FALSE;
    if (FAILED(parser->loadXML(text, &result)))
        std::abort(); // malformed input is an answer, never a failed call
    kiv::mop::describeParser(parser.get(), result);
    return 0;
}
