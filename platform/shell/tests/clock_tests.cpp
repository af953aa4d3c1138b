/*
 * Checks in a fixed time zone that a moment becomes the local second it falls in, and that the way
 * back gives the start of that second.
 */
#include "kivshell/clock.h"

#include "shelltest.h"

#include <ctime>
#include <gtest/gtest.h>

namespace {

using namespace kiv::shell;
using namespace std::chrono;

TEST(LocalTime, TakesTheSecondAMomentFallsIn) {
    // POSIX counts offsets westward, so "JST-9" lies nine hours ahead of UTC and the epoch reads
    // 09:00.
    kiv::shell::test::ScopedEnv tz("TZ", "JST-9");
    tzset();
    struct Case {
        Clock::TimePoint time;
        LocalDateTime local;
    };
    const Clock::TimePoint epoch{};
    const Case cases[] = {
        {epoch, {1970, 1, 1, 9, 0, 0}},
        {epoch + milliseconds(999), {1970, 1, 1, 9, 0, 0}},
        // Before the epoch a fraction still belongs to the earlier second.
        {epoch - milliseconds(1), {1970, 1, 1, 8, 59, 59}},
        {epoch + seconds(1293807599) + milliseconds(999), {2010, 12, 31, 23, 59, 59}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(localDateTime(c.time), c.local) << c.time.time_since_epoch().count();
        EXPECT_EQ(fromLocalDateTime(c.local), floor<seconds>(c.time));
    }
    tzset();
}

} // namespace
