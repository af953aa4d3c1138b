// The capture tool's dialog (template 102) on Qt widgets: controls named by
// their resource ids, the MIDI monitor control hosted as control 1000, and
// every decision in CFxgrabDlg.
#pragma once

#include "FxgrabDlg.h"
#include "FxgrabView.h"

#include <QDialog>

#include <map>

namespace kiv::ui {
class DialogUnits;
}

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class CFxgrabApp;

class CFxgrabWindow : public QDialog, public IFxgrabView {
  public:
    explicit CFxgrabWindow(CFxgrabApp &app, QWidget *parent = nullptr);
    ~CFxgrabWindow() override;

    CFxgrabDlg &dialog() { return m_dialog; }

    std::string fieldText(Field field) const override;
    void setFieldText(Field field, const std::string &text) override;
    void showLog(const std::deque<std::string> &lines) override;
    void setMidiInputItems(const std::vector<std::string> &names) override;
    void setMidiPortSelection(int index) override;
    int midiPortSelection() const override;
    void setMidiPortEnabled(bool enabled) override;
    void setStartText(const std::string &text) override;
    std::string startText() const override;
    bool openMidiIn(int device) override;
    bool startMidiIn() override;
    bool closeMidiIn() override;

    void done(int result) override;

  protected:
    void closeEvent(QCloseEvent *event) override;

  private:
    void buildControls(const kiv::ui::DialogUnits &units);
    // Runs the closing steps once, whether the dialog ends or the window goes.
    void destroyDialog();

    CFxgrabDlg m_dialog;
    CkivMidiMonitor m_monitor;
    bool m_destroyed = false;
    std::map<Field, QLineEdit *> m_fields;
    QComboBox *m_midiPort = nullptr;
    QPushButton *m_start = nullptr;
    QListWidget *m_log = nullptr;
};
