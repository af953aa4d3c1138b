// The main window's client area: a browser showing the player's pages. It
// navigates to the start-up page at its first display, answers the page,
// reload, back and forward commands and their menu states, and is the
// active view the page states read and navigate. It handles no browser events.
#pragma once

#include "pages/PageViewInterface.h"

namespace kiv::browser {
class IBrowser;
}
class CCommandUI;
class CLumoraPlayer2App;

class CLumoraPlayer2View : public CPageViewInterface {
  public:
    // The page manager is the application's; the browser outlives the view.
    CLumoraPlayer2View(CLumoraPlayer2App &app, kiv::browser::IBrowser &browser);

    // The first display: the browser goes silent and shows the start-up page.
    void OnInitialUpdate();
    // True for the view's commands, which run whatever their menu state.
    bool onCommand(int id);
    bool onUpdateCmdUI(CCommandUI &ui) const;

    std::string getLocationURL() const override;
    void navigate(const std::string &url) override;

    kiv::browser::IBrowser &browser() const { return m_browser; }

  private:
    void showPage(int kind);

    CLumoraPlayer2App &m_app;
    kiv::browser::IBrowser &m_browser;
};
