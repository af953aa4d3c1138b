// The time of day as the suite reads it. Code that stamps files or makes
// names from the time takes a Clock, so that tests can fix the time.
#pragma once

#include <chrono>

namespace kiv::shell {

class Clock {
  public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

// The real clock.
class SystemClock final : public Clock {
  public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// The clock every caller uses unless it is given another one.
const Clock &systemClock();

// A clock that stands still until it is told otherwise.
class FixedClock final : public Clock {
  public:
    explicit FixedClock(TimePoint time = {}) : m_time(time) {}
    TimePoint now() const override { return m_time; }
    void set(TimePoint time) { m_time = time; }

  private:
    TimePoint m_time;
};

// A moment in the machine's local time zone, to the second.
struct LocalDateTime {
    int year = 0;
    int month = 0; // 1..12
    int day = 0;   // 1..31
    int hour = 0;  // 0..23
    int minute = 0;
    int second = 0;
    friend bool operator==(const LocalDateTime &, const LocalDateTime &) = default;
};

LocalDateTime localDateTime(Clock::TimePoint time);
// The inverse of localDateTime, for tests and for fixed clocks set from a
// calendar date. Fields out of range are normalised as mktime does.
Clock::TimePoint fromLocalDateTime(const LocalDateTime &local);

} // namespace kiv::shell
