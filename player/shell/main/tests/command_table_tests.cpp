/*
 * These tests pin how a command name becomes a window-command id and how that id reaches a window.
 * A name goes through the command manager, which asks the add-ins held by the application and its
 * own table, then posts or sends the id to the target window or, without one, to the application's
 * main window. A recording window stands in for the real one, so the checks compare the exact list
 * of deliveries. The expected ids are written out here independently of the table under test.
 */
#include "app/CommandMethodManager.h"
#include "app/CommandWindowInterface.h"
#include "app/LumoraPlayer2App.h"
#include "app/ProcessCommandInterface.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The defaulted comparison lets a whole list of deliveries be checked at once, with order and
// route included.
struct Delivery {
    int id;
    bool posted;
    bool operator==(const Delivery &) const = default;
};

class RecordingWindow : public CCommandWindowInterface {
  public:
    // Posted and sent commands share one list, so their relative order shows too; nothing is
    // queued or run here.
    void postCommand(int id) override { deliveries.push_back({id, true}); }
    void sendCommand(int id) override { deliveries.push_back({id, false}); }
    std::vector<Delivery> deliveries;
};

// Add-ins configured by name, ids from 32888 as the process-command manager
// gives them.
class FakeAddIns : public CProcessCommandInterface {
  public:
    // The transparent std::less<> lets findCommandID look up a string_view without building a
    // std::string.
    explicit FakeAddIns(std::map<std::string, int, std::less<>> names)
        : m_names(std::move(names)) {}
    int findCommandID(std::string_view name) const override {
        auto found = m_names.find(name);
        // Zero means that no add-in has the name.
        return found == m_names.end() ? 0 : found->second;
    }
    // Half open: 32888 to 32897 belong to add-ins. CustomPage7 at 32902 lies above it and
    // ShowCapture at 32877 below.
    bool isInRange(int id) const override { return id >= 32888 && id < 32898; }
    void getCommandState(int id, std::string &caption, bool &enabled,
                         bool &checked) const override {
        // The three values differ from the presets used in the shadowing test, so a state that was
        // not copied through would show.
        caption = "add-in " + std::to_string(id);
        enabled = false;
        checked = true;
    }

  private:
    std::map<std::string, int, std::less<>> m_names;
};

// Every named command and its window-command id.
const std::vector<std::pair<std::string, int>> &commandRows() {
    // Built once, on the first call. Several names share an id, so only the name identifies a row.
    // The CustomPage ids have gaps and are out of order (5 is 32826, 6 is 32899, 7 is 32902),
    // which is why they are listed singly.
    static const std::vector<std::pair<std::string, int>> rows = [] {
        std::vector<std::pair<std::string, int>> r = {
            {"ShowOA", 32771},          {"ShowPlayList", 32773},  {"LoadAlbum", 32859},
            {"LoadPlayList", 32860},    {"LoadRecent", 32861},    {"LoadRecentMop", 32861},
            {"LoadUser", 32847},        {"LoadUserMop", 32847},   {"LoadRecentSession", 32917},
            {"LoadUserSession", 32905}, {"SaveRecentMop", 32874}, {"SaveUserMop", 32862},
            {"RefreshPage", 32796},     {"ResetServer", 57600},   {"StatupPage", 32815},
            {"BlankPage", 32816},       {"AboutPage", 32817},     {"ReleaseNotePage", 32818},
            {"HelpPage", 32819},        {"SupportPage", 32820},   {"CustomPage", 32821},
            {"CustomPage1", 32821},     {"CustomPage2", 32822},   {"CustomPage3", 32823},
            {"CustomPage4", 32824},     {"CustomPage5", 32826},   {"CustomPage6", 32899},
            {"CustomPage7", 32902},     {"CustomPage8", 32900},   {"CustomPage9", 32901},
            {"ServerExit", 57665},      {"PageGoBack", 32829},    {"PageGoForward", 32830},
            {"ShowCapture", 32877},
        };
        // The offsets make number 1 equal to the unnumbered name: LoadUser1 is 32846 + 1 = 32847,
        // the same as LoadUser, and SaveUserMop1 is 32862, the same as SaveUserMop. Number 12 ends
        // at 32858 and 32873.
        for (int i = 1; i <= 12; ++i) {
            r.emplace_back("LoadUser" + std::to_string(i), 32846 + i);
            r.emplace_back("LoadUserMop" + std::to_string(i), 32846 + i);
            r.emplace_back("LoadUserSession" + std::to_string(i), 32904 + i);
            r.emplace_back("SaveUserMop" + std::to_string(i), 32861 + i);
        }
        // Gives 32878 to 32887, directly after ShowCapture and directly before the first add-in
        // id.
        for (int i = 1; i <= 10; ++i)
            r.emplace_back("UsingCaptureDevice" + std::to_string(i), 32877 + i);
        return r;
    }();
    return rows;
}

class CommandMethodManager : public ::testing::Test {
  protected:
    CLumoraPlayer2App app;
    RecordingWindow window;
};

TEST_F(CommandMethodManager, EveryTableNameGivesItsId) {
    std::set<std::string> names;
    for (const auto &[name, id] : commandRows()) {
        names.insert(name);
        EXPECT_EQ(CCommandMethodManagerImpl::tableCommandID(name), id) << name;
        // No add-ins are set here, so the instance lookup has to agree with the static table.
        CCommandMethodManagerImpl impl(app, &window);
        EXPECT_EQ(impl.getCommandID(name), id) << name;
    }
    // 34 listed rows, 12 × 4 numbered ones and 10 capture devices make 92. A name entered twice
    // would lower the count, as the set keeps one copy.
    EXPECT_EQ(names.size(), 92u);
}

TEST_F(CommandMethodManager, NamesAreExactAndCaseSensitive) {
    for (const char *name : {"showoa", "SHOWOA", " ShowOA", "ShowOA ", "", "LoadUser13",
                             "LoadUserMop0", "CustomPage10", "CustomPage0", "UsingCaptureDevice11",
                             "SaveRecent", "Show", "LoadUserSession13"}) {
        EXPECT_EQ(CCommandMethodManagerImpl::tableCommandID(name), 0) << '"' << name << '"';
        CCommandMethodManager manager(app, &window);
        // An unknown name still counts as executed; only the empty delivery list at the end shows
        // that nothing was sent.
        EXPECT_TRUE(manager.execute(name, true)) << name;
        // Presets unlike an empty or false result prove that a failed state query leaves the
        // caller's values alone.
        std::string caption = "preset";
        bool enabled = true, checked = true;
        EXPECT_FALSE(manager.getCommandState(name, caption, enabled, checked)) << name;
        EXPECT_EQ(caption, "preset");
        EXPECT_TRUE(enabled);
        EXPECT_TRUE(checked);
    }
    EXPECT_TRUE(window.deliveries.empty());
}

TEST_F(CommandMethodManager, PostQueuesAndSendRunsNow) {
    CCommandMethodManager manager(app, &window);
    EXPECT_TRUE(manager.execute("ServerExit", true));
    EXPECT_TRUE(manager.execute("ResetServer", false));
    // The flag picks the route: true posts, false sends.
    EXPECT_EQ(window.deliveries, (std::vector<Delivery>{{57665, true}, {57600, false}}));
}

TEST_F(CommandMethodManager, WithoutTargetTheMainWindowTakesTheCommand) {
    RecordingWindow main;
    app.setMainWindow(&main);
    CCommandMethodManager manager(app, nullptr);
    manager.execute("ShowOA", true);
    RecordingWindow later;
    // The main window is replaced after the manager was made. The second command must reach the
    // new one, so the manager has to look it up at each execution and not keep the first.
    app.setMainWindow(&later);
    manager.execute("ShowCapture", false);
    EXPECT_EQ(main.deliveries, (std::vector<Delivery>{{32771, true}}));
    EXPECT_EQ(later.deliveries, (std::vector<Delivery>{{32877, false}}));
}

TEST_F(CommandMethodManager, AnAddInNameShadowsTheTable) {
    // ShowOA is in both places, 32771 in the table and 32888 here, and the add-in must win. Mixer
    // exists only as an add-in.
    app.setProcessCommandManager(std::make_unique<FakeAddIns>(
        std::map<std::string, int, std::less<>>{{"ShowOA", 32888}, {"Mixer", 32890}}));
    CCommandMethodManager manager(app, &window);
    manager.execute("ShowOA", true);
    manager.execute("Mixer", true);
    // Matches neither the add-in nor the table because of its case, so it adds no delivery.
    manager.execute("showoa", true);
    EXPECT_EQ(window.deliveries, (std::vector<Delivery>{{32888, true}, {32890, true}}));

    std::string caption;
    bool enabled = true, checked = false;
    EXPECT_TRUE(manager.getCommandState("ShowOA", caption, enabled, checked));
    EXPECT_EQ(caption, "add-in 32888");
    EXPECT_FALSE(enabled);
    EXPECT_TRUE(checked);
}

TEST_F(CommandMethodManager, AKnownCommandNoOwnerDescribesKeepsThePresets) {
    app.setProcessCommandManager(
        std::make_unique<FakeAddIns>(std::map<std::string, int, std::less<>>{{"Mixer", 32890}}));
    CCommandMethodManager manager(app, &window);
    // These ids are in the table but outside the add-in range, so the fake is not their owner. The
    // query still returns true, because the name is known, and leaves the caption empty and both
    // flags set.
    for (const char *name : {"RefreshPage", "ResetServer", "CustomPage7"}) {
        std::string caption;
        bool enabled = true, checked = true;
        EXPECT_TRUE(manager.getCommandState(name, caption, enabled, checked)) << name;
        EXPECT_EQ(caption, "") << name;
        EXPECT_TRUE(enabled) << name;
        EXPECT_TRUE(checked) << name;
    }
}

} // namespace
