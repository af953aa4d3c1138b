// What the playlist operations use of the player shell: its settings, its
// path rule, its record database and VJ library objects, and its log. The
// application object implements it; tests give a double.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>
#include <string_view>

class CPlayListShellInterface {
  public:
    virtual ~CPlayListShellInterface() = default;

    virtual std::string getProfileString(std::string_view key) const = 0;
    // kind 0 the application folder, 2 the data folder, 3 the resource folder.
    virtual std::string resolvePath(std::string_view path, int kind) const = 0;
    virtual std::string getBaseFolder(int kind) const = 0;
    virtual kiv::com::ComPtr<ITrove> getDatabase() const = 0;
    virtual kiv::com::ComPtr<_kivVJPlayList> getVJPlayList() const = 0;
    // None for a type without a creation parameter.
    virtual kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const = 0;
    // None for types without file resources.
    virtual kiv::com::ComPtr<_kivVJFileResource>
    getFileResource(std::string_view typeName) const = 0;
    // Level 0 (trace) to 5 (fatal).
    virtual bool writeLog(int level, std::string_view text) = 0;
};
