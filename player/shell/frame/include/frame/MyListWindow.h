// The My List dialog as the main frame sees it: a modeless dialog (template
// 135) that may hold library edits the application has not got yet, and that
// takes the commands of its own menu while the keyboard focus is in it.
// Closing it is the frame's toggle command 32773, which hides it.
//
// A handler of the dialog may run a nested event loop (a question, a
// progress dialog) in which the toggle comes from elsewhere (a controller's
// "ShowPlayList"): the frame then hides the dialog at once and lets it go
// with destroyWhenIdle, which deletes it only once no handler of the dialog
// is on the stack.
#pragma once

#include "kivPlayList2.h"
#include "kivcom/comptr.h"

#include <QDialog>

class CCommandUI;

class CMyListWindow : public QDialog {
  public:
    explicit CMyListWindow(QWidget *owner);

    // True while the dialog holds edits not handed to the application.
    virtual bool isModified() const = 0;
    // The dialog's library with a reference for the caller; none without one.
    virtual kiv::com::ComPtr<IPlayListLibrary> getLibrary() const = 0;
    // The dialog's own commands; false for a command it does not handle.
    virtual bool onCmdMsg(int id) = 0;
    virtual bool onUpdateCmdUI(CCommandUI &ui) = 0;
    // Whether a handler of the dialog is running (perhaps in a nested loop).
    virtual bool isHandling() const = 0;

    // Hides the dialog; it is deleted at the next turn of the event loop
    // once no handler of it runs.
    void destroyWhenIdle();

  protected:
    // A derived dialog calls this each time its outermost handler returns.
    void onHandlersIdle();

  private:
    bool m_destroying = false;
};
