// Qt's own texts in the language of the suite's windows. The windows are
// Japanese, while Qt's standard dialogs and menus (a file dialog's buttons and
// labels, a line edit's Undo/Redo menu) come in English unless Qt's Japanese
// translations (Debian's qt6-translations-l10n) are loaded.
#pragma once

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace kiv::ui {

// Called once the application object exists, before any window is made.
// False when the translations are not installed: Qt's texts stay English.
inline bool useJapaneseQtTexts() {
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qt_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace kiv::ui
