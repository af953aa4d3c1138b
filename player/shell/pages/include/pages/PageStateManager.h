// The page states of the twelve user sessions: a session save writes the URL
// the view shows into the slot's page-state file, a session load shows the
// page stored there. Each slot's file is named by the profile; a save never
// creates one, so the installation ships them.
#pragma once

class CLumoraPlayer2App;
class CPageViewInterface;

class CPageStateManager {
  public:
    explicit CPageStateManager(CLumoraPlayer2App &app) : m_app(app) {}
    virtual ~CPageStateManager() = default;

    // The main window's view while it exists; none otherwise.
    void setActiveView(CPageViewInterface *view) { m_view = view; }
    CPageViewInterface *getActiveView() const { return m_view; }

    // Slot 0 to 11 of a session load (32905 ...) or save (32918 ...)
    // command; 12 for any other command.
    static int getSlot(int command);
    // Saves the current page into the slot's file or shows the page saved
    // there. True when the file was opened; false for a slot outside 0 to
    // 11, a slot without a file setting and a file that does not open.
    bool exchangePageState(int slot, bool save);

  private:
    CLumoraPlayer2App &m_app;
    CPageViewInterface *m_view = nullptr;
};
