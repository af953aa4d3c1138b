/*
 * Puts the delete question to the operator and turns the button pressed into a result code. The
 * widgets are built once in the constructor, while exec() and open() both refill them from the
 * public members, so one object can ask again and again. Yes and no pass through answer(), which
 * stores the check box before closing; cancelling goes through reject(), which stores nothing.
 */
#include "playlistui/RemoveConfirmDlg.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CRemoveConfirmDlg::CRemoveConfirmDlg(QWidget *parent) : QDialog(parent) {
    setObjectName("139");
    setWindowTitle(QStringLiteral("削除"));
    auto *layout = new QVBoxLayout(this);
    m_message = new QLabel(this);
    m_message->setObjectName("1016");
    m_message->setWordWrap(true);
    m_message->setMinimumSize(260, 60);
    layout->addWidget(m_message);
    m_all = new QCheckBox(QStringLiteral("全て(&A)"), this);
    m_all->setObjectName("1033");
    layout->addWidget(m_all);

    auto *buttons = new QHBoxLayout;
    auto *yes = new QPushButton(QStringLiteral("はい(&Y)"), this);
    yes->setObjectName("6");
    auto *no = new QPushButton(QStringLiteral("いいえ(&N)"), this);
    no->setObjectName("7");
    auto *cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ(&C)"), this);
    cancel->setObjectName("2");
    // Enter must never answer yes: only Cancel is ever the default.
    yes->setAutoDefault(false);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one would
    // then take Enter away from Cancel.
    no->setAutoDefault(false);
    cancel->setDefault(true);
    buttons->addStretch();
    buttons->addWidget(yes);
    buttons->addWidget(no);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(yes, &QPushButton::clicked, this, [this] { answer(IDYES); });
    connect(no, &QPushButton::clicked, this, [this] { answer(IDNO); });
    connect(cancel, &QPushButton::clicked, this, &CRemoveConfirmDlg::reject);
}

void CRemoveConfirmDlg::initDialog() {
    m_message->setText(QString::fromStdString(m_strMessage));
    // With m_bAll at 1 the box is hidden but still checked, so answer() reads 1 back.
    m_all->setChecked(m_bAll == 1);
    m_all->setVisible(m_bAll != 1);
    if (auto *cancel = findChild<QPushButton *>("2"))
        cancel->setFocus();
}

int CRemoveConfirmDlg::exec() {
    initDialog();
    return QDialog::exec();
}

void CRemoveConfirmDlg::open() {
    initDialog();
    QDialog::open();
}

void CRemoveConfirmDlg::answer(int result) {
    // The box is read before done(), because done() emits finished() and its receivers may look at
    // m_bAll.
    m_bAll = m_all->isChecked() ? 1 : 0;
    done(result);
}

void CRemoveConfirmDlg::reject() {
    done(IDCANCEL);
}
