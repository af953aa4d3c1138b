/*
 * Each text takes one of two routes, standard error or a modal Qt box, by a flag fixed at
 * construction.
 */
#include "PlayerUI.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QString>

#include <cstdio>

// The platform is read only once, so the Qt application must exist before this object does.
CPlayerUI::CPlayerUI() : m_headless(QGuiApplication::platformName() == "offscreen") {}

void CPlayerUI::messageBox(const std::string &text) {
    if (m_headless) {
        std::fprintf(stderr, "LumoraPlayer2: %s\n", text.c_str());
        return;
    }
    QMessageBox::information(nullptr, QStringLiteral("LumoraPlayer2"),
                             QString::fromStdString(text));
}

bool CPlayerUI::confirm(const std::string &text) {
    if (m_headless) {
        std::fprintf(stderr, "LumoraPlayer2: %s\n", text.c_str());
        return true;
    }
    // Cancel or Escape gives false.
    return QMessageBox::information(
               nullptr, QStringLiteral("LumoraPlayer2"), QString::fromStdString(text),
               QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok) == QMessageBox::Ok;
}
