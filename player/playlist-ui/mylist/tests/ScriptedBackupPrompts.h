// The prompt seam's scripted double: every prompt is written down as a line
// ("message: TEXT", "save: NAME | FILTER", "open: NAME | FILTER") and
// answered from a queue ("file PATH" or "cancel"); the wizards run their
// controllers through a script without a window, as their sheets would.
#pragma once

#include "mylist/MyListBackupPrompts.h"

#include "playlistops/ProgressUI.h"
#include "wizards/ArchiveWizard.h"
#include "wizards/ConvertAlbumWizard.h"
#include "wizards/RestoreWizard.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mylisttest {

class ScriptedBackupPrompts : public CMyListBackupPrompts {
  public:
    // A wizard's script: fills its pages and answers finish() or not.
    template <class Controller> using Script = std::function<bool(Controller &wizard)>;

    void message(const std::string &text, Icon icon) override;
    std::optional<std::string> getSaveFileName(const CMyListFileRequest &request) override;
    std::optional<std::string> getOpenFileName(const CMyListFileRequest &request) override;
    int runArchiveWizard(CArchiveWizardDlg &wizard) override;
    int runRestoreWizard(CRestoreWizardDlg &wizard) override;
    int runConvertAlbumWizard(CConvertAlbumDlg &wizard) override;

    // What was asked, in order; messages with the information icon read
    // "information: TEXT".
    std::vector<std::string> lines;
    std::vector<CMyListFileRequest> requests;
    // Answers of the file dialogs, in order; none left: the test fails and
    // the dialog is cancelled.
    std::deque<std::string> answers;
    Script<CArchiveWizardDlg> archive;
    Script<CRestoreWizardDlg> restore;
    Script<CConvertAlbumDlg> convert;

  private:
    std::optional<std::string> answerFile(const char *kind, const CMyListFileRequest &request);
};

// A silent progress sink that writes down what it is told ("range 0 4",
// "pos 0", "step 1", "stepIt", "text T") and asks for a cancel from its n-th
// question on (never for 0).
class RecordingProgress : public CNullProgressDlg {
  public:
    RecordingProgress(std::vector<std::string> &lines, int cancelAt)
        : m_lines(lines), m_cancelAt(cancelAt) {}
    bool isCancelled() override;
    void setText(std::string_view text) override;
    void setRange(int lower, int upper) override;
    void setStep(int step) override;
    int setPos(int position) override;
    int stepIt() override;

  private:
    std::vector<std::string> &m_lines;
    int m_cancelAt;
    int m_questions = 0;
};

} // namespace mylisttest
