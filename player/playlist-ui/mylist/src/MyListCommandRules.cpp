/*
 * Decides which commands of the my-list dialog are enabled, from a snapshot of facts about focus,
 * selection and library. commandRule() first turns off the commands that need a library when there
 * is none, and then asks rule(). An empty answer means that no rule applies, and
 * CMyListCommands::isEnabled reads it as enabled.
 */
#include "mylist/MyListCommandRules.h"

namespace mylist {

using Focus = MyListCommandFacts::Focus;

// A selection counts only in the list that has the focus, so at most one of the four list checks
// in rule() can hold at a time.
bool MyListCommandFacts::focusAndSelection(Focus list) const {
    if (focus != list)
        return false;
    switch (list) {
    case Focus::Albums:
        return albumsSelected > 0;
    case Focus::AlbumRows:
        return albumRowsSelected > 0;
    case Focus::MyLists:
        return myListsSelected > 0;
    case Focus::MyListRows:
        return myListRowsSelected > 0;
    case Focus::Other:
        return false;
    }
    return false;
}

bool MyListCommandFacts::myListCanMoveUp() const {
    // With a negative book count, as for a shelf that was not read, nothing can move.
    return focusAndSelection(Focus::MyLists) && myListsSelected == 1 && myListShelfBooks >= 0 &&
           myListIndex > 0;
}

bool MyListCommandFacts::myListCanMoveDown() const {
    // With 3 books, position 1 can move down (2 < 3) and position 2, the last, cannot (3 < 3).
    return focusAndSelection(Focus::MyLists) && myListsSelected == 1 && myListShelfBooks >= 0 &&
           myListIndex >= 0 && myListIndex + 1 < myListShelfBooks;
}

bool MyListCommandFacts::myListRowCanMoveUp() const {
    return focusAndSelection(Focus::MyListRows) && myListRowsSelected == 1 && myListIndex != -1 &&
           myListBookExists && rowCanMoveUp;
}

bool MyListCommandFacts::myListRowCanMoveDown() const {
    return focusAndSelection(Focus::MyListRows) && myListRowsSelected == 1 && myListIndex != -1 &&
           myListBookExists && rowCanMoveDown;
}

namespace {

bool isDeletableAlbumView(const std::string &view) {
    return view == "path" || view == "title";
}

std::optional<bool> rule(int id, const MyListCommandFacts &f) {
    const bool albums = f.focusAndSelection(Focus::Albums);
    const bool albumRows = f.focusAndSelection(Focus::AlbumRows);
    const bool myLists = f.focusAndSelection(Focus::MyLists);
    const bool myListRows = f.focusAndSelection(Focus::MyListRows);
    const bool deletableAlbum = albums && isDeletableAlbumView(f.albumView);
    switch (id) {
    case MoveUp:
        // One command serves both lists: the focus decides whether a row or a whole my list is
        // meant.
        return f.myListRowCanMoveUp() || f.myListCanMoveUp();
    case MoveDown:
        return f.myListRowCanMoveDown() || f.myListCanMoveDown();
    case DeleteButton:
        return myListRows || myLists || deletableAlbum;
    case DeleteBook:
        return myLists || deletableAlbum;
    case DeleteRows:
    case RenameRow:
        return myListRows;
    case AddRows:
        // Needs a chosen my list but no focus on it, so it stays enabled while the focus is
        // elsewhere.
        return f.myListIndex != -1 && f.importerEnabled;
    case AddToMyList:
        return albumRows || myListRows;
    case NewMyList:
    case Archive:
    case Restore:
        return true;
    case RenameMyList:
    case ConvertToAlbum:
        return myLists;
    case MoveMyListTop:
        return f.myListCanMoveUp();
    case MoveMyListBottom:
        return f.myListCanMoveDown();
    case BookProperties:
    case ExportBook:
        return albums || myLists;
    case SelectAll:
        return myListRows || albumRows;
    case ImportBooks:
        // Focus alone is enough, so a book can be imported into an empty list.
        return albums || myLists || f.focus == Focus::Albums || f.focus == Focus::MyLists;
    case Update:
        return f.modified;
    default:
        // Reached by Close, the backgrounds and ItemProperties among others, which have no
        // condition of their own.
        return std::nullopt;
    }
}

// Commands that act on the library copy.
bool needsLibrary(int id) {
    switch (id) {
    case Close:
    case BackgroundBlack:
    case BackgroundWhite:
    case SelectAll:
        return false;
    default:
        return true;
    }
}

} // namespace

std::optional<bool> commandRule(int id, const MyListCommandFacts &facts) {
    // Ids outside the command table skip the library check and fall to rule(), which has no answer
    // for them.
    if (!facts.hasLibrary && isMyListCommand(id) && needsLibrary(id))
        return false;
    return rule(id, facts);
}

bool isMyListCommand(int id) {
    if (id >= MoveMyListToFirst && id <= MoveMyListToLast)
        return true;
    switch (id) {
    case MoveUp:
    case MoveDown:
    case DeleteButton:
    case DeleteBook:
    case DeleteRows:
    case AddRows:
    case AddToMyList:
    case NewMyList:
    case RenameMyList:
    case RenameRow:
    case MoveMyListTop:
    case MoveMyListBottom:
    case BookProperties:
    case ItemProperties:
    case SelectAll:
    case ExportBook:
    case ImportBooks:
    case Archive:
    case Restore:
    case ConvertToAlbum:
    case Update:
    case Close:
    case BackgroundBlack:
    case BackgroundWhite:
        return true;
    default:
        return false;
    }
}

} // namespace mylist
