/*
 * Builds the main menu as a fresh tree, cuts it down to what this run can offer, and supplies the
 * tool-bar and accelerator tables. The full tree is made first and pruned afterwards, so a caller
 * needs both steps, in that order. Pruning works inside each top-level popup before it looks for
 * popups that have become empty. The command ids are what tie menu items, buttons and keys to
 * their handlers.
 */
#include "frame/MainMenu.h"

#include "frame/CommandUI.h"
#include "frame/FrameCommandTarget.h"
#include "pages/PageManager.h"
#include "pages/UIManager.h"

#include <algorithm>

namespace mainframe {
namespace {

// Both ends belong to the range: 32888 to 32897 are the ten items mainMenu puts in its add-in
// popup, so the two must change together. The last capture device, 32887, falls just below it.
bool isAddInCommand(int id) {
    return id >= 32888 && id <= 32897;
}

void pruneAddIns(CMenuTree &popup,
                 const std::vector<std::unique_ptr<CFrameCommandTarget>> &targets) {
    // Walks backwards because a removal shifts the later entries down by one; those have already
    // been visited, so none is skipped.
    for (int position = popup.getMenuItemCount() - 1; position >= 0; --position) {
        CMenuItem &entry = popup.at(position);
        if (entry.isPopup()) {
            pruneAddIns(entry.submenu, targets);
            continue;
        }
        if (entry.kind != CMenuItem::Command || !isAddInCommand(entry.id))
            continue;
        // The state object is a throwaway: only the returned claim matters, so an item whose owner
        // disables it still stays. The search stops at the first target that claims the id.
        CCommandUI state(entry.id);
        const bool owned = std::any_of(targets.begin(), targets.end(),
                                       [&](const auto &t) { return t->onUpdateCmdUI(state); });
        if (!owned)
            popup.removeAt(position);
    }
}

// The twelve user slots of the session and state menus, first id given.
void userSlots(CMenuTree &menu, int first, bool saveCaptions) {
    // Ids run on from the first one: with 32905, slot 12 gets 32916, directly below 32917, which
    // the session menu uses for another command. A thirteenth slot would collide with it.
    for (int i = 1; i <= 12; ++i) {
        std::string caption = "ユーザ定義";
        if (i <= 9)
            caption += "&" + std::to_string(i);
        else if (i == 10)
            caption += saveCaptions ? "1&0" : "10";
        else if (i == 11)
            caption += saveCaptions ? "11" : "&11";
        else
            caption += "12";
        menu.item(first + i - 1, caption);
    }
}

} // namespace

// Returns the tree by value, so pruning one result does not affect a later call. The key named
// after a tab in a caption is only text; the working shortcut comes from accelerators().
CMenuTree mainMenu() {
    CMenuTree menu;
    menu.popup("ファイル(&F)")
        .item(57600, "リセット(&N)\tCtrl+N")
        .separator()
        .item(57665, "アプリケーションの終了(&X)");

    CMenuTree &sessions = menu.popup("セッション(&S)");
    userSlots(sessions, 32905, false);
    sessions.separator();
    CMenuTree &saveSession = sessions.popup("セッションの保存(&S)");
    userSlots(saveSession, 32918, true);
    saveSession.separator().item(32930, "最近の状態(R)");
    sessions.separator().item(32917, "最近のセッション(&R)");

    menu.popup("ページ(&P)")
        .item(32815, "スタートアップ(&S)")
        .item(32816, "ブランク(&B)")
        .item(32821, "カスタム (&1)")
        .item(32822, "カスタム2 (&2)")
        .item(32823, "カスタム3 (&3)")
        .item(32824, "カスタム4 (&4)")
        .item(32826, "カスタム5 (&5)")
        .item(32899, "カスタム6 (&6)")
        .item(32902, "カスタム7 (&7)")
        .item(32900, "カスタム8 (&8)")
        .item(32901, "カスタム9 (&9)")
        .separator()
        .item(32829, "後ろへ(&G)")
        .item(32830, "前へ(&F)");

    CMenuTree &states = menu.popup("送出状態(&M)");
    userSlots(states, 32847, false);
    states.separator();
    CMenuTree &saveState = states.popup("状態の保存(&S)");
    userSlots(saveState, 32862, true);
    saveState.separator().item(32874, "最近の状態(R)");
    states.separator()
        .item(32861, "最近の状態(&R)")
        .item(32859, "アルバム利用(&A)")
        .item(32860, "マイリストを利用(&P)");

    CMenuTree &view = menu.popup("表示(&V)");
    view.item(32796, "再度読み込み")
        .item(59392, "ツールバー(&T)")
        .item(59393, "ステータスバー(&S)")
        .item(32771, "ディスプレイ表示(&D)")
        .item(32773, "マイリスト編成(&P)");
    CMenuTree &capture = view.popup("キャプチャ映像(&C)");
    capture.item(32877, "キャプチャ表示(&D)");
    // Gives ids 32878 to 32887, while the captions count from 1 to 10. One more device would take
    // 32888, the first add-in id.
    for (int i = 0; i < 10; ++i)
        capture.item(32878 + i, "デバイス" + std::to_string(i + 1));
    view.separator().item(32934, "ステータス情報表示(&I)").item(32903, "オプション(&O)");

    menu.popup("アドイン(&A)")
        .item(32888, "アドイン&1")
        .item(32889, "アドイン2")
        .item(32890, "アドイン&3")
        .item(32891, "アドイン&4")
        .item(32892, "アドイン5")
        .item(32893, "アドイン&6")
        .item(32894, "アドイン&7")
        .item(32895, "アドイン8")
        .item(32896, "アドイン&9")
        .item(32897, "アドイン1&0");

    menu.popup("ヘルプ(&H)")
        .item(32817, "Lumora について(&A)")
        .item(32818, "リリースノート(&R)")
        .item(32819, "ヘルプ(&H)")
        .item(32820, "サポート(&S)");
    return menu;
}

void pruneMainMenu(CMenuTree &menu, const CPageManager *pages, const CUIManager *ui,
                   const std::vector<std::unique_ptr<CFrameCommandTarget>> &targets) {
    // A forward walk is enough here, since only the contents of the popups change and no top-level
    // entry is removed yet.
    for (int position = 0; position < menu.getMenuItemCount(); ++position) {
        CMenuItem &popup = menu.at(position);
        if (!popup.isPopup())
            continue;
        if (pages)
            pages->pruneMenu(&popup.submenu);
        if (ui)
            ui->pruneMenu(&popup.submenu);
        for (const auto &target : targets)
            target->pruneMenu(popup.submenu);
        // With no targets at all, nobody claims an add-in id, so all ten items go and the loop
        // below then drops their popup.
        pruneAddIns(popup.submenu, targets);
    }
    // Only top-level popups go when emptied; an emptied submenu stays.
    for (int position = menu.getMenuItemCount() - 1; position >= 0; --position) {
        const CMenuItem &popup = menu.at(position);
        if (popup.isPopup() && popup.submenu.getMenuItemCount() == 0)
            menu.removeAt(position);
    }
}

const std::vector<int> &toolBarButtons() {
    static const std::vector<int> buttons{57665, 0, 57600, 0, 32829, 32830, 0, 32817};
    return buttons;
}

// Several keys may share one id, as Alt+Backspace and Ctrl+Z do with 57643.
const std::vector<Accelerator> &accelerators() {
    // The framework's standard commands; only 57600 has a menu item.
    static const std::vector<Accelerator> keys{
        {"Ctrl+N", 57600}, {"Ctrl+O", 57601},   {"Ctrl+S", 57603}, {"Alt+Backspace", 57643},
        {"F6", 57680},     {"Shift+F6", 57681}, {"Ctrl+Z", 57643},
    };
    return keys;
}

} // namespace mainframe
