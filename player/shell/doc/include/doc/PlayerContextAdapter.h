// The player around the MOP engines, as the application object and the
// stored sessions give it.
#pragma once

#include "server/PlayerContextInterface.h"

class CLumoraPlayer2App;
class CSessionMOP;

class CPlayerContextAdapter : public CPlayerContextInterface {
  public:
    // `sessions` may be none: every slot is empty then.
    CPlayerContextAdapter(CLumoraPlayer2App &app, CSessionMOP *sessions)
        : m_app(app), m_sessions(sessions) {}

    std::string getProfileString(std::string_view key) const override;
    std::string resolvePath(std::string_view path, int kind) const override;
    kiv::com::ComPtr<IPlayListLibrary> getLibrary() const override;
    kiv::com::ComPtr<_VJPLNamedParameterMaps> getNamedParameterMaps() const override;
    kiv::com::ComPtr<_VJPLCreationParameter>
    getCreationParameter(std::string_view typeName) const override;
    std::string getDefaultContentsPath() const override;
    std::string getPagesFolder() const override;
    kiv::com::ComPtr<IUnknown> getSessionSlot(int slot) const override;
    bool writeLog(int level, std::string_view text) override;
    void setContentsPath(std::string_view path) override;
    int getDisplayMode() const override;
    std::string buildViewModeMOML() const override;
    // The display window and the named-command table belong to the main
    // frame, which is not there yet: nothing to reload, no command known.
    void reloadDisplayWindow() override {}
    void postCommand(std::string_view) override {}
    bool getCommandState(std::string_view, std::string &, bool &, bool &) override { return false; }

  private:
    CLumoraPlayer2App &m_app;
    CSessionMOP *m_sessions;
};
