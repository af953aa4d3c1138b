// The MIDI client's main dialog (template 102) on Qt widgets: each control
// carries its resource id as its object name, the MIDI monitor control is
// hosted as control 1013, and every decision goes to CMIDIClientDlg.
#pragma once

#include "MIDIClientDlg.h"
#include "MIDIClientView.h"

#include <QDialog>

namespace kiv::ui {
class DialogUnits;
}

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class CMIDIClientApp;

class CMIDIClientWindow : public QDialog, public IMIDIClientView {
  public:
    explicit CMIDIClientWindow(CMIDIClientApp &app, QWidget *parent = nullptr);
    ~CMIDIClientWindow() override;

    CMIDIClientDlg &dialog() { return m_dialog; }

    MIDIClientControls controls() const override;
    void setControls(const MIDIClientControls &controls) override;
    void setProjectItems(const std::vector<std::string> &names) override;
    void setProjectSelection(int index) override;
    int projectSelection() const override;
    std::string projectText() const override;
    void setMidiInputItems(const std::vector<std::string> &names) override;
    void setMidiPortEnabled(bool enabled) override;
    void setConnectText(const std::string &text) override;
    void setStartText(const std::string &text) override;
    std::string startText() const override;
    void setStartEnabled(bool enabled) override;
    void setIntervalEnabled(bool enabled) override;
    void showLog(const std::deque<std::string> &lines) override;
    std::optional<std::string> selectedLogLine() const override;
    bool copyToClipboard(const std::string &text) override;
    void showMessage(const std::string &text) override;
    bool openMidiIn(int device) override;
    bool startMidiIn() override;
    bool closeMidiIn() override;

    // Enter and Esc do nothing: the dialog closes only through its caption.
    void accept() override {}
    void reject() override {}

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildControls(const kiv::ui::DialogUnits &units);
    // Runs the closing steps once, whether the window closes or goes.
    void destroyDialog();

    CMIDIClientDlg m_dialog;
    CkivMidiMonitor m_monitor;
    bool m_destroyed = false;
    // Filling the controls from the members is no change by the user.
    bool m_filling = false;

    QComboBox *m_projects = nullptr;
    QLineEdit *m_address = nullptr;
    QLineEdit *m_port = nullptr;
    QComboBox *m_service = nullptr;
    QComboBox *m_entry = nullptr;
    QComboBox *m_midiPort = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_start = nullptr;
    QLineEdit *m_manual = nullptr;
    QCheckBox *m_usingTimer = nullptr;
    QLineEdit *m_interval = nullptr;
    QListWidget *m_log = nullptr;
    QCheckBox *m_logSuppress = nullptr;
};
