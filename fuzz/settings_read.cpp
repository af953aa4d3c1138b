// The settings store on an option or profile file from outside (a copied
// profile, a hand-edited option file): the first byte picks the shipped
// scheme, the rest is the data file. Every typed getter is asked for every
// key the scheme names, in every record; the file is then saved, and the
// saved file must open again with the same texts.
#include "FuzzSupport.h"

#include "settings/SettingsStore.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr std::int32_t maxRecords = 16;

const char *const schemes[] = {
    "Server/Option_scheme.xml",          "Server/Profile_scheme.xml",
    "Server/ProfileConfig_scheme.xml",   "MIDIClient/Option_scheme.xml",
    "MIDIClient/Profile_scheme.xml",     "ProfileChanger/option_scheme.xml",
    "ProfileChanger/profile_scheme.xml", "Cueforge/Profile_Property_scheme.xml",
};
constexpr std::size_t schemeCount = std::size(schemes);

struct Scheme {
    std::string path;
    std::vector<std::string> keys;
};

std::vector<Scheme> &loaded() {
    static std::vector<Scheme> s;
    return s;
}

// The keys are the aliases the scheme gives its fields.
Scheme readScheme(const char *name) {
    Scheme scheme;
    scheme.path = (fs::path(KIV_FUZZ_MODULE_DIR) / ".." / "Settings" / name).string();
    std::ifstream in(scheme.path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty()) {
        std::fprintf(stderr, "settings_read: cannot read %s\n", scheme.path.c_str());
        std::abort();
    }
    std::regex alias("Alias=\"([^\"]*)\"");
    for (std::sregex_iterator it(text.begin(), text.end(), alias), end; it != end; ++it)
        scheme.keys.push_back((*it)[1].str());
    scheme.keys.push_back("NoSuchKey");
    return scheme;
}

std::vector<std::string> readAll(CSettingsStore &store, const Scheme &scheme) {
    std::vector<std::string> texts;
    std::int32_t count = store.getCount();
    for (std::int32_t r = 0; r < count && r < maxRecords; ++r) {
        store.setIndex(r);
        for (const auto &key : scheme.keys) {
            bool flag = false;
            std::int32_t number = 0;
            std::uint32_t color = 0;
            std::string text = "(none)";
            store.getBool(key, flag);
            store.getInt(key, number);
            store.getColor(key, color);
            store.getString(key, text);
            texts.push_back(text);
        }
    }
    store.setIndex(count); // one past the end answers false, never more
    std::string text;
    if (!scheme.keys.empty() && store.getString(scheme.keys.front(), text))
        __builtin_trap();
    store.setIndex(-1);
    if (!scheme.keys.empty() && store.getString(scheme.keys.front(), text))
        __builtin_trap();
    store.setIndex(0);
    return texts;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kivfuzz::setUp("settings_read", {"libkivmsxml.so", "libTrove2.so"});
    for (const char *name : schemes)
        loaded().push_back(readScheme(name));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const Scheme &scheme = loaded()[data[0] % schemeCount];
    fs::path input = kivfuzz::scratchDir() / "input.xml";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
    }
    CSettingsStore store;
    bool opened = store.open(scheme.path, input.string());
    store.getLoadFailure();
    auto texts = readAll(store, scheme);
    std::string xml;
    store.getSourceXml(xml);
    if (!opened)
        return 0;

    fs::path saved = kivfuzz::scratchDir() / "saved.xml";
    fs::remove(saved);
    if (!store.save(saved.string()))
        return 0;
    CSettingsStore again;
    if (!again.open(scheme.path, saved.string()))
        __builtin_trap(); // a saved settings file must open again
    if (again.getCount() != store.getCount() || readAll(again, scheme) != texts)
        __builtin_trap();
    return 0;
}
