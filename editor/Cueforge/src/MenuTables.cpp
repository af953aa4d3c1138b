/*
 * Holds the editor's two menu bars, its toolbar and the tie between toolbar and document menu as
 * constant arrays, handed out as spans, so callers read them in place and nothing is built or
 * freed. The entries of a menu form a tree by name: a child's parent field repeats the name of a
 * menu that stands earlier in the same array. Both menu bars use many of the same item names, so a
 * name picks out an entry only within one table. The lookups turn a name or key into a command
 * class name by exact, case-sensitive comparison.
 */
#include "MenuTables.h"

namespace cueforge {

namespace {

using K = MenuKind;
// Marks items whose command receives no window. An entry that leaves the field out gets
// CommandWindow::Document from the default in MenuEntry, so the main window's table has to write
// this on each item that has a command.
constexpr CommandWindow NoWindow = CommandWindow::None;
// Equal to the field's default, and needed only where the hidden flag follows: the initialisers
// are positional, so miFileSeparator2 must give a window value before its true.
constexpr CommandWindow Doc = CommandWindow::Document;

// Every command of the main window's own menu bar receives no window.
constexpr MenuEntry MainMenu[] = {
    {"miFile", "", K::Menu, "ﾌｧｲﾙ(&F)", "", ""},
    {"miFileNew", "miFile", K::Item, "新規作成(&N)", "Ctrl+N", "CueCmdFileNew", NoWindow},
    {"miFileOpen", "miFile", K::Item, "開く(&O)", "Ctrl+O", "CueCmdFileOpen", NoWindow},
    {"miFileClose", "miFile", K::Item, "閉じる(&C)", "", "", NoWindow, true},
    {"miFileSeparator0", "miFile", K::Separator, "-", "", "", NoWindow, true},
    {"miFileSave", "miFile", K::Item, "上書き保存(&S)", "Ctrl+S", "", NoWindow, true},
    {"miFileRenameSave", "miFile", K::Item, "名前を付けて保存(&A)", "", "", NoWindow, true},
    {"miFileSeparator1", "miFile", K::Separator, "-", "", ""},
    {"miFileEnd", "miFile", K::Item, "Cueforge の終了(&X)", "", "CueCmdFileEnd", NoWindow},
    {"miFileSeparator2", "miFile", K::Separator, "-", "", "", NoWindow, true},
    {"miFileMRU1", "miFile", K::Item, "", "", "CueCmdMRU1", NoWindow, true},
    {"miFileMRU2", "miFile", K::Item, "", "", "CueCmdMRU2", NoWindow, true},
    {"miFileMRU3", "miFile", K::Item, "", "", "CueCmdMRU3", NoWindow, true},
    {"miShow", "", K::Menu, "表示(&V)", "", ""},
    {"miShowOutput", "miShow", K::Item, "出力(&O)", "F2", "CueCmdShowOutput", NoWindow},
    {"miShowTargetView", "miShow", K::Item, "ターゲットビュー(&T)", "F3", "", NoWindow},
    {"miShowMOMLClient", "miShow", K::Item, "MOMLクライアント", "F4", "CueCmdShowMOMLClient",
     NoWindow},
    {"miShowStatusBar", "miShow", K::Item, "ステータスバー(&S)", "", "CueCmdShowStatusBar",
     NoWindow},
    {"miPlayList", "", K::Menu, "ﾌﾟﾚｲﾘｽﾄ(&P)", "", "", NoWindow, true},
    {"miTake", "", K::Menu, "送出(&S)", "", "", NoWindow, true},
    {"mTool", "", K::Menu, "挿入(&I)", "", "", NoWindow, true},
    {"miWindow", "", K::Menu, "ｳｨﾝﾄﾞｳ(&W)", "", "", NoWindow, true},
};

// An entry without a window value passes its command the document window that carries it; the
// three recent-file items pass none. Those items also start hidden with an empty caption, so both
// have to be filled in at run time before they are of use. The same name can behave differently
// from the main window's table: miFileClose has a command and is visible here, but has no command
// and is hidden there. The ten miSendTarget items hang from miTakeTarget, itself a child of
// miTake, so a menu builder has to cope with nested menus.
constexpr MenuEntry DocumentMenu[] = {
    {"miFile", "", K::Menu, "ﾌｧｲﾙ(&F)", "", ""},
    {"miFileNew", "miFile", K::Item, "新規作成(&N)", "Ctrl+N", "CueCmdFileNew"},
    {"miFileOpen", "miFile", K::Item, "開く(&O)", "Ctrl+O", "CueCmdFileOpen"},
    {"miFileClose", "miFile", K::Item, "閉じる(&C)", "", "CueCmdFileClose"},
    {"miFileSeparator0", "miFile", K::Separator, "-", "", ""},
    {"miFileSave", "miFile", K::Item, "上書き保存(&S)", "Ctrl+S", "CueCmdFileSave"},
    {"miFileRenameSave", "miFile", K::Item, "名前を付けて保存(&A)", "", "CueCmdFileRenameSave"},
    {"miFileSeparator1", "miFile", K::Separator, "-", "", ""},
    {"miFileEnd", "miFile", K::Item, "Cueforge の終了(&X)", "", "CueCmdFileEnd"},
    {"miFileSeparator2", "miFile", K::Separator, "-", "", "", Doc, true},
    {"miFileMRU1", "miFile", K::Item, "", "", "CueCmdMRU1", NoWindow, true},
    {"miFileMRU2", "miFile", K::Item, "", "", "CueCmdMRU2", NoWindow, true},
    {"miFileMRU3", "miFile", K::Item, "", "", "CueCmdMRU3", NoWindow, true},
    {"miEdit", "", K::Menu, "編集(&E)", "", ""},
    {"miEditUndo", "miEdit", K::Item, "やり直し(&U)", "Ctrl+Z", "CueCmdEditUndo"},
    {"miEditRedo", "miEdit", K::Item, "元に戻す(&R)", "Ctrl+Y", "CueCmdEditRedo"},
    {"miEditSeparator0", "miEdit", K::Separator, "-", "", ""},
    {"miEditCut", "miEdit", K::Item, "切り取り(&X)", "Ctrl+X", "CueCmdEditCut"},
    {"miEditCopy", "miEdit", K::Item, "コピー(&C)", "Ctrl+C", "CueCmdEditCopy"},
    {"miEditPaste", "miEdit", K::Item, "貼り付け(&P)", "Ctrl+V", "CueCmdEditPaste"},
    {"miEditDelete", "miEdit", K::Item, "削除(&D)", "Del", "CueCmdEditDelete"},
    {"miEditSeparator1", "miEdit", K::Separator, "-", "", ""},
    {"miEditSelectAll", "miEdit", K::Item, "すべて選択(&A)", "Ctrl+A", "CueCmdEditSelectAll"},
    {"miShow", "", K::Menu, "表示(&V)", "", ""},
    {"miShowOutput", "miShow", K::Item, "出力(&O)", "F2", "CueCmdShowOutput"},
    {"miShowMOMLClient", "miShow", K::Item, "MOMLクライアント(&M)", "F4", "CueCmdShowMOMLClient"},
    {"miShowStatusBar", "miShow", K::Item, "ステータスバー(&S)", "", "CueCmdShowStatusBar"},
    {"miPlayList", "", K::Menu, "ﾌﾟﾚｲﾘｽﾄ(&P)", "", ""},
    {"miPlayListRowAdd", "miPlayList", K::Item, "新規に行追加(&A)", "", "CueCmdRowAdd"},
    {"miPlayListRowInsertBefore", "miPlayList", K::Item, "新規に行挿入(&I)", "",
     "CueCmdRowInsertBefore"},
    {"miPlayListRowDelete", "miPlayList", K::Item, "選択行を削除(&D)", "", "CueCmdRowDelete"},
    {"miPlayListSeparator", "miPlayList", K::Separator, "-", "", ""},
    {"miPlayListRowUp", "miPlayList", K::Item, "上に移動(&U)", "", "CueCmdRowUp"},
    {"miPlayListRowDown", "miPlayList", K::Item, "下に移動(&L)", "", "CueCmdRowDown"},
    {"miTake", "", K::Menu, "送出(&S)", "", ""},
    {"miSelectTake", "miTake", K::Item, "送出(&S)", "", "CueCmdTakeSelected"},
    {"miTakeTarget", "miTake", K::Menu, "送出ﾀｰｹﾞｯﾄ(&T)", "", ""},
    {"miSendTarget0", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &0", "", ""},
    {"miSendTarget1", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &1", "", ""},
    {"miSendTarget2", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &2", "", ""},
    {"miSendTarget3", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &3", "", ""},
    {"miSendTarget4", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &4", "", ""},
    {"miSendTarget5", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &5", "", ""},
    {"miSendTarget6", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &6", "", ""},
    {"miSendTarget7", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &7", "", ""},
    {"miSendTarget8", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &8", "", ""},
    {"miSendTarget9", "miTakeTarget", K::Item, "ﾀｰｹﾞｯﾄ &9", "", ""},
    {"miTakeSeparator1", "miTake", K::Separator, "-", "", ""},
    {"miAllTake", "miTake", K::Item, "全て送出(&A)", "", "CueCmdTakeAll"},
    {"miTakeSeparator2", "miTake", K::Separator, "-", "", ""},
    {"miTakeClearOutputBefore", "miTake", K::Item, "送出前に出力を初期化(&C)", "",
     "CueCmdTakeClearOutput"},
    {"mTool", "", K::Menu, "挿入(&I)", "", ""},
    {"mTimeStamp", "mTool", K::Item, "ﾀｲﾑｽﾀﾝﾌﾟ(&S)", "Ctrl+T", ""},
    {"mUserName", "mTool", K::Item, "ﾕｰｻﾞｰ名(&U)", "Ctrl+U", ""},
    {"miWindow", "", K::Menu, "ｳｨﾝﾄﾞｳ(&W)", "", ""},
    {"miWindowCascade", "miWindow", K::Item, "重ねて表示(&C)", "", ""},
    {"miWindowTile", "miWindow", K::Item, "並べて表示(&T)", "", ""},
    {"miWindowArrange", "miWindow", K::Item, "ｱｲｺﾝの整列(&A)", "", ""},
    {"miWindowList", "miWindow", K::WindowList, "", "", ""},
};

// The order is the order on screen. Each command also belongs to an item of the document menu, so
// a button and its item run the same class: RowAdd and miPlayListRowAdd both name CueCmdRowAdd.
// Unlike menu entries, these carry no window field, so the table does not say which window the
// command receives.
constexpr ToolbarEntry Toolbar[] = {
    {"NewPlayList", "新規作成", "新規ドキュメントの作成", "CueCmdFileNew"},
    {"OpenPlayList", "開く", "ドキュメントを開く", "CueCmdFileOpen"},
    {"FileSave", "上書保存", "ドキュメントの上書き保存", "CueCmdFileSave"},
    {"TakeSelected", "送出", "MOML命令の送出", "CueCmdTakeSelected"},
    {"RowAdd", "行追加", "リストの末尾に新規行を追加", "CueCmdRowAdd"},
    {"RowDelete", "行削除", "選択行を削除", "CueCmdRowDelete"},
    {"RowUp", "上に移動", "選択したリストアイテムを上に移動", "CueCmdRowUp"},
    {"RowDown", "下に移動", "選択したリストアイテムを下に移動", "CueCmdRowDown"},
};

// Both columns are plain strings that the compiler does not match up: the key must occur in
// Toolbar and the item in DocumentMenu, so renaming either there means renaming it here.
// NewPlayList and OpenPlayList are not listed; their commands are also in the main window's menu,
// which is shown without a document.
constexpr DocumentButton Buttons[] = {
    {"FileSave", "miFileSave"},           {"RowAdd", "miPlayListRowAdd"},
    {"RowDelete", "miPlayListRowDelete"}, {"RowUp", "miPlayListRowUp"},
    {"RowDown", "miPlayListRowDown"},     {"TakeSelected", "miSelectTake"},
};

} // namespace

// The span refers to an array that lives for the whole run, so it may be kept or copied freely.
std::span<const MenuEntry> mainWindowMenu() {
    return MainMenu;
}

// Gives all entries, hidden ones and the WindowList marker included; the caller has to act on kind
// and hidden itself.
std::span<const MenuEntry> documentWindowMenu() {
    return DocumentMenu;
}

// The span takes its length from the array, so a button added there reaches callers with no count
// to update.
std::span<const ToolbarEntry> toolbarButtons() {
    return Toolbar;
}

// Match these by key, not by position: TakeSelected is last here but fourth on the toolbar.
std::span<const DocumentButton> documentButtons() {
    return Buttons;
}

// Searches from the top and returns the first match, so names must stay unique within a table. The
// view refers to a string literal and outlives the call. For miFileSave the main window's table
// gives "", the document table "CueCmdFileSave".
std::string_view commandOf(std::span<const MenuEntry> menu, std::string_view name) {
    for (const MenuEntry &entry : menu)
        if (name == entry.name)
            return entry.command;
    // An unknown name compares equal to an item without a command, so the result alone does not
    // tell them apart. Test it with empty(): the view's data() is null here.
    return {};
}

// Takes toolbar keys, not menu names: "RowUp" gives "CueCmdRowUp", while "miPlayListRowUp" finds
// nothing.
std::string_view toolbarCommandOf(std::string_view key) {
    for (const ToolbarEntry &entry : Toolbar)
        if (key == entry.key)
            return entry.command;
    // Each button in the table has a command, so an empty result means that the key is unknown.
    return {};
}

} // namespace cueforge
