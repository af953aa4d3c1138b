// The suite's own icons, drawn here with QPainter so that no icon theme, image
// plug-in or binary file is needed: each program's window icon, and the
// pictures of the commands the tool bars show.
#pragma once

#include <QIcon>

namespace kiv::ui {

// The programs with windows.
enum class ProgramIcon {
    Player,         // LumoraPlayer2
    Cueforge,       // the playlist editor
    MidiClient,     // QelMIDIClient2
    Fxgrab,         // the effector capture tool
    Castview,       // the on-air window
    ProfileChanger, // QelProfileChanger
};

// The pictures of tool-bar commands.
enum class CommandIcon {
    NewDocument,
    OpenDocument,
    SaveDocument,
    Send, // send to the player (take, reset)
    AddRow,
    DeleteRow,
    MoveUp,
    MoveDown,
    Back,
    Forward,
    Exit,
    Information,
};

// The icon of a program, at 16, 32 and 48 pixels.
QIcon programIcon(ProgramIcon program);
// The picture of a command, at 16 and 32 pixels; its disabled form is
// greyed by Qt.
QIcon commandIcon(CommandIcon command);

} // namespace kiv::ui
