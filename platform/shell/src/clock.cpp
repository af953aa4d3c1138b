/*
 * Converts time points to local calendar fields and back in the process's time zone, and hands out
 * one shared system clock.
 */
#include "kivshell/clock.h"

#include <ctime>

namespace kiv::shell {

const Clock &systemClock() {
    static const SystemClock clock;
    return clock;
}

LocalDateTime localDateTime(Clock::TimePoint time) {
    // Floor to the second so that a moment just before midnight stays on its day.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch());
    const std::time_t t = static_cast<std::time_t>(seconds.count());
    std::tm parts{};
    localtime_r(&t, &parts);
    // tm counts years from 1900 and months from 0: March 2024 arrives as 124 and 2.
    return {parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday,
            parts.tm_hour,        parts.tm_min,     parts.tm_sec};
}

Clock::TimePoint fromLocalDateTime(const LocalDateTime &local) {
    std::tm parts{};
    parts.tm_year = local.year - 1900;
    parts.tm_mon = local.month - 1;
    parts.tm_mday = local.day;
    parts.tm_hour = local.hour;
    parts.tm_min = local.minute;
    parts.tm_sec = local.second;
    // Lets mktime work out whether daylight saving applies; 0 would put summer times an hour off.
    parts.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

} // namespace kiv::shell
