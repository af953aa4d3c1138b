// File/New: the new-document dialog's entries, the seam through which the
// dialog and the link-movie wizard are shown, and the command that acts on
// the choice.
#pragma once

#include "CueforgeCommand.h"
#include "LinkMovieWizard.h"

#include <optional>
#include <string>
#include <vector>

namespace cueforge {

// An entry of the new-document dialog that is not a document type.
struct NewFileItem {
    std::string key;
    std::string comment;
    // 1-based picture of the dialog's picture list.
    int icon = 1;
};

// One entry as the dialog lists it.
struct NewFileEntry {
    std::string key;
    std::string caption;
    int icon = 1;
    friend bool operator==(const NewFileEntry &, const NewFileEntry &) = default;
};

// The dialog's entries: every document type in template order with its
// comment and picture 1, then the extra items in their order.
std::vector<NewFileEntry> newFileEntries(const std::vector<NewFileItem> &extra);

// The wizard entry File/New adds.
NewFileItem linkMovieWizardItem();

// The modal dialogs of File/New. The program installs the Qt dialogs; tests
// install a fake that answers as scripted.
class INewDocumentDialogs {
  public:
    virtual ~INewDocumentDialogs() = default;
    // The key of the entry the user confirmed; nothing when cancelled.
    virtual std::optional<std::string>
    chooseDocumentType(const std::vector<NewFileItem> &extra) = 0;
    // Runs the wizard; `Finished` is false when it was cancelled.
    virtual WizardResults runLinkMovieWizard() = 0;
};

namespace NewDocument {
// Null (the default): both dialogs count as cancelled.
void setDialogs(INewDocumentDialogs *dialogs);
INewDocumentDialogs *dialogs();
} // namespace NewDocument

// "新規作成(&N)", Ctrl+N.
class CueCmdFileNew : public CueforgeCommand {
  public:
    bool doExecute(ICueforgeWindow *frm) override;
    bool doUpdateUI(ICueforgeWindow *frm, IMenuItem &item) override;
};

} // namespace cueforge
