// The display monitors of the desktop as the monitor list reads them: the
// Qt screens in the program, a table in tests. Rectangles are in desktop
// coordinates with right and bottom just outside the monitor.
#pragma once

#include <cstdint>
#include <vector>

struct MonitorRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool operator==(const MonitorRect &) const = default;
};

struct MonitorInfo {
    // Marks the primary monitor in `flags`.
    static constexpr std::uint32_t PrimaryFlag = 1;

    MonitorRect monitor;
    MonitorRect work;
    std::uint32_t flags = 0;
};

class CScreenSourceInterface {
  public:
    virtual ~CScreenSourceInterface() = default;
    // Every monitor, in the desktop's order.
    virtual std::vector<MonitorInfo> monitors() const = 0;
};

// The screens of the running QGuiApplication; none without one.
class CQtScreenSource : public CScreenSourceInterface {
  public:
    std::vector<MonitorInfo> monitors() const override;
};
