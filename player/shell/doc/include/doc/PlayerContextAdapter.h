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
    // The main frame's display window, when one is open.
    void reloadDisplayWindow() override;
    // Named commands go through the command table to the application's main
    // window, posted so that they run after the request is answered.
    void postCommand(std::string_view name) override;
    bool getCommandState(std::string_view name, std::string &caption, bool &enabled,
                         bool &checked) override;

  private:
    CLumoraPlayer2App &m_app;
    CSessionMOP *m_sessions;
};
