// The My List dialog as the main frame sees it: a modeless dialog (template
// 135) that may hold library edits the application has not got yet, and that
// takes the commands of its own menu while it has the focus. Closing it is
// the frame's toggle command 32773, which destroys it. This one edits
// nothing; the playlist editor derives from it.
#pragma once

#include "kivPlayList2.h"
#include "kivcom/comptr.h"

#include <QDialog>

class CCommandUI;
class CCommandWindowInterface;

class CMyListDlg : public QDialog {
  public:
    // `frame` receives the toggle command when the dialog closes.
    CMyListDlg(QWidget *parent, CCommandWindowInterface &frame);

    // True while the dialog holds edits not handed to the application.
    virtual bool isModified() const { return false; }
    // The dialog's library with a reference for the caller; none without one.
    virtual kiv::com::ComPtr<IPlayListLibrary> getLibrary() const { return nullptr; }
    // The dialog's own menu commands; false for a command it does not handle.
    virtual bool onCmdMsg(int id) {
        (void)id;
        return false;
    }
    virtual bool onUpdateCmdUI(CCommandUI &ui) {
        (void)ui;
        return false;
    }

    // Closing is the frame's toggle, which destroys the dialog.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    CCommandWindowInterface &m_frame;
};
