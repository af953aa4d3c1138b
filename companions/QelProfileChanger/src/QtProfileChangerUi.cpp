/*
 * Puts each question or notice in a modal box over the parent window last set and reduces the
 * pressed button to true or false.
 */
#include "QtProfileChangerUi.h"

#include <QMessageBox>

bool QtProfileChangerUi::messageBox(const std::string &text, Icon icon, Buttons buttons) {
    QMessageBox box(m_parent);
    box.setWindowTitle(QStringLiteral("QelProfileChanger"));
    box.setText(QString::fromStdString(text));
    box.setIcon(icon == Icon::Error      ? QMessageBox::Critical
                : icon == Icon::Question ? QMessageBox::Question
                                         : QMessageBox::Information);
    box.setStandardButtons(buttons == Buttons::OkCancel ? QMessageBox::Ok | QMessageBox::Cancel
                                                        : QMessageBox::Ok);
    // With a Cancel button present, Escape counts as Cancel and gives false.
    return box.exec() == QMessageBox::Ok;
}
