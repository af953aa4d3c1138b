/*
 * Reads the Qt screens into plain rectangles and picks the output and primary rectangles from that
 * snapshot. The list takes the monitors in its constructor and keeps no reference to the screen
 * source, which is why create() can pass a temporary. Both rectangle getters ask isUsable() first
 * and answer with an empty rectangle when it says no or when no monitor matches.
 */
#include "output/MonitorList.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

bool isPrimary(const MonitorInfo &info) {
    return info.flags == MonitorInfo::PrimaryFlag;
}

MonitorRect rectOf(const QRect &r) {
    // QRect::right() is x + width - 1, so the edges are computed here to lie just outside: x 0 and
    // width 1920 give 1920, not 1919.
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

} // namespace

std::vector<MonitorInfo> CQtScreenSource::monitors() const {
    std::vector<MonitorInfo> result;
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return result;
    const QScreen *primary = QGuiApplication::primaryScreen();
    for (const QScreen *screen : QGuiApplication::screens()) {
        result.push_back({rectOf(screen->geometry()), rectOf(screen->availableGeometry()),
                          screen == primary ? MonitorInfo::PrimaryFlag : 0u});
    }
    return result;
}

CMonitorList::CMonitorList(bool usePrimaryDisplay, const CScreenSourceInterface &screens)
    : m_usePrimaryDisplay(usePrimaryDisplay), m_monitors(screens.monitors()) {}

bool CMonitorList::isUsable() const {
    return m_usePrimaryDisplay || m_monitors.size() > 1;
}

MonitorRect CMonitorList::getOutputRect() const {
    if (!isUsable())
        return {};
    for (const MonitorInfo &info : m_monitors) {
        if (isPrimary(info) != m_usePrimaryDisplay)
            continue;
        MonitorRect rect = info.monitor;
        // For a primary monitor of 1920 x 1080 at (1920, 0) the right edge becomes 1920 + 480 =
        // 2400 and the bottom edge 270.
        if (m_usePrimaryDisplay) {
            // A quarter of the monitor at its own top-left corner: under X11
            // the primary monitor need not start at the origin.
            rect.right = rect.left + rect.width() / 4;
            rect.bottom = rect.top + rect.height() / 4;
        }
        return rect;
    }
    return {};
}

MonitorRect CMonitorList::getPrimaryRect() const {
    if (!isUsable())
        return {};
    for (const MonitorInfo &info : m_monitors) {
        if (isPrimary(info))
            return info.monitor;
    }
    return {};
}

std::unique_ptr<CMonitorList> CMonitorListFactory::create() const {
    return create(CQtScreenSource());
}

std::unique_ptr<CMonitorList>
CMonitorListFactory::create(const CScreenSourceInterface &screens) const {
    return std::make_unique<CMonitorList>(m_usePrimaryDisplay, screens);
}
