/*
 * Kills the process when it reaches the point named in KIV_CRASH_AT, on the first pass or on the
 * one given after '#'; with the variable unset or empty, calls just return.
 */
#include "kivshell/crashpoint.h"

#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace kiv::shell {

namespace {

struct Target {
    std::string name;
    long pass = 1;
};

// Read once: the points are staged for a whole run.
const Target *target() {
    static const Target *const staged = []() -> const Target * {
        const char *value = std::getenv("KIV_CRASH_AT");
        if (!value || !*value)
            return nullptr;
        auto *t = new Target;
        std::string_view text(value);
        const auto hash = text.rfind('#');
        if (hash != std::string_view::npos) {
            long pass = 0;
            const auto digits = text.substr(hash + 1);
            const auto [end, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), pass);
            // Only a whole positive number is cut off: "save#3" gives "save" and pass 3, while
            // "save#x" stays the full name with pass 1.
            if (ec == std::errc() && end == digits.data() + digits.size() && pass > 0) {
                t->pass = pass;
                text = text.substr(0, hash);
            }
        }
        t->name = std::string(text);
        return t;
    }();
    return staged;
}

} // namespace

void crashPoint(const char *name) {
    const Target *t = target();
    if (!t || t->name != name)
        return;
    // Only calls with the staged name get this far, so one counter is enough. For pass 3, the
    // third call fetches 2 and raises SIGKILL, which runs no handlers or destructors.
    static std::atomic<long> passes{0};
    if (passes.fetch_add(1) + 1 == t->pass)
        ::raise(SIGKILL);
}

} // namespace kiv::shell
