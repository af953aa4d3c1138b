// A browser for tests: it loads nothing, records each call in order and
// keeps a history as a browser would, so that back, forward and the current
// URL answer as they would in a window.
#pragma once

#include "kivbrowser/Browser.h"

#include <string>
#include <vector>

namespace kiv::browser {

class RecordingBrowser : public IBrowser {
  public:
    // "navigate URL", "refresh URL", "back", "forward", "silent true" ...
    // with the URL as urlFromPath made it.
    const std::vector<std::string> &calls() const { return m_calls; }
    // The URLs navigated to, in order.
    std::vector<std::string> navigations() const;
    void clear() { m_calls.clear(); }

    void navigate(const std::string &path) override;
    void refresh() override;
    void back() override;
    void forward() override;
    std::string currentUrl() const override;
    void setSilent(bool silent) override;
    bool isSilent() const override { return m_silent; }

  private:
    std::vector<std::string> m_calls;
    std::vector<std::string> m_history;
    int m_position = -1;
    bool m_silent = false;
};

} // namespace kiv::browser
