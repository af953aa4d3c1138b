// Monitors named by a test, in the order given.
#pragma once

#include "output/ScreenSource.h"

#include <vector>

class FakeScreenSource : public CScreenSourceInterface {
  public:
    FakeScreenSource() = default;
    explicit FakeScreenSource(std::vector<MonitorInfo> monitors)
        : m_monitors(std::move(monitors)) {}
    std::vector<MonitorInfo> monitors() const override { return m_monitors; }

    // A monitor whose work area is the whole monitor.
    static MonitorInfo monitor(MonitorRect rect, bool primary) {
        return {rect, rect, primary ? MonitorInfo::PrimaryFlag : 0u};
    }

  private:
    std::vector<MonitorInfo> m_monitors;
};
