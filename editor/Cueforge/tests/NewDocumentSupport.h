// Fakes for File/New: the dialogs answer as scripted; the wizard is either
// a fixed result or the real wizard window driven by a script.
#pragma once

#include "NewDocument.h"
#include "frmWizard.h"

#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cftest {

class FakeNewDocumentDialogs : public cueforge::INewDocumentDialogs {
  public:
    FakeNewDocumentDialogs() { cueforge::NewDocument::setDialogs(this); }
    ~FakeNewDocumentDialogs() override { cueforge::NewDocument::setDialogs(nullptr); }

    // The key the new-document dialog answers; nothing: cancelled.
    std::optional<std::string> choice;
    std::vector<std::vector<cueforge::NewFileItem>> extras;
    // The wizard's result, unless a script drives the real wizard.
    cueforge::WizardResults wizardResults;
    std::function<void(cueforge::frmWizard &)> script;
    int wizardRuns = 0;

    std::optional<std::string>
    chooseDocumentType(const std::vector<cueforge::NewFileItem> &extra) override {
        extras.push_back(extra);
        return choice;
    }
    cueforge::WizardResults runLinkMovieWizard() override {
        ++wizardRuns;
        if (!script)
            return wizardResults;
        cueforge::frmWizard wizard;
        script(wizard);
        return wizard.results();
    }
};

// Controls of the wizard as a user finds them.
inline QLineEdit *box(QWidget &dialog, const char *name) {
    return dialog.findChild<QLineEdit *>(QString::fromUtf8(name));
}

inline QPushButton *button(QWidget &dialog, const char *caption) {
    for (QPushButton *b : dialog.findChildren<QPushButton *>())
        if (b->text() == QString::fromUtf8(caption))
            return b;
    return nullptr;
}

inline void click(QWidget &dialog, const char *caption) {
    if (QPushButton *b = button(dialog, caption))
        b->click();
}

} // namespace cftest
