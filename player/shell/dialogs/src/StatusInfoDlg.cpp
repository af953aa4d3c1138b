#include "dialogs/StatusInfoDlg.h"

#include "kivui/fonts.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

CStatusInfoDlg::CStatusInfoDlg(const std::string &statusText, QWidget *parent) : QDialog(parent) {
    setObjectName("160");
    setWindowTitle(QString::fromUtf8("ステータス情報"));

    auto *label = new QLabel(QString::fromUtf8("ターゲット情報"), this);
    auto *text = new QPlainTextEdit(this);
    text->setObjectName("1059");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The text keeps its CR LF pairs; the control shows each as one break.
    text->setPlainText(QString::fromStdString(statusText).replace("\r\n", "\n"));

    auto *close = new QPushButton(QString::fromUtf8("終了"), this);
    close->setObjectName("2");
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // The hidden default button: Enter closes the dialog as OK.
    auto *ok = new QPushButton("OK", this);
    ok->setObjectName("1");
    ok->setDefault(true);
    ok->hide();
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QGridLayout(this);
    layout->addWidget(label, 0, 0);
    layout->addWidget(text, 1, 0, 2, 1);
    layout->addWidget(close, 0, 1, 2, 1, Qt::AlignTop);
    layout->setColumnStretch(0, 1);
    // The template's 241 x 131 dialog units in the dialog's font.
    resize(kiv::ui::DialogUnits(font()).size(241, 131));
    close->setFocus();
}
