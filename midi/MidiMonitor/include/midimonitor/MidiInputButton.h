// The start button of the MIDI programs' dialogs and the MIDI monitor
// control it drives: "開始" opens and starts the chosen MIDI input, "停止"
// closes it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kiv::midi {

inline constexpr const char *StartText = "開始";
inline constexpr const char *StopText = "停止";

// What the button's click needs of a dialog.
class IMidiInputControls {
  public:
    virtual ~IMidiInputControls() = default;
    // The MIDI port combo, locked while the input runs.
    virtual void setMidiPortEnabled(bool enabled) = 0;
    // The start button.
    virtual void setStartText(const std::string &text) = 0;
    virtual std::string startText() const = 0;
    // The MIDI monitor control.
    virtual bool openMidiIn(int device) = 0;
    virtual bool startMidiIn() = 0;
    virtual bool closeMidiIn() = 0;
};

// A click on the start button. Reading "開始": runs beforeOpen, opens and
// starts input `port`, and turns the button to "停止" with the combo
// locked; an input that does not open logs "Err" and is closed again.
// Reading "停止": closes the input and turns the button back, or logs
// "クローズエラー" when it does not close.
void clickStartButton(IMidiInputControls &controls, int port,
                      const std::function<void(std::string_view)> &log,
                      const std::function<void()> &beforeOpen);

} // namespace kiv::midi
