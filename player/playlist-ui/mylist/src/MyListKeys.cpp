/*
 * Translates setting ids into their text keys and play list types into the pairs of ids that
 * belong to them. A caller first gets the ids for a type and then turns each into text with
 * keyText. The tables are compile-time constants searched from the front, so there is no state to
 * set up.
 */
#include "mylist/MyListKeys.h"

#include <array>
#include <utility>

namespace mylist {

namespace {

// The text is the identifier itself, so renaming an id also changes the key that keyText returns
// for it.
#define KEY(name) std::pair<int, std::string_view>(name, #name)
constexpr std::array keys = {
    KEY(PLAYLIST_ACTIVE_TYPE),
    KEY(MOVIE_ACTIVE_ALBUM),
    KEY(MOVIE_ACTIVE_PLAYLIST),
    KEY(LINKMOVIE_ACTIVE_ALBUM),
    KEY(LINKMOVIE_ACTIVE_PLAYLIST),
    KEY(REPEATEFFECT_ACTIVE_ALBUM),
    KEY(REPEATEFFECT_ACTIVE_PLAYLIST),
    KEY(PLAYLIST_ACTIVE_SORT),
    KEY(PLAYLIST_NEW_TITLE),
    KEY(PLAYLIST_ACCESS_PERMISSION),
    KEY(PLAYLIST_MENU_ACCESS_PERMISSION),
    KEY(PLAYLIST_PREVIEW_BACKGROUND_TYPE),
    KEY(PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH),
    KEY(PLAYLIST_PREVIEW_NOFILE_INFO_MOVIE_PATH),
    KEY(PLAYLIST_PREVIEW_MODE),
    KEY(PLAYLIST_CONTROLS_CUSTOM_COLOR),
    KEY(PLAYLIST_SPLITER_POSITION),
    KEY(PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE),
    KEY(PLAYLIST_WINDOW_WIDTH),
    KEY(PLAYLIST_WINDOW_HEIGHT),
    KEY(PLAYLIST_LIMIT_GUIDE_MOVIE_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_MOVIE_ROW_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_LINKMOVIE_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_LINKMOVIE_ROW_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_REPEATEFFECT_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_REPEATEFFECT_ROW_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_LIST_BORDER),
    KEY(PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_ROW_LIST_BORDER),
};
#undef KEY

// What `first` and `second` mean depends on the table: album and my list in one, my lists and rows
// in the other.
struct TypeKeys {
    std::string_view type;
    int first;
    int second;
};

constexpr TypeKeys activeKeyMap[] = {
    {"PlayList", MOVIE_ACTIVE_ALBUM, MOVIE_ACTIVE_PLAYLIST},
    {"LinkMovie", LINKMOVIE_ACTIVE_ALBUM, LINKMOVIE_ACTIVE_PLAYLIST},
    {"RepeatEffect", REPEATEFFECT_ACTIVE_ALBUM, REPEATEFFECT_ACTIVE_PLAYLIST},
};

constexpr TypeKeys limitGuideMap[] = {
    {"PlayList", PLAYLIST_LIMIT_GUIDE_MOVIE_LIST_BORDER,
     PLAYLIST_LIMIT_GUIDE_MOVIE_ROW_LIST_BORDER},
    {"LinkMovie", PLAYLIST_LIMIT_GUIDE_LINKMOVIE_LIST_BORDER,
     PLAYLIST_LIMIT_GUIDE_LINKMOVIE_ROW_LIST_BORDER},
    {"OnAirContents", PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_LIST_BORDER,
     PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_ROW_LIST_BORDER},
};

// Exact, case-sensitive match on the type. For an unknown type it returns false and leaves both
// outputs untouched, so callers must check the result before using them.
template <std::size_t N>
bool lookUp(const TypeKeys (&map)[N], std::string_view type, int &first, int &second) {
    for (const TypeKeys &entry : map) {
        if (entry.type == type) {
            first = entry.first;
            second = entry.second;
            return true;
        }
    }
    return false;
}

} // namespace

// An id missing from the table gives an empty view. The view points at a string literal and stays
// valid for the whole run.
std::string_view keyText(int id) {
    for (const auto &[keyId, text] : keys) {
        if (keyId == id)
            return text;
    }
    return {};
}

// Knows PlayList, LinkMovie and RepeatEffect; OnAirContents has no active keys and gives false.
bool activeKeys(std::string_view type, int &albumKey, int &myListKey) {
    return lookUp(activeKeyMap, type, albumKey, myListKey);
}

bool limitGuideKeys(std::string_view type, int &myListsKey, int &rowsKey) {
    return lookUp(limitGuideMap, type, myListsKey, rowsKey);
}

} // namespace mylist
