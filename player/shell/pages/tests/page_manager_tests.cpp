// The page manager, the page states and the UI permissions over a profile in
// a temporary data folder.
#include "AppTestSupport.h"
#include "output/CaptureDeviceList.h"
#include "pages/MenuTree.h"
#include "pages/PageManager.h"
#include "pages/PageStateManager.h"
#include "pages/PageViewInterface.h"
#include "pages/UIManager.h"

#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A capture device list of a chosen length. getName answers for whatever index it is given, so
// only getCount limits what a test sees.
class Devices : public CCaptureDeviceListInterface {
  public:
    explicit Devices(int count) : m_count(count) {}
    std::optional<std::string> getName(int index, int) const override {
        return "device " + std::to_string(index);
    }
    int getCount() const override { return m_count; }

  private:
    int m_count;
};

// Stands in for the browser view. A save reads url; navigate only records the address and leaves
// url alone, so a test can tell a navigation from the page it set itself.
class View : public CPageViewInterface {
  public:
    std::string getLocationURL() const override { return url; }
    void navigate(const std::string &to) override { navigations.push_back(to); }
    std::string url;
    std::vector<std::string> navigations;
};

class Pages : public lumoratest::AppFixture {
  protected:
    // Builds the page manager over a profile given as XML elements. It can be called again within
    // one test: the new settings and the new manager then take the place of the earlier ones.
    void load(const std::string &profile,
              std::unique_ptr<CCaptureDeviceListInterface> devices = std::make_unique<Devices>(0)) {
        // The recording logger factory has to be in the profile before createLogger runs; its
        // lines are what logged() searches.
        writeSettings(std::string("<LOGGING_LOGGER_FACTORY_CLSID>") + ProgIdRecordingLoggerFactory +
                      "</LOGGING_LOGGER_FACTORY_CLSID>" + profile);
        ASSERT_TRUE(app->loadSettings());
        ASSERT_TRUE(app->createLogger());
        pages = std::make_unique<CPageManager>(*app, std::move(devices));
        EXPECT_TRUE(pages->loadPageTable());
    }
    std::string data() const { return dataFolder().string(); }
    bool logged(const std::string &text) const {
        const auto &lines = lumoratest::recordingLog().lines;
        return std::any_of(lines.begin(), lines.end(), [&](const std::string &line) {
            return line.find(text) != std::string::npos;
        });
    }

    std::unique_ptr<CPageManager> pages;
};

TEST_F(Pages, EveryCommandHasItsKind) {
    // The ids do not map in one run. 32815 to 32824 give 1 to 10, 32825 is a gap, and 32902 comes
    // before 32900 and 32901 in kind order. For the capture devices the kind is the id less 32862,
    // so 32878 gives 16 and 32887 gives 25.
    const std::vector<std::pair<int, int>> kinds = {
        {32815, 1},  {32816, 2},  {32817, 3},  {32818, 4},  {32819, 5},  {32820, 6},
        {32821, 7},  {32822, 8},  {32823, 9},  {32824, 10}, {32825, 0},  {32826, 11},
        {32899, 12}, {32902, 13}, {32900, 14}, {32901, 15}, {32878, 16}, {32887, 25},
        {32877, 0},  {32888, 0},  {32814, 0},  {32827, 0},  {57600, 0},  {0, 0},
    };
    for (const auto &[command, kind] : kinds)
        EXPECT_EQ(CPageManager::getPageKind(command), kind) << command;
}

TEST_F(Pages, AutoShortcutsNumberOnlyAllowedCustomPages) {
    // Kinds 7, 8 and 9 are the first three custom pages. The second has a caption but no
    // permission.
    load("<PAGES_CUSTOMPAGE_AUTO_SHORTCUT>True</PAGES_CUSTOMPAGE_AUTO_SHORTCUT>"
         "<CUSTOM_ACCESS_PERMISSION>True</CUSTOM_ACCESS_PERMISSION>"
         "<CUSTOM3_ACCESS_PERMISSION>True</CUSTOM3_ACCESS_PERMISSION>"
         "<CUSTOM_CAPTION>one</CUSTOM_CAPTION><CUSTOM2_CAPTION>two</CUSTOM2_CAPTION>"
         "<CUSTOM3_CAPTION>three</CUSTOM3_CAPTION>");
    EXPECT_EQ(pages->getCaption(7, true), "one (&1)");
    EXPECT_EQ(pages->getCaption(8, true), "two");
    // The refused page uses up no number, so the third page gets 2 and not 3.
    EXPECT_EQ(pages->getCaption(9, true), "three (&2)");
    EXPECT_EQ(pages->getCaption(9, false), "three");
    EXPECT_EQ(pages->getCaption(1, true), "");
    EXPECT_TRUE(pages->isPageAllowed(7));
    EXPECT_FALSE(pages->isPageAllowed(8));
    // Kind 1 needs no permission key: the profile holds none for it.
    EXPECT_TRUE(pages->isPageAllowed(1));
}

TEST_F(Pages, Custom5PermissionRulesCustomPagesFiveToNine) {
    // The sixth page's own key says True, yet kind 12 must still be refused, because the fifth
    // page's key decides for kinds 11 to 15.
    load("<CUSTOM4_ACCESS_PERMISSION>True</CUSTOM4_ACCESS_PERMISSION>"
         "<CUSTOM5_ACCESS_PERMISSION>False</CUSTOM5_ACCESS_PERMISSION>"
         "<CUSTOM_ACCESS_PERMISSION6>True</CUSTOM_ACCESS_PERMISSION6>");
    EXPECT_TRUE(pages->isPageAllowed(10));
    for (int kind = 11; kind <= 15; ++kind)
        EXPECT_FALSE(pages->isPageAllowed(kind)) << kind;
}

TEST_F(Pages, PagePathsFollowThePathRule) {
    // The expected path is a std::string because it is built at run time from the temporary
    // folder.
    struct Case {
        const char *profile;
        int kind;
        std::string expected;
    };
    const std::string D = dataFolder().string();
    writeSettings("<RESOURCE_PATH>res</RESOURCE_PATH>");
    const std::vector<Case> cases = {
        {"<PAGES_PATH>Pages</PAGES_PATH>", 1, D + "/Pages/Movies/index.html"},
        {"<PAGES_PATH>Pages/</PAGES_PATH>", 1, D + "/Pages/Movies/index.html"},
        {"<PAGES_PATH>Pages\\</PAGES_PATH>", 1, D + "/Pages/Movies/index.html"},
        {"", 1, D + "/Movies/index.html"},
        {"<PAGES_PATH>Pages</PAGES_PATH><STARTUP_PATH>http://h/p.html</STARTUP_PATH>", 1,
         "http://h/p.html"},
        {"<PAGES_PATH>Pages</PAGES_PATH><BLANK_PATH>rsc://a.html</BLANK_PATH>"
         "<RESOURCE_PATH>res</RESOURCE_PATH>",
         2, lumoratest::applicationFolder().path.string() + "/res/a.html"},
        {"<PAGES_PATH>Pages</PAGES_PATH><BLANK_PATH>blank.html</BLANK_PATH>", 2,
         D + "/Pages/blank.html"},
        {"<PAGES_PATH>Pages</PAGES_PATH>", 2, ""},
        {"<PAGES_PATH>Pages</PAGES_PATH><CUSTOM_PATH7>c7.html</CUSTOM_PATH7>", 13,
         D + "/Pages/c7.html"},
        {"<STARTUP_PATH>x.html</STARTUP_PATH>", 0, ""},
        {"<STARTUP_PATH>x.html</STARTUP_PATH>", 16, ""},
    };
    for (const Case &c : cases) {
        // A load for each case keeps keys from leaking: the fourth case expects no Pages folder
        // although the third set one.
        load(c.profile);
        EXPECT_EQ(pages->getPagePath(c.kind), c.expected) << c.profile << " kind " << c.kind;
    }
}

TEST_F(Pages, FoldersOfThePages) {
    load("<PAGES_PATH>Pages</PAGES_PATH><TEMPLATE_FOLDER_NAME>Templates</TEMPLATE_FOLDER_NAME>");
    EXPECT_EQ(pages->getPagesFolder(), "Pages/");
    EXPECT_EQ(pages->getPagesFolder("http://h/"), "");
    EXPECT_EQ(pages->getPagesFolder("rsc://a"), "");
    // The prefix test is case-sensitive: in capitals the address counts as a relative path.
    EXPECT_EQ(pages->getPagesFolder("HTTP://h/"), "Pages/");
    EXPECT_EQ(pages->getPagesFolderPath(), data() + "/Pages");
    EXPECT_EQ(pages->getTemplateFolder(), data() + "/Pages/Templates");
    // Backslashes inside both values become slashes, and the one at the end is dropped.
    load("<PAGES_PATH>Movies\\Pages\\</PAGES_PATH>"
         "<TEMPLATE_FOLDER_NAME>Sets\\Templates</TEMPLATE_FOLDER_NAME>");
    EXPECT_EQ(pages->getPagesFolderPath(), data() + "/Movies/Pages");
    EXPECT_EQ(pages->getTemplateFolder(), data() + "/Movies/Pages/Sets/Templates");
    load("");
    EXPECT_EQ(pages->getPagesFolder(), "");
    EXPECT_EQ(pages->getTemplateFolder(), "");
}

TEST_F(Pages, PruneRemovesCaptureDevicesBeyondTheListAndUnofferedCustomPages) {
    // Makes a new tree on each call, since pruneMenu changes the tree it is given.
    auto menu = [] {
        CMenuTree tree;
        tree.item(32817, "about").item(32821, "custom 1").item(32822, "custom 2");
        CMenuTree &capture = tree.popup("capture");
        capture.item(32877, "show");
        for (int id = 32878; id <= 32887; ++id)
            capture.item(id, "device");
        return tree;
    };
    const std::string profile = "<CUSTOM_ACCESS_PERMISSION>True</CUSTOM_ACCESS_PERMISSION>"
                                "<CUSTOM2_ACCESS_PERMISSION>True</CUSTOM2_ACCESS_PERMISSION>"
                                "<CUSTOM_PATH>c1.html</CUSTOM_PATH>";
    // Three devices keep 32878 to 32880. With the "show" entry, which is no device, the submenu
    // holds 4 entries.
    load(profile, std::make_unique<Devices>(3));
    CMenuTree pruned = menu();
    EXPECT_TRUE(pages->pruneMenu(&pruned));
    EXPECT_NE(pruned.find(32817), nullptr) << "about stays without ABOUT_PATH";
    EXPECT_NE(pruned.find(32821), nullptr);
    EXPECT_EQ(pruned.find(32822), nullptr) << "custom 2 has no path";
    EXPECT_NE(pruned.find(32880), nullptr);
    EXPECT_EQ(pruned.find(32881), nullptr);
    EXPECT_EQ(pruned.findPopup("capture")->submenu.getMenuItemCount(), 4);

    // With no device list at all nothing is cut: "show" and the ten devices make 11.
    load(profile, nullptr);
    CMenuTree all = menu();
    pages->pruneMenu(&all);
    EXPECT_EQ(all.findPopup("capture")->submenu.getMenuItemCount(), 11);
    EXPECT_FALSE(pages->pruneMenu(nullptr));
}

TEST_F(Pages, UIPartsAndTheirPermissions) {
    // The pairs test both sides of each range: 32876 and 32898 lie just outside, while 32887 and
    // 32888 are neighbours that belong to different parts.
    const std::vector<std::pair<int, int>> parts = {
        {59392, 2}, {59393, 3}, {32771, 4}, {32773, 6}, {32877, 8}, {32887, 8},
        {32888, 9}, {32897, 9}, {32898, 0}, {32876, 0}, {32815, 0}, {0, 0},
    };
    for (const auto &[command, part] : parts)
        EXPECT_EQ(CUIManager::getUIPart(command), part) << command;

    // The lower-case "true" checks that the case of the value does not matter.
    writeSettings("<MAIN_MENU_ACCESS_PERMISSION>True</MAIN_MENU_ACCESS_PERMISSION>"
                  "<MIDICLIENT_ACCESS_PERMISSION>true</MIDICLIENT_ACCESS_PERMISSION>"
                  "<ADDIN_ACCESS_PERMISSION>False</ADDIN_ACCESS_PERMISSION>");
    ASSERT_TRUE(app->loadSettings());
    CUIManager ui(*app);
    EXPECT_TRUE(ui.isAllowed(CUIManager::MainMenu));
    EXPECT_TRUE(ui.isAllowed(CUIManager::MIDIClient));
    EXPECT_FALSE(ui.isAllowed(CUIManager::AddIns));
    EXPECT_FALSE(ui.isAllowed(CUIManager::ToolBar)) << "a missing key is no permission";
    // 0 and 10 lie just outside the parts 1 to 9 and must be refused before the key table is
    // indexed.
    EXPECT_FALSE(ui.isAllowed(0));
    EXPECT_FALSE(ui.isAllowed(10));
}

TEST_F(Pages, EveryPermissionKeyMissingAllowsNothingAndBreaksNothing) {
    load("");
    CUIManager ui(*app);
    for (int part = 1; part <= 9; ++part)
        EXPECT_FALSE(ui.isAllowed(part)) << part;
    // Kinds 7 to 15 are the custom pages, which need a permission that is present and true.
    for (int kind = 7; kind <= 15; ++kind)
        EXPECT_FALSE(pages->isPageAllowed(kind)) << kind;
    CMenuTree menu;
    // popup returns the new submenu, so the add-in entry lands inside "sub" and not beside it.
    menu.item(32771, "display").item(32796, "reload").popup("sub").item(32888, "add-in");
    EXPECT_TRUE(ui.pruneMenu(&menu));
    // The display entry goes; "reload" belongs to no part and stays, and so does the popup,
    // although its only entry is removed.
    EXPECT_EQ(menu.getMenuItemCount(), 2);
    EXPECT_EQ(menu.findPopup("sub")->submenu.getMenuItemCount(), 0);
}

// Adds twelve page state slots to the profile. The numbers here and in the file names start at 1,
// while exchangePageState counts from 0: its slot 2 uses Page3.xml.
class PageStates : public Pages {
  protected:
    void SetUp() override {
        std::string profile;
        for (int slot = 1; slot <= 12; ++slot) {
            const std::string key =
                "PAGE_STATE_USER_PAGE_STATE_PATH" + (slot == 1 ? "" : std::to_string(slot));
            // Number 5 gets no key, which gives exchangePageState(4) a slot without a file
            // setting.
            if (slot != 5)
                profile += "<" + key + ">State/Page" + std::to_string(slot) + ".xml</" + key + ">";
        }
        load(profile);
        states = std::make_unique<CPageStateManager>(*app);
    }
    fs::path stateFile(int slot) const {
        return dataFolder() / "State" / ("Page" + std::to_string(slot) + ".xml");
    }
    // The profile only names the state files; a file exists once a test has written it here.
    void writeState(int slot, const std::string &inner) const {
        kiv::test::writeFile(stateFile(slot),
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PageStateInformation>" +
                                 inner + "</PageStateInformation>\n");
    }
    std::unique_ptr<CPageStateManager> states;
    View view;
};

TEST_F(PageStates, SlotsOfTheSessionCommands) {
    // 32917 lies between the two command ranges and 32930 just after them. Both give 12, the value
    // that exchangePageState must refuse below.
    const std::vector<std::pair<int, int>> slots = {
        {32905, 0}, {32916, 11}, {32918, 0}, {32929, 11}, {32917, 12}, {32930, 12}, {32847, 12},
    };
    for (const auto &[command, slot] : slots)
        EXPECT_EQ(CPageStateManager::getSlot(command), slot) << command;
    EXPECT_FALSE(states->exchangePageState(12, true));
    EXPECT_FALSE(states->exchangePageState(-1, false));
}

TEST_F(PageStates, SaveWritesTheCurrentUrlAndLoadShowsIt) {
    // The file must exist before the save, because exchangePageState opens it first even when
    // saving.
    writeState(1, "<PAGE_PATH></PAGE_PATH>");
    states->setActiveView(&view);
    view.url = "http://127.0.0.1:9/saved.html";
    EXPECT_TRUE(states->exchangePageState(0, true));
    EXPECT_NE(kiv::test::readFile(stateFile(1)).find("http://127.0.0.1:9/saved.html"),
              std::string::npos);

    // Moves the view to another address, so the navigation checked below can only come from the
    // file.
    view.url = "about:blank";
    EXPECT_TRUE(states->exchangePageState(0, false));
    EXPECT_EQ(view.navigations, std::vector<std::string>{"http://127.0.0.1:9/saved.html"});
}

TEST_F(PageStates, WhatCannotBeReadChangesNothing) {
    states->setActiveView(&view);
    view.url = "http://h/now.html";
    // No file: false, and a save does not create one.
    EXPECT_FALSE(states->exchangePageState(1, true));
    EXPECT_FALSE(fs::exists(stateFile(2)));
    EXPECT_TRUE(logged("cannot open"));
    // No file setting for slot 4.
    EXPECT_FALSE(states->exchangePageState(4, false));
    // A file without a record, and one with an empty page.
    writeState(3, "");
    // True because the file opened; that it holds no page is only logged.
    EXPECT_TRUE(states->exchangePageState(2, false));
    writeState(4, "<PAGE_PATH></PAGE_PATH>");
    EXPECT_TRUE(states->exchangePageState(3, false));
    kiv::test::writeFile(stateFile(6), "not xml");
    // The result is left unchecked for a file that is not XML; what counts is that the view does
    // not move.
    states->exchangePageState(5, false);
    // Covers all the loads above at once.
    EXPECT_TRUE(view.navigations.empty());
}

TEST_F(PageStates, WithoutAViewASaveKeepsTheStoredPageAndALoadDoesNothing) {
    // No setActiveView call in this test, so the save has no address to put in place of the stored
    // one.
    writeState(1, "<PAGE_PATH>http://h/kept.html</PAGE_PATH>");
    EXPECT_TRUE(states->exchangePageState(0, true));
    EXPECT_NE(kiv::test::readFile(stateFile(1)).find("http://h/kept.html"), std::string::npos);
    EXPECT_TRUE(states->exchangePageState(0, false));
}

} // namespace
