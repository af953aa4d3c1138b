// The main menu as a plain tree: its resource and its pruning by the page
// manager, the UI permissions and the parts plugged into the frame.
#include "AppTestSupport.h"
#include "frame/CommandUI.h"
#include "frame/FrameCommandTarget.h"
#include "frame/MainMenu.h"
#include "output/CaptureDeviceList.h"
#include "pages/PageManager.h"
#include "pages/UIManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Targets = std::vector<std::unique_ptr<CFrameCommandTarget>>;

// Checks the main menu as data: mainMenu() gives the full tree and pruneMainMenu() cuts it down in
// place. The fixture's pruned() runs the whole path, from a profile text through the settings, the
// page table and the UI permissions to the finished tree. Tests then look up commands by number
// and popups by caption, where null means pruned away. The helpers differ in depth: captions()
// reads one level, countCommands() descends into submenus.
std::vector<std::string> captions(const CMenuTree &menu) {
    std::vector<std::string> result;
    for (int i = 0; i < menu.getMenuItemCount(); ++i)
        result.push_back(menu.at(i).caption);
    return result;
}

// Whatever is not a command is counted through its submenu, so a separator adds 0 as long as its
// submenu is empty. Two commands, a separator and a popup of three commands give 5.
int countCommands(const CMenuTree &menu) {
    int count = 0;
    for (int i = 0; i < menu.getMenuItemCount(); ++i) {
        const CMenuItem &entry = menu.at(i);
        count += entry.kind == CMenuItem::Command ? 1 : countCommands(entry.submenu);
    }
    return count;
}

// Owns the add-in commands it is given and takes one more item away.
class AddInTarget : public CFrameCommandTarget {
  public:
    explicit AddInTarget(std::vector<int> owned) : m_owned(std::move(owned)) {}
    // Refuses every command, so an item that survives the pruning does so by the answer of
    // onUpdateCmdUI alone.
    bool onCommand(int) override { return false; }
    bool onUpdateCmdUI(CCommandUI &ui) override {
        return std::find(m_owned.begin(), m_owned.end(), ui.getID()) != m_owned.end();
    }
    void pruneMenu(CMenuTree &popup) override {
        // Runs from the end because removeAt moves the later entries down: after removing position
        // 3, the old 4 sits at 3 and a rising loop would step over it.
        for (int i = popup.getMenuItemCount() - 1; i >= 0; --i) {
            if (popup.at(i).id == 32934)
                popup.removeAt(i);
        }
    }

  private:
    std::vector<int> m_owned;
};

class MainMenu : public lumoratest::AppFixture {
  protected:
    CMenuTree pruned(const std::string &profile, const Targets &targets = {}) {
        writeSettings(profile);
        // EXPECT and not ASSERT, since a fatal assertion needs a function returning void and this
        // one returns the tree.
        EXPECT_TRUE(app->loadSettings());
        // A machine without capture devices.
        CPageManager pages(*app, std::make_unique<CCaptureDeviceList>(
                                     std::make_shared<CCaptureDeviceList::Names>()));
        // The table has to be filled before the pruning, which asks the page manager which pages
        // have a path.
        pages.loadPageTable();
        CUIManager ui(*app);
        CMenuTree menu = mainframe::mainMenu();
        mainframe::pruneMainMenu(menu, &pages, &ui, targets);
        return menu;
    }
    // Grants by permission only. Custom pages still need a path and add-in items an owner, which
    // the tests supply on top.
    static std::string allowAll() {
        std::string profile;
        for (const char *key : {"MAIN_MENU", "MAIN_TOOLBAR", "STATUSBAR", "CASTVIEW", "MIDICLIENT",
                                "PLAYLIST", "PLAYLIST_MENU", "CAPTURE_PREVIEW", "ADDIN", "CUSTOM",
                                "CUSTOM2", "CUSTOM3", "CUSTOM4", "CUSTOM5"})
            profile +=
                std::string("<") + key + "_ACCESS_PERMISSION>True</" + key + "_ACCESS_PERMISSION>";
        return profile;
    }
};

TEST_F(MainMenu, TheResourceHasEveryItem) {
    const CMenuTree menu = mainframe::mainMenu();
    EXPECT_EQ(captions(menu),
              (std::vector<std::string>{"ファイル(&F)", "セッション(&S)", "ページ(&P)",
                                        "送出状態(&M)", "表示(&V)", "アドイン(&A)", "ヘルプ(&H)"}));
    // File 2, sessions 26, pages 13, states 28, view 18, add-ins 10, help 4.
    EXPECT_EQ(countCommands(menu), 101);
    struct Item {
        int id;
        const char *caption;
    };
    // Samples where the captions break the pattern: item 10 is written with an access key at 32927
    // but without one at 32914, and 32917 has an ampersand that 32930 and 32874 lack. The texts
    // must match exactly, tab and accelerator included.
    for (const Item &item : std::vector<Item>{{57600, "リセット(&N)\tCtrl+N"},
                                              {32905, "ユーザ定義&1"},
                                              {32914, "ユーザ定義10"},
                                              {32915, "ユーザ定義&11"},
                                              {32927, "ユーザ定義1&0"},
                                              {32928, "ユーザ定義11"},
                                              {32930, "最近の状態(R)"},
                                              {32917, "最近のセッション(&R)"},
                                              {32821, "カスタム (&1)"},
                                              {32902, "カスタム7 (&7)"},
                                              {32874, "最近の状態(R)"},
                                              {32860, "マイリストを利用(&P)"},
                                              {32796, "再度読み込み"},
                                              {32887, "デバイス10"},
                                              {32897, "アドイン1&0"},
                                              {32817, "Lumora について(&A)"}}) {
        const CMenuItem *found = menu.find(item.id);
        // Stops the test before the null pointer would be read in the next line.
        ASSERT_NE(found, nullptr) << item.id;
        EXPECT_EQ(found->caption, item.caption) << item.id;
    }
    const CMenuItem *view = menu.findPopup("表示(&V)");
    ASSERT_NE(view, nullptr);
    EXPECT_NE(view->submenu.findPopup("キャプチャ映像(&C)"), nullptr);
    // A 0 stands for a separator; the frame's createToolBar turns it into one and makes a button
    // of every other number.
    EXPECT_EQ(mainframe::toolBarButtons(),
              (std::vector<int>{57665, 0, 57600, 0, 32829, 32830, 0, 32817}));
    EXPECT_EQ(mainframe::accelerators().size(), 7u);
}

TEST_F(MainMenu, DenyingCapturePreviewAndAddInsEmptiesTheSubmenuAndDropsThePopup) {
    const CMenuTree menu =
        pruned("<CAPTURE_PREVIEW_ACCESS_PERMISSION>False</CAPTURE_PREVIEW_ACCESS_PERMISSION>"
               "<ADDIN_ACCESS_PERMISSION>False</ADDIN_ACCESS_PERMISSION>"
               "<PLAYLIST_ACCESS_PERMISSION>True</PLAYLIST_ACCESS_PERMISSION>");
    // A top-level popup goes once it has no items left, unlike the nested capture submenu checked
    // below.
    EXPECT_EQ(menu.findPopup("アドイン(&A)"), nullptr);
    const CMenuItem *view = menu.findPopup("表示(&V)");
    ASSERT_NE(view, nullptr);
    const CMenuItem *capture = view->submenu.findPopup("キャプチャ映像(&C)");
    ASSERT_NE(capture, nullptr) << "an emptied submenu stays";
    EXPECT_EQ(capture->submenu.getMenuItemCount(), 0);
    EXPECT_NE(menu.find(32773), nullptr);
    EXPECT_EQ(menu.find(32771), nullptr);
    // The tool-bar switch goes too: the profile says nothing of the tool bar, and silence does not
    // count as a grant here.
    EXPECT_EQ(menu.find(59392), nullptr);
}

TEST_F(MainMenu, PagesWithoutPathOrPermissionLeaveThePageMenu) {
    const CMenuTree menu =
        pruned(allowAll() + "<CUSTOM_PATH>c1.html</CUSTOM_PATH><CUSTOM_PATH7>c7.html</CUSTOM_PATH7>"
                            "<CUSTOM2_PATH>c2.html</CUSTOM2_PATH>");
    const CMenuItem *pages = menu.findPopup("ページ(&P)");
    ASSERT_NE(pages, nullptr);
    std::vector<int> ids;
    for (int i = 0; i < pages->submenu.getMenuItemCount(); ++i)
        ids.push_back(pages->submenu.at(i).id);
    // CUSTOM_PATH keeps 32821, CUSTOM2_PATH keeps 32822 and CUSTOM_PATH7 keeps 32902; customs 3 to
    // 5 are permitted but have no path and go. 32815 and 32816 stay although this profile gives
    // them no path. The 0 is the separator before back and forward.
    EXPECT_EQ(ids, (std::vector<int>{32815, 32816, 32821, 32822, 32902, 0, 32829, 32830}));
    // No capture devices: the device items go, the capture switch stays.
    EXPECT_NE(menu.find(32877), nullptr);
    EXPECT_EQ(menu.find(32878), nullptr);
}

TEST_F(MainMenu, AddInItemsStayOnlyWhileAPartOwnsThem) {
    // Permission alone is not enough: with no targets nobody claims an add-in item, all of them go
    // and the popup with them.
    EXPECT_EQ(pruned(allowAll()).findPopup("アドイン(&A)"), nullptr);

    Targets targets;
    targets.push_back(std::make_unique<AddInTarget>(std::vector<int>{32888, 32890}));
    const CMenuTree menu = pruned(allowAll(), targets);
    const CMenuItem *addIns = menu.findPopup("アドイン(&A)");
    ASSERT_NE(addIns, nullptr);
    // Of the ten add-in items only 32888 and 32890 are claimed by the target.
    EXPECT_EQ(addIns->submenu.getMenuItemCount(), 2);
    EXPECT_EQ(menu.find(32934), nullptr) << "the target's own pruning ran";
}

} // namespace
