// The Qt side of File/New's dialogs: dlgNewFile and frmWizard, shown
// modally over the active window.
#pragma once

#include "NewDocument.h"

namespace cueforge {

class QtNewDocumentDialogs final : public INewDocumentDialogs {
  public:
    std::optional<std::string> chooseDocumentType(const std::vector<NewFileItem> &extra) override;
    WizardResults runLinkMovieWizard() override;
};

} // namespace cueforge
