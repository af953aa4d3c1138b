// The commands of the on-air window's hidden main window. The tray menus,
// the windows and the connection to the player all reach it by these ids.
#pragma once

namespace castview {

constexpr int ID_APP_EXIT = 32771;
constexpr int ID_DISPLAY_TOGGLE = 32772;
constexpr int ID_CONTROL_TOGGLE = 32773;
constexpr int ID_VIEW_CAPTURE = 32774;
constexpr int ID_VIEW_WEB = 32775;
constexpr int ID_REMOTE_CONNECT = 32776;
constexpr int ID_CONTENTS_UPDATE = 32777;
constexpr int ID_BLACKOUT = 32778;
constexpr int ID_DEVICE_FIRST = 32878;
constexpr int ID_DEVICE_LAST = 32887;

} // namespace castview
