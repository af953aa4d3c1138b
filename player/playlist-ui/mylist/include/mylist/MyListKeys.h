// The settings keys of the My List dialog by their string ids: option keys
// (the user's own state, written back at exit) and profile keys (read only).
#pragma once

#include <string_view>

namespace mylist {

enum KeyId : int {
    PLAYLIST_ACTIVE_TYPE = 161,
    MOVIE_ACTIVE_ALBUM = 162,
    MOVIE_ACTIVE_PLAYLIST = 163,
    LINKMOVIE_ACTIVE_ALBUM = 164,
    LINKMOVIE_ACTIVE_PLAYLIST = 165,
    REPEATEFFECT_ACTIVE_ALBUM = 166,
    REPEATEFFECT_ACTIVE_PLAYLIST = 167,
    PLAYLIST_ACTIVE_SORT = 168,
    PLAYLIST_NEW_TITLE = 169,
    PLAYLIST_ACCESS_PERMISSION = 201,
    PLAYLIST_MENU_ACCESS_PERMISSION = 202,
    PLAYLIST_PREVIEW_BACKGROUND_TYPE = 256,
    PLAYLIST_PREVIEW_SUBSTITUTE_MOVIE_PATH = 257,
    PLAYLIST_PREVIEW_NOFILE_INFO_MOVIE_PATH = 258,
    PLAYLIST_PREVIEW_MODE = 259,
    PLAYLIST_CONTROLS_CUSTOM_COLOR = 280,
    PLAYLIST_SPLITER_POSITION = 294,
    PLAYLIST_ITEM_PROPERTY_ACTIVE_PAGE = 420,
    PLAYLIST_WINDOW_WIDTH = 421,
    PLAYLIST_WINDOW_HEIGHT = 422,
    PLAYLIST_LIMIT_GUIDE_MOVIE_LIST_BORDER = 454,
    PLAYLIST_LIMIT_GUIDE_MOVIE_ROW_LIST_BORDER = 455,
    PLAYLIST_LIMIT_GUIDE_LINKMOVIE_LIST_BORDER = 456,
    PLAYLIST_LIMIT_GUIDE_LINKMOVIE_ROW_LIST_BORDER = 457,
    PLAYLIST_LIMIT_GUIDE_REPEATEFFECT_LIST_BORDER = 458,
    PLAYLIST_LIMIT_GUIDE_REPEATEFFECT_ROW_LIST_BORDER = 459,
    PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_LIST_BORDER = 460,
    PLAYLIST_LIMIT_GUIDE_ON_AIR_CONTENTS_ROW_LIST_BORDER = 461,
};

// The key's text; "" for an id that names none.
std::string_view keyText(int id);

// The string ids of the option keys that remember a list type's selected
// album and my list; false for a type whose selection is not remembered
// ("OnAirContents"). Type names compare exactly.
bool activeKeys(std::string_view type, int &albumKey, int &myListKey);
// The string ids of a type's limit guides of the my lists and their rows;
// false for a type without guides.
bool limitGuideKeys(std::string_view type, int &myListsKey, int &rowsKey);

} // namespace mylist
