/*
 * Computes progress thresholds at multiples of a step and formats a position as percent text.
 */
#include "playlistops/ProgressUI.h"

namespace PlayListTool {

void createProgressMarks(std::vector<std::int64_t> &marks, std::int64_t total, std::int64_t step) {
    // Returning here keeps a zero step from dividing below.
    if (step < 1 || total < 0)
        return;
    const std::int64_t whole = total / step;
    for (std::int64_t i = 1; i <= whole; ++i)
        marks.push_back(i * step);
    if (const std::int64_t rest = total % step)
        marks.push_back((whole + 1) * step + rest);
}

std::string percentText(int value, int lower, int upper) {
    if (upper == lower)
        return "0%";
    // Widening before subtracting keeps extreme bounds from overflowing; 1 in 0..3 gives 33.
    const long long p =
        (static_cast<long long>(value) - lower) * 100 / (static_cast<long long>(upper) - lower);
    return std::to_string(p == 100 ? 100 : p % 100) + "%";
}

} // namespace PlayListTool
