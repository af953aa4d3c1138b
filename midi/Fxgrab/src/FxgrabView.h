// What the capture tool's decisions need of its window: the four capture
// fields, the log list, the MIDI port combo, the start button and the MIDI
// monitor control. The Qt dialog implements it; tests implement it in memory.
#pragma once

#include "midimonitor/MidiInputButton.h"

#include <deque>
#include <string>
#include <vector>

class IFxgrabView : public kiv::midi::IMidiInputControls {
  public:
    // The capture fields by control id.
    enum Field { TypeField = 1001, EntryField = 1002, ValueField = 1003, PreviousField = 1004 };

    virtual ~IFxgrabView() = default;

    // The field's current text, as the user may have typed it.
    virtual std::string fieldText(Field field) const = 0;
    virtual void setFieldText(Field field, const std::string &text) = 0;
    // List 1008 shows these lines, the last one selected.
    virtual void showLog(const std::deque<std::string> &lines) = 0;
    // Combo 1012.
    virtual void setMidiInputItems(const std::vector<std::string> &names) = 0;
    virtual void setMidiPortSelection(int index) = 0;
    virtual int midiPortSelection() const = 0;
    // The port lock, button 1014 and the MIDI monitor control 1000 come
    // from IMidiInputControls.
};
