// The windows of the wizards over their controllers, and the seams they
// reach the desktop through: file dialogs, message boxes and wizard movies.
#pragma once

#include "wizards/WizardController.h"
#include "wizards/WizardSheet.h"

#include <memory>
#include <optional>
#include <string>

class CArchiveWizardDlg;
class CConvertAlbumDlg;
class CRestoreWizardDlg;
class CSelectRestoreMethodDlg;
class QWidget;

// What a wizard asks of a save-as or open dialog.
struct CWizardFileRequest {
    std::string defaultExtension; // without the dot
    // In the framework's form: "description|pattern|...|".
    std::string filter;
    std::string path; // preset
};

class CWizardFileDialogs {
  public:
    virtual ~CWizardFileDialogs() = default;
    // The chosen path; nothing when the operator cancels.
    virtual std::optional<std::string> getSaveFileName(QWidget *owner,
                                                       const CWizardFileRequest &request) = 0;
    virtual std::optional<std::string> getOpenFileName(QWidget *owner,
                                                       const CWizardFileRequest &request) = 0;
};

// QFileDialog behind the seam: the save dialog asks before it replaces a
// file, the open dialog takes only existing files; a typed name without
// extension gets the default one.
class CQtWizardFileDialogs : public CWizardFileDialogs {
  public:
    std::optional<std::string> getSaveFileName(QWidget *owner,
                                               const CWizardFileRequest &request) override;
    std::optional<std::string> getOpenFileName(QWidget *owner,
                                               const CWizardFileRequest &request) override;
};

namespace Wizard {

// Message boxes with an OK button over the owner.
Messenger messageBoxMessenger(QWidget *owner);
// The filter of the archive file dialogs, formatted with "qar".
std::string archiveFileFilter();

} // namespace Wizard

// The sheets of the wizards. Pages are made the first time they show.
std::unique_ptr<CWizardSheet> createArchiveWizardSheet(CArchiveWizardDlg &wizard,
                                                       CWizardFileDialogs *files,
                                                       QWidget *parent = nullptr);
std::unique_ptr<CWizardSheet> createConvertAlbumWizardSheet(CConvertAlbumDlg &wizard,
                                                            QWidget *parent = nullptr);
// The restore-method dialog's messages go through `messenger`.
std::unique_ptr<CWizardSheet> createRestoreWizardSheet(CRestoreWizardDlg &wizard,
                                                       CWizardFileDialogs *files,
                                                       Wizard::Messenger messenger,
                                                       QWidget *parent = nullptr);
// The restore-method dialog (147) over its controller, modal: QDialog::Accepted on OK.
int runRestoreMethodDialog(CSelectRestoreMethodDlg &dialog, QWidget *parent = nullptr);
