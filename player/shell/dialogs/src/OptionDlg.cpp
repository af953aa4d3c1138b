/*
 * Builds the options form from a copy of the given values and takes the fields back when OK is
 * pressed. OK leads to accept, which passes each port field through takePort and replaces the
 * stored values once both ports parse. Cancel goes straight to QDialog::reject, so values() then
 * still returns what the constructor received.
 */
#include "dialogs/OptionDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

COptionDlg::COptionDlg(const COptionValues &values, Messenger messenger, QWidget *parent)
    : QDialog(parent), m_values(values), m_messenger(std::move(messenger)),
      m_serverPort(new QLineEdit(QString::number(values.serverPort), this)),
      m_repositoryPort(new QLineEdit(QString::number(values.repositoryPort), this)),
      m_serviceName(new QLineEdit(QString::fromStdString(values.repositoryServiceName), this)),
      m_showStartupInfo(new QCheckBox(QString::fromUtf8("スタートアップ情報の表示"), this)) {
    // The object names are numeric control ids; the tests find the fields and buttons by them, so
    // they must stay as they are.
    setObjectName("145");
    setWindowTitle(QString::fromUtf8("オプション"));
    m_serverPort->setObjectName("1053");
    m_repositoryPort->setObjectName("1054");
    m_serviceName->setObjectName("1055");
    m_serviceName->setReadOnly(true);
    m_showStartupInfo->setObjectName("1084");
    m_showStartupInfo->setChecked(values.showStartupInfo);

    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &COptionDlg::accept);
    auto *cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    cancel->setObjectName("2");
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *layout = new QGridLayout(this);
    int row = 0;
    // Puts a label across both columns, the field below it in column 1 and an optional hint below
    // that, and leaves row at the next free line. A field with a hint takes three rows, one
    // without takes two, so the four calls fill rows 0 to 9 and the buttons land in row 10.
    auto addField = [&](const char *label, QWidget *field, const char *hint) {
        layout->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0, 1, 2);
        layout->addWidget(field, ++row, 1);
        if (hint)
            layout->addWidget(new QLabel(QString::fromUtf8(hint), this), ++row, 1);
        ++row;
    };
    addField("使用ポート", m_serverPort, "Lumoraサーバが使用するポートを指定します。");
    addField("レポジトリ用ポート", m_repositoryPort,
             "レポジトリサーバが使用するポートを指定します。");
    addField("スタートアップ情報の表示", m_showStartupInfo, nullptr);
    addField("レポジトリサービス名", m_serviceName, nullptr);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons, row, 0, 1, 2);
    // Keeps the otherwise empty column 0 open, which indents the fields under their labels.
    layout->setColumnMinimumWidth(0, 24);
}

bool COptionDlg::takePort(QLineEdit *edit, std::int32_t &port) {
    if (COptionValues::parsePort(edit->text().toStdString(), port))
        return true;
    if (m_messenger)
        m_messenger(COptionValues::portMessage());
    // Focus and selection let the next keystroke replace the rejected text.
    edit->setFocus();
    edit->selectAll();
    return false;
}

// Works on a copy, so a valid server port followed by a bad repository port changes nothing in
// m_values. The || stops at the first bad field, which limits each press of OK to one message.
void COptionDlg::accept() {
    COptionValues values = m_values;
    if (!takePort(m_serverPort, values.serverPort) ||
        !takePort(m_repositoryPort, values.repositoryPort))
        return;
    values.showStartupInfo = m_showStartupInfo->isChecked();
    // Set before the base call, which ends the dialog, so that whoever sees it accepted reads the
    // new values.
    m_values = values;
    QDialog::accept();
}
