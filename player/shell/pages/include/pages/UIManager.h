// Which parts of the user interface the active profile allows, and the
// pruning of the menu items that belong to parts it does not.
#pragma once

class CLumoraPlayer2App;
class CMenuTree;

class CUIManager {
  public:
    enum UIPart {
        MainMenu = 1,
        ToolBar = 2,
        StatusBar = 3,
        DisplayWindow = 4,
        MIDIClient = 5,
        PlayList = 6,
        PlayListMenu = 7,
        CapturePreview = 8,
        AddIns = 9,
    };

    explicit CUIManager(const CLumoraPlayer2App &app) : m_app(app) {}
    virtual ~CUIManager() = default;

    // The part's permission key read as a profile boolean (missing: false);
    // false for a part outside 1 to 9.
    bool isAllowed(int part) const;
    // The part a command belongs to; 0 for a command of no part.
    static int getUIPart(int command);
    // Removes, at every level, the items of parts that are not allowed. False
    // for no menu.
    bool pruneMenu(CMenuTree *menu) const;

  private:
    const CLumoraPlayer2App &m_app;
};
