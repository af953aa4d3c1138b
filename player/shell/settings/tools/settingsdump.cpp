// settingsdump [--index N] SCHEME DATA KEY[:int|:bool|:color]...
// Opens a settings file (DATA) with its scheme through the player's settings
// store and prints one line per key: KEY=VALUE, or "KEY (not read)" when the
// store has no value for it. A key read as :bool prints true or false, as
// :int or :color a decimal number (a colour as the Windows colour value, red
// in the low byte); a plain key prints its text. --index N reads record N of a
// list. Uses the registered record database and DOM modules.
//
// Exit status: 0 printed, 1 the pair did not open, 2 usage or component failure.
#include "settings/SettingsStore.h"

#include "kivcom/com.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

enum class Kind { Text, Int, Bool, Color };

struct Key {
    std::string name;
    Kind kind = Kind::Text;
};

bool parseKey(std::string_view argument, Key *key) {
    key->kind = Kind::Text;
    const std::size_t colon = argument.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string_view type = argument.substr(colon + 1);
        if (type == "int")
            key->kind = Kind::Int;
        else if (type == "bool")
            key->kind = Kind::Bool;
        else if (type == "color")
            key->kind = Kind::Color;
        else
            return false;
        argument = argument.substr(0, colon);
    }
    key->name = std::string(argument);
    return !key->name.empty();
}

std::string read(const CSettingsStore &store, const Key &key) {
    switch (key.kind) {
    case Kind::Text: {
        std::string value;
        return store.getString(key.name, value) ? key.name + "=" + value : key.name + " (not read)";
    }
    case Kind::Int: {
        std::int32_t value = 0;
        return store.getInt(key.name, value) ? key.name + "=" + std::to_string(value)
                                             : key.name + " (not read)";
    }
    case Kind::Bool: {
        bool value = false;
        return store.getBool(key.name, value) ? key.name + (value ? "=true" : "=false")
                                              : key.name + " (not read)";
    }
    case Kind::Color: {
        std::uint32_t value = 0;
        return store.getColor(key.name, value) ? key.name + "=" + std::to_string(value)
                                               : key.name + " (not read)";
    }
    }
    return {};
}

int usage() {
    std::fprintf(stderr, "usage: settingsdump [--index N] SCHEME DATA KEY[:int|:bool|:color]...\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::int32_t index = 0;
    if (!arguments.empty() && arguments.front() == "--index") {
        if (arguments.size() < 2)
            return usage();
        const std::string_view number = arguments[1];
        auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), index);
        if (error != std::errc() || end != number.data() + number.size())
            return usage();
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    if (arguments.size() < 3)
        return usage();
    std::vector<Key> keys(arguments.size() - 2);
    for (std::size_t i = 0; i < keys.size(); ++i)
        if (!parseKey(arguments[i + 2], &keys[i]))
            return usage();

    CoInitialize(nullptr);
    int status = 2;
    try {
        CSettingsStore store;
        if (!store.open(std::string(arguments[0]), std::string(arguments[1]))) {
            std::fprintf(stderr, "settingsdump: %s did not open with %s\n",
                         std::string(arguments[1]).c_str(), std::string(arguments[0]).c_str());
            status = 1;
        } else {
            store.setIndex(index);
            for (const Key &key : keys)
                std::printf("%s\n", read(store, key).c_str());
            status = 0;
        }
    } catch (const kiv::com::ComError &e) {
        std::fprintf(stderr, "settingsdump: %s (%s)\n", e.what(),
                     kiv::com::formatHresult(e.hr()).c_str());
    }
    CoUninitialize();
    return status;
}
