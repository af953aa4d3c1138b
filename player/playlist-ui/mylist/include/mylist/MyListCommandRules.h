// The My List dialog's command table: the command ids of its buttons and of
// menu 138, and the rule that enables each one, as one pure function of a
// snapshot of the dialog (where the keyboard focus is, what the four lists
// have selected, the album view, the importer, the pending-edit flag and the
// facts of the my-list shelf and the selected row). The dialog takes the
// snapshot when a menu opens or the buttons are refreshed; tests give one.
#pragma once

#include <optional>
#include <string>

namespace mylist {

enum Command : int {
    MoveUp = 32775,
    MoveDown = 32776,
    DeleteButton = 32786, // button "Delete", 編集 "削除(&D)"
    DeleteBook = 32787,   // アルバム and マイリスト "削除(&D)"
    DeleteRows = 32774,   // アイテム "削除(&R)"
    AddRows = 32778,      // button "Add", アイテム "追加(&A)"
    AddToMyList = 32777,  // アイテム "マイリストへ追加(&L)"
    NewMyList = 32780,
    RenameMyList = 32781,
    RenameRow = 32788,
    MoveMyListTop = 33443,
    MoveMyListBottom = 33444,
    MoveMyListToFirst = 32940, // the "移動(&M)" popup: position id - 32940
    MoveMyListToLast = 33439,
    BookProperties = 32779,
    ItemProperties = 32935,
    SelectAll = 32930,
    ExportBook = 32784,
    ImportBooks = 32783,
    Archive = 32785,
    Restore = 32931,
    ConvertToAlbum = 33442,
    Update = 1029,
    Close = 1030,
    BackgroundBlack = 1049,
    BackgroundWhite = 1020,
};

// The dialog as the enabling rules see it.
struct MyListCommandFacts {
    // The list that has the keyboard focus; Other for anything else.
    enum class Focus { Other, Albums, AlbumRows, MyLists, MyListRows };
    Focus focus = Focus::Other;
    // Selected items of each list.
    int albumsSelected = 0;
    int albumRowsSelected = 0;
    int myListsSelected = 0;
    int myListRowsSelected = 0;
    // The album view the album list shows ("title", "path", "genre", "author").
    std::string albumView;
    // The active type's importer takes files (false without an importer).
    bool importerEnabled = false;
    // The library copy holds edits not yet handed to the player.
    bool modified = false;
    // The dialog has a library copy at all.
    bool hasLibrary = true;
    // Item data (shelf index) of the first selected my list; -1 for none.
    int myListIndex = -1;
    // Books of the active type's shelf "playlist"; -1 when there is no such shelf.
    int myListShelfBooks = -1;
    // The selected my list's book exists in the shelf.
    bool myListBookExists = false;
    // The playlist tool's isUpRow / isDownRow for the one selected my-list row.
    bool rowCanMoveUp = false;
    bool rowCanMoveDown = false;

    bool focusAndSelection(Focus list) const;
    bool myListCanMoveUp() const;
    bool myListCanMoveDown() const;
    bool myListRowCanMoveUp() const;
    bool myListRowCanMoveDown() const;
};

// Whether the command is enabled; none for a command without a rule (its
// item comes out enabled when the dialog handles it). Without a library copy
// every command that works on the copy is disabled.
std::optional<bool> commandRule(int id, const MyListCommandFacts &facts);

// Whether the id belongs to the dialog's command table at all.
bool isMyListCommand(int id);

} // namespace mylist
