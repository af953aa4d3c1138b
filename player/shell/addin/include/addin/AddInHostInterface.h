// What the add-in commands need of the player: the active profile, the
// option store, the path rule and the log. The application object answers
// it in the player; tests give a double.
#pragma once

#include <string>
#include <string_view>

class CAddInHostInterface {
  public:
    virtual ~CAddInHostInterface() = default;
    // "" and false when the profile has no such value.
    virtual std::string getProfileString(std::string_view key) const = 0;
    virtual bool getProfileBool(std::string_view key) const = 0;
    // The player's path rule; kind 0 is the application folder.
    virtual std::string resolvePath(std::string_view path, int kind) const = 0;
    // The option store's text value; false when it has none.
    virtual bool getOptionString(std::string_view key, std::string &value) const = 0;
    // Brings what the main window keeps of the option store (the capture
    // device chosen for the preview) into the store before an option is read.
    virtual void saveCaptureChoice() = 0;
    virtual void writeLog(int level, std::string_view text) = 0;
};
