// What the MOP engine needs of the player around it: the settings and path
// rule, the playlist library and its descriptions, the stored sessions, the
// logger, the display state and the command table. The application object
// implements it; tests and tools give their own.
//
// Texts are UTF-8. A failed COM call raises kiv::com::ComError.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <string>
#include <string_view>

class CPlayerContextInterface {
  public:
    // The base folder kind of the per-user data folder.
    static constexpr int kDataFolderKind = 2;

    virtual ~CPlayerContextInterface() = default;

    // A missing key gives "".
    virtual std::string getProfileString(std::string_view key) const = 0;
    // The path rule of every path setting, against the base folder `kind`.
    virtual std::string resolvePath(std::string_view path, int kind) const = 0;

    // The current playlist library; none before one was adopted.
    virtual kiv::com::ComPtr<IPlayListLibrary> getLibrary() const = 0;
    virtual kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const = 0;
    // The description of a list type by its exact name; none when unknown.
    virtual kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const = 0;
    // The contents shown when nothing else is chosen, a full path.
    virtual std::string getDefaultContentsPath() const = 0;
    // The prefix page paths are relative to: PAGES_PATH with a trailing "/",
    // or "".
    virtual std::string getPagesFolder() const = 0;
    // A stored session slot (1 to 16): the parsed MOP document it holds, or
    // none.
    virtual kiv::com::ComPtr<IUnknown> getSessionSlot(int slot) const = 0;

    // One log record at level 0 (trace) to 5 (fatal).
    virtual bool writeLog(int level, std::string_view text) = 0;

    // The display: an empty path selects the default contents.
    virtual void setContentsPath(std::string_view path) = 0;
    // 0 web contents, 1 capture view.
    virtual int getDisplayMode() const = 0;
    // What a view-in client is to show now; "" when there is nothing.
    virtual std::string buildViewModeMOML() const = 0;
    // Reloads the display window when it is open; nothing otherwise.
    virtual void reloadDisplayWindow() = 0;

    // Queues the named command for the main window, as a posted window
    // command: it runs after the request that asked for it has been
    // answered. An unknown name does nothing.
    virtual void postCommand(std::string_view name) = 0;
    // The state of a named command. False for an unknown name, leaving the
    // outputs as the caller preset them; a known command writes only what
    // its owner describes.
    virtual bool getCommandState(std::string_view name, std::string &caption, bool &enabled,
                                 bool &checked) = 0;
};
