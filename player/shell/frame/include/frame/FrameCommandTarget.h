// How a part of the player plugs into the main frame without the frame
// knowing it: a command target owns some command ids (their handlers and
// their menu state) and may take part in the frame's creation and
// destruction.
//
// Register a target with CMainFrame::addCommandTarget before
// CMainFrame::OnCreate; the frame owns it from then on and deletes it after
// CMainFrame::OnDestroy.
//
// Command routing (a menu item, tool-bar button, accelerator or named
// command, posted or sent): the My List dialog while it has the focus, the
// view, the document, then every target in the order they were added, then
// the frame's own handlers and the application's; the first that handles
// the command ends it. The menu state of an id goes the same way; an id that
// nobody claims is disabled.
//
// The frame's creation (CMainFrame::OnCreate) in order: bars and title; the
// main menu pruned by the page manager, the UI permissions, then each
// target's pruneMenu (add-in items no target claims leave the menu) and the
// emptied top-level popups removed; the window shown, every command disabled
// and refused until the services run; each target's onCreate (a false fails
// the start); the window icon; the application's services; each target's
// onServicesStarted. Destruction (CMainFrame::OnDestroy): each target's
// onDestroying; the My List dialog's edits handed to the application; the
// window's own destruction; each target's onDestroyed; the My List dialog
// deleted.
#pragma once

class CCommandUI;
class CMainFrame;
class CMenuTree;

class CFrameCommandTarget {
  public:
    virtual ~CFrameCommandTarget() = default;

    // Runs the command; true when this target handled it.
    virtual bool onCommand(int id) = 0;
    // Writes the command's state; true when this target owns the command
    // (a target that owns it but writes nothing leaves it enabled).
    virtual bool onUpdateCmdUI(CCommandUI &ui) = 0;

    // One top-level popup of the main menu, after the page and UI managers
    // have pruned it: remove what this part cannot offer.
    virtual void pruneMenu(CMenuTree &popup) { (void)popup; }
    // After the menu step; false makes the frame's creation fail (-1).
    virtual bool onCreate(CMainFrame &frame) {
        (void)frame;
        return true;
    }
    // After the application's services (library, sessions, listeners) started.
    virtual void onServicesStarted(CMainFrame &frame) { (void)frame; }
    // First step of the destruction, while everything still exists.
    virtual void onDestroying(CMainFrame &frame) { (void)frame; }
    // After the window's own destruction; the frame object still exists.
    virtual void onDestroyed(CMainFrame &frame) { (void)frame; }
};
