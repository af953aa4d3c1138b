// What the profile switcher asks of the desktop: message boxes. The program
// shows them as Qt message boxes; the tests record them.
#pragma once

#include <string>

class IProfileChangerUi {
  public:
    enum class Icon { Information, Error, Question };
    enum class Buttons { Ok, OkCancel };

    virtual ~IProfileChangerUi() = default;
    // True when the user answered OK.
    virtual bool messageBox(const std::string &text, Icon icon, Buttons buttons = Buttons::Ok) = 0;
};
