// The progress window of long playlist operations ("114"): a message line,
// a percent text, a bar and a Cancel button, shown modeless over its owner,
// which stays disabled while the window is up. Every call that moves the bar
// or asks for a cancel handles the waiting events of the whole program, so
// the player goes on serving its clients in the middle of the work.
#pragma once

#include "playlistops/ProgressUI.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QPushButton;

class CPlayListProgressDlg : public QDialog, public CProgressUI {
  public:
    // The caption's string id; 0 gives 115 ("マイリスト編成").
    explicit CPlayListProgressDlg(int captionId = 0);
    ~CPlayListProgressDlg() override;

    // Kept for the window's creation: a dialog without cancel greys its
    // button and never reports a cancel.
    void setCancelEnabled(bool enabled) { m_cancelEnabled = enabled; }
    // Disables the owner's window (the owner or its top-level ancestor) when
    // it is enabled and shows the window over it. False, owner enabled
    // again, when there is no owner.
    bool create(QWidget *owner);

    bool isCancelled() override;
    void setText(std::string_view text) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    int setPos(int position) override;
    int offsetPos(int delta) override;
    int stepIt() override;

  protected:
    // Cancel, Enter, Escape and the close button ask for a cancel; the
    // window stays until the operation deletes it.
    void reject() override;
    void accept() override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void requestCancel();
    void pumpMessages();
    void updatePercent(int value);
    void restoreOwner();
    int moveTo(int position);

    int m_captionId;
    int m_lower = 0;
    int m_upper = 100;
    int m_step = 10;
    int m_pos = 0;
    bool m_cancelRequested = false;
    bool m_cancelEnabled = true;
    QPointer<QWidget> m_owner;
    bool m_ownerDisabled = false;
    QLabel *m_message = nullptr;
    QLabel *m_percent = nullptr;
    QProgressBar *m_bar = nullptr;
    QPushButton *m_cancel = nullptr;
};
