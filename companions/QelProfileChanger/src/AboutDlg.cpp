/*
 * Builds a small modal box in its constructor: a label above one OK button, whose accepted signal
 * ends the dialog.
 */
#include "AboutDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget *parent) : QDialog(parent) {
    setObjectName("100");
    setWindowTitle(QStringLiteral("QelProfileChanger のﾊﾞｰｼﾞｮﾝ情報"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("QelProfileChanger"), this));
    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName("1");
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Ties the dialog to its layout's size hint, so it fits its texts and can't be resized by
    // hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
