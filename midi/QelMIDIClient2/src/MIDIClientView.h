// What the MIDI client's dialog decisions need of its window: the controls
// of dialog 102, the log list, the clipboard, a message box and the MIDI
// monitor control. The Qt dialog implements it on its widgets; tests
// implement it in memory.
#pragma once

#include "midimonitor/MidiInputButton.h"

#include <deque>
#include <optional>
#include <string>
#include <vector>

// The values the dialog exchanges with its members, as the controls hold
// them: the numbers of the port and interval edits as typed.
struct MIDIClientControls {
    std::string address;       // edit 1001
    std::string entry;         // combo 1004, its edit text
    int serviceIndex = 1;      // combo 1003
    std::string port;          // edit 1002
    std::string manualText;    // edit 1009
    int midiPortIndex = -1;    // combo 1012
    bool logSuppress = false;  // check box 1015
    bool usingTimer = false;   // check box 1017
    std::string timerInterval; // edit 1018
};

class IMIDIClientView : public kiv::midi::IMidiInputControls {
  public:
    virtual ~IMIDIClientView() = default;

    virtual MIDIClientControls controls() const = 0;
    virtual void setControls(const MIDIClientControls &controls) = 0;

    // Combo 1011: the project names; -1 selects nothing.
    virtual void setProjectItems(const std::vector<std::string> &names) = 0;
    virtual void setProjectSelection(int index) = 0;
    virtual int projectSelection() const = 0;
    virtual std::string projectText() const = 0;
    // Combo 1012: the MIDI input names.
    virtual void setMidiInputItems(const std::vector<std::string> &names) = 0;

    virtual void setConnectText(const std::string &text) = 0; // button 1005
    virtual void setStartEnabled(bool enabled) = 0;
    virtual void setIntervalEnabled(bool enabled) = 0; // edit 1018

    // List 1008 shows these lines, the last one selected.
    virtual void showLog(const std::deque<std::string> &lines) = 0;
    virtual std::optional<std::string> selectedLogLine() const = 0;
    // False when the clipboard cannot take the text.
    virtual bool copyToClipboard(const std::string &text) = 0;
    virtual void showMessage(const std::string &text) = 0;
    // The port lock, button 1014 and the MIDI monitor control 1013 come
    // from IMidiInputControls.
};
