// The options dialog: the VJ server's port, the repository server's port,
// whether the start-up information is shown, and the repository service
// name, read-only. OK keeps the dialog open while a port field holds no
// port, and says so.
#pragma once

#include "dialogs/OptionValues.h"

#include <QDialog>

#include <functional>
#include <string>

class QCheckBox;
class QLineEdit;

class COptionDlg : public QDialog {
  public:
    using Messenger = std::function<void(const std::string &text)>;

    COptionDlg(const COptionValues &values, Messenger messenger, QWidget *parent = nullptr);

    // The values as accepted; the ones given before OK.
    const COptionValues &values() const { return m_values; }

    void accept() override;

  private:
    bool takePort(QLineEdit *edit, std::int32_t &port);

    COptionValues m_values;
    Messenger m_messenger;
    QLineEdit *m_serverPort;
    QLineEdit *m_repositoryPort;
    QLineEdit *m_serviceName;
    QCheckBox *m_showStartupInfo;
};
