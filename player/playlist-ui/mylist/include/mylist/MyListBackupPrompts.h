// What the My List dialog asks the operator through: message boxes, the
// book-file dialogs and the three backup wizards. The dialog installs the Qt
// one; tests and the scripted driver install one that answers as told and
// prints what was asked (a file dialog with its proposed name and its filter
// in the "|" form).
#pragma once

#include "wizards/WizardController.h"

#include <optional>
#include <string>

class CArchiveWizardDlg;
class CConvertAlbumDlg;
class CRestoreWizardDlg;
class QWidget;

// A save or open dialog for one file.
struct CMyListFileRequest {
    // The name the dialog proposes ("" for none).
    std::string fileName;
    // In the framework's form: "description|pattern|...||".
    std::string filter;
    // Added to a name typed without one, without the dot.
    std::string defaultExtension;
};

class CMyListBackupPrompts {
  public:
    enum Icon { NoIcon, Information, Warning };

    virtual ~CMyListBackupPrompts() = default;

    // A message box with an OK button.
    virtual void message(const std::string &text, Icon icon = NoIcon) = 0;
    // The chosen path; nothing when the operator cancels. A save dialog asks
    // before it replaces a file; an open dialog takes only existing files.
    virtual std::optional<std::string> getSaveFileName(const CMyListFileRequest &request) = 0;
    virtual std::optional<std::string> getOpenFileName(const CMyListFileRequest &request) = 0;
    // The wizards run modally over their controllers: Wizard::IdFinish when
    // finished, else another value.
    virtual int runArchiveWizard(CArchiveWizardDlg &wizard) = 0;
    virtual int runRestoreWizard(CRestoreWizardDlg &wizard) = 0;
    virtual int runConvertAlbumWizard(CConvertAlbumDlg &wizard) = 0;

    // The wizards' own messages (their controllers' Messenger).
    Wizard::Messenger messenger() {
        return [this](const std::string &text) { message(text, Warning); };
    }
};

class CLumoraPlayer2App;

// The prompts on the desktop: QMessageBox, QFileDialog and the wizard sheets
// with their movies, over `owner`.
class CQtMyListBackupPrompts : public CMyListBackupPrompts {
  public:
    CQtMyListBackupPrompts(const CLumoraPlayer2App &app, QWidget *owner);
    ~CQtMyListBackupPrompts() override;

    void message(const std::string &text, Icon icon) override;
    std::optional<std::string> getSaveFileName(const CMyListFileRequest &request) override;
    std::optional<std::string> getOpenFileName(const CMyListFileRequest &request) override;
    int runArchiveWizard(CArchiveWizardDlg &wizard) override;
    int runRestoreWizard(CRestoreWizardDlg &wizard) override;
    int runConvertAlbumWizard(CConvertAlbumDlg &wizard) override;

  private:
    const CLumoraPlayer2App &m_app;
    QWidget *m_owner;
};
