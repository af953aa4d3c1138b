/*
 * Checks which rectangle the monitor list offers for output, given monitors named by the test and
 * the setting to use the primary one. The table covers the choice of rectangle, and the last test
 * shows that the source is asked once, at construction.
 */
#include "output/FakeScreenSource.h"
#include "output/MonitorList.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets gtest print rectangles readably when a comparison fails. It stands outside the unnamed
// namespace because gtest finds it by argument-dependent lookup, in the namespace of MonitorRect.
void PrintTo(const MonitorRect &r, std::ostream *os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

// An empty `output` or `primary` stands for no such rectangle.
struct MonitorCase {
    const char *what;
    std::vector<MonitorInfo> monitors;
    bool usePrimary;
    bool usable;
    MonitorRect output;
    MonitorRect primary;
};

MonitorInfo primaryAt(MonitorRect r) {
    return FakeScreenSource::monitor(r, true);
}
MonitorInfo secondAt(MonitorRect r) {
    return FakeScreenSource::monitor(r, false);
}

TEST(MonitorList, OutputRectangleFollowsTheMonitorsAndTheSetting) {
    const MonitorRect fullHd{0, 0, 1920, 1080};
    // With the setting the output is a quarter of the primary monitor's width and height at its
    // top left corner: for 1280 to 3200 the width is 1920, so right is 1280 + 480 = 1760, and 1080
    // gives 270. Without it the first monitor not marked primary is taken whole, and a lone
    // primary is not usable. With the setting the list counts as usable even when no primary
    // exists, but both rectangles are empty.
    const std::vector<MonitorCase> cases = {
        {"one monitor without the setting", {primaryAt(fullHd)}, false, false, {}, {}},
        {"one monitor with the setting", {primaryAt(fullHd)}, true, true, {0, 0, 480, 270}, fullHd},
        {"a second monitor without the setting",
         {primaryAt(fullHd), secondAt({1920, 0, 3200, 1024})},
         false,
         true,
         {1920, 0, 3200, 1024},
         fullHd},
        {"a second monitor with the setting",
         {primaryAt(fullHd), secondAt({1920, 0, 3200, 1024})},
         true,
         true,
         {0, 0, 480, 270},
         fullHd},
        {"three monitors: the first that is not primary, wherever it is",
         {secondAt({-1280, 0, 0, 1024}), primaryAt(fullHd), secondAt({1920, 0, 3840, 1080})},
         false,
         true,
         {-1280, 0, 0, 1024},
         fullHd},
        {"a primary monitor away from the origin with the setting",
         {secondAt({0, 0, 1280, 1024}), primaryAt({1280, 0, 3200, 1080})},
         true,
         true,
         {1280, 0, 1760, 270},
         {1280, 0, 3200, 1080}},
        {"no monitor at all with the setting", {}, true, true, {}, {}},
        {"two monitors, none primary, with the setting",
         {secondAt(fullHd), secondAt({1920, 0, 3840, 1080})},
         true,
         true,
         {},
         {}},
    };
    for (const MonitorCase &c : cases) {
        SCOPED_TRACE(c.what);
        const FakeScreenSource screens(c.monitors);
        const std::unique_ptr<CMonitorList> list =
            CMonitorListFactory(c.usePrimary).create(screens);
        EXPECT_EQ(list->isUsable(), c.usable);
        EXPECT_EQ(list->getOutputRect(), c.output);
        EXPECT_EQ(list->getPrimaryRect(), c.primary);
    }
}

// Screens attached after the list was made are not seen.
TEST(MonitorList, KeepsTheMonitorsItWasMadeWith) {
    class GrowingScreens : public CScreenSourceInterface {
      public:
        std::vector<MonitorInfo> monitors() const override {
            ++calls;
            return {FakeScreenSource::monitor({0, 0, 800, 600}, true)};
        }
        // Mutable because monitors() is const; the count of 1 after both queries shows that
        // neither asks the source again.
        mutable int calls = 0;
    } screens;
    const CMonitorList list(false, screens);
    EXPECT_FALSE(list.isUsable());
    EXPECT_EQ(list.getOutputRect(), MonitorRect{});
    EXPECT_EQ(screens.calls, 1);
}

} // namespace
