// What the page templates use of the player shell: its settings, its path
// rule, its record database, the movie script folders and its log. The
// application object implements it; tests give the real one over temporary
// folders.
#pragma once

#include "Trove2.h"
#include "kivcom/comptr.h"

#include <string>
#include <string_view>

class CSettingsStore;

class CPageTemplateContextInterface {
  public:
    virtual ~CPageTemplateContextInterface() = default;

    // A missing key reads as "".
    virtual std::string getProfileString(std::string_view key) const = 0;
    // None before the settings are loaded.
    virtual CSettingsStore *getOptionStore() const = 0;
    // kind 0 the application folder, 2 the data folder, 3 the resource folder.
    virtual std::string resolvePath(std::string_view path, int kind) const = 0;
    virtual kiv::com::ComPtr<ITrove> getDatabase() const = 0;
    // The movie contents script folder and the template folder inside it.
    virtual std::string getScriptFolder() = 0;
    virtual std::string getTemplateFolder() = 0;
    // Level 0 (trace) to 5 (fatal).
    virtual bool writeLog(int level, std::string_view text) = 0;
    // A file that could not be written. The player tells its user, once per
    // file; a context without a user logs it.
    virtual void reportUnsaved(const std::string &path) { writeLog(3, "cannot write " + path); }
};
