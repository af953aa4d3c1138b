// The MOML client window: a fixed-size tool window over the main window
// where the user connects to a server, picks the service and entry the
// connection introduces itself for, and sends typed MOP texts one at a
// time. The replies go to the output window. Closing it from its close box
// only hides it (the connection stays); the program closes it for good.
#pragma once

#include "MOMLClientSession.h"

#include "CueToolWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace cueforge {

class frmMOMLClient final : public CueToolWindow {
    Q_OBJECT
  public:
    explicit frmMOMLClient(QWidget *owner = nullptr);

    MOMLClientSession &session() { return m_session; }
    // The controls' values as the connection reads them.
    MOMLClientFields fields() const;
    // The first items of the two lists: "制御(VJOUT)" and "_default".
    void selectDefaultItems();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void updateButtons();

    QLineEdit *m_address = nullptr;
    QLineEdit *m_port = nullptr;
    QComboBox *m_service = nullptr;
    QComboBox *m_name = nullptr;
    QCheckBox *m_notifyState = nullptr;
    QCheckBox *m_notifyResult = nullptr;
    QLineEdit *m_data = nullptr;
    QPushButton *m_connect = nullptr;
    QPushButton *m_disconnect = nullptr;
    QPushButton *m_send = nullptr;
    MOMLClientSession m_session;
};

} // namespace cueforge
