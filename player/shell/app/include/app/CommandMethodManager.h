// Named commands: a name such as "ShowOA" or "LoadUserSession3" from a MOP
// request or the command-state restore becomes the main window's command id
// and is delivered as that window command, so that it does exactly what the
// menu item does. The state of a named command (caption, enabled, checked)
// is collected from the part of the player that owns the command.
//
// Made for one use and thrown away; the table itself is built once.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class CCommandWindowInterface;
class CLumoraPlayer2App;

class CCommandMethodManagerImpl;

class CCommandMethodManager {
  public:
    // `target` receives the commands; none: the application's main window
    // at the time of the call.
    CCommandMethodManager(CLumoraPlayer2App &app, CCommandWindowInterface *target);
    virtual ~CCommandMethodManager();
    CCommandMethodManager(const CCommandMethodManager &) = delete;
    CCommandMethodManager &operator=(const CCommandMethodManager &) = delete;

    // Whether the name is a known command; the outputs are written only by
    // the command's owner, so the caller presets its defaults.
    virtual bool getCommandState(std::string_view name, std::string &caption, bool &enabled,
                                 bool &checked);
    // Posts (runs later) or sends (runs now) the command. An unknown name is
    // no error: nothing happens and the answer is true, as it is for every
    // known one.
    virtual bool execute(std::string_view name, bool post);

  protected:
    CCommandMethodManager() = default;

  private:
    std::unique_ptr<CCommandMethodManagerImpl> m_impl;
};

class CCommandMethodManagerImpl : public CCommandMethodManager {
  public:
    CCommandMethodManagerImpl(CLumoraPlayer2App &app, CCommandWindowInterface *target);

    bool getCommandState(std::string_view name, std::string &caption, bool &enabled,
                         bool &checked) override;
    bool execute(std::string_view name, bool post) override;

    // An add-in of that name first, then the fixed table, exactly as
    // written (no case folding); 0 for an unknown name.
    int getCommandID(std::string_view name) const;
    // The id of a fixed name; 0 for none.
    static int tableCommandID(std::string_view name);

  private:
    CLumoraPlayer2App &m_app;
    CCommandWindowInterface *m_target;
};
