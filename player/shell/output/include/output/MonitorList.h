// Where the player's output goes: a snapshot of the display monitors taken
// once, and the rectangle of the output window on them. Without the
// use-primary setting the output fills the first monitor that is not the
// primary one; with it, a quarter-size window sits in the primary monitor's
// top-left corner.
#pragma once

#include "output/ScreenSource.h"

#include <memory>
#include <vector>

class CMonitorListInterface {
  public:
    virtual ~CMonitorListInterface() = default;
    // The empty rectangle when no output can be given.
    virtual MonitorRect getOutputRect() const = 0;
    virtual MonitorRect getPrimaryRect() const = 0;
    // Use-primary is set, or there is more than one monitor.
    virtual bool isUsable() const = 0;
};

class CMonitorList : public CMonitorListInterface {
  public:
    // Reads the monitors now; they are never read again.
    CMonitorList(bool usePrimaryDisplay, const CScreenSourceInterface &screens);

    MonitorRect getOutputRect() const override;
    MonitorRect getPrimaryRect() const override;
    bool isUsable() const override;

  private:
    bool m_usePrimaryDisplay;
    std::vector<MonitorInfo> m_monitors;
};

class CMonitorListFactory {
  public:
    explicit CMonitorListFactory(bool usePrimaryDisplay) : m_usePrimaryDisplay(usePrimaryDisplay) {}
    virtual ~CMonitorListFactory() = default;

    // A filled list over the application's screens.
    std::unique_ptr<CMonitorList> create() const;
    std::unique_ptr<CMonitorList> create(const CScreenSourceInterface &screens) const;

  private:
    bool m_usePrimaryDisplay;
};
