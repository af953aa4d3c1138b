/*
 * Answers the dialog's backup prompts from prepared data and records what was asked, so that tests
 * run without windows. File dialogs take the next entry of `answers`, wizards run the script set
 * for them, and both add to the same `lines`, which keeps the order across kinds of prompts. The
 * progress recorder writes to a vector it is given by reference, which must outlive it.
 */
#include "ScriptedBackupPrompts.h"

#include <gtest/gtest.h>

namespace mylisttest {

namespace {

template <class Controller>
int runScript(Controller &wizard, const ScriptedBackupPrompts::Script<Controller> &script,
              std::vector<std::string> &lines, const char *name) {
    // Written before the script is looked up, so a wizard without one still shows in the lines.
    lines.push_back(std::string("wizard: ") + name);
    if (!script) {
        ADD_FAILURE() << "no script for the " << name << " wizard";
        return Wizard::IdCancel;
    }
    // The script runs between start() and close(); close() follows whether it finished or not.
    wizard.start();
    const bool finished = script(wizard);
    wizard.close();
    return finished ? Wizard::IdFinish : Wizard::IdCancel;
}

} // namespace

void ScriptedBackupPrompts::message(const std::string &text, Icon icon) {
    lines.push_back((icon == Information ? "information: " : "message: ") + text);
}

std::optional<std::string> ScriptedBackupPrompts::answerFile(const char *kind,
                                                       const CMyListFileRequest &request) {
    lines.push_back(std::string(kind) + ": " + request.fileName + " | " + request.filter);
    requests.push_back(request);
    if (answers.empty()) {
        ADD_FAILURE() << "unanswered " << kind << " dialog";
        return std::nullopt;
    }
    const std::string answer = answers.front();
    answers.pop_front();
    // "file a.bak" yields "a.bak"; an answer without that prefix counts as a cancel.
    if (answer.rfind("file ", 0) == 0)
        return answer.substr(5);
    return std::nullopt;
}

std::optional<std::string> ScriptedBackupPrompts::getSaveFileName(const CMyListFileRequest &request) {
    return answerFile("save", request);
}

std::optional<std::string> ScriptedBackupPrompts::getOpenFileName(const CMyListFileRequest &request) {
    return answerFile("open", request);
}

int ScriptedBackupPrompts::runArchiveWizard(CArchiveWizardDlg &wizard) {
    return runScript(wizard, archive, lines, "archive");
}

int ScriptedBackupPrompts::runRestoreWizard(CRestoreWizardDlg &wizard) {
    return runScript(wizard, restore, lines, "restore");
}

int ScriptedBackupPrompts::runConvertAlbumWizard(CConvertAlbumDlg &wizard) {
    return runScript(wizard, convert, lines, "convert");
}

bool RecordingProgress::isCancelled() {
    // Counted before the comparison: with m_cancelAt 3 the answers are false, false, then true
    // from there on.
    ++m_questions;
    return m_cancelAt > 0 && m_questions >= m_cancelAt;
}

void RecordingProgress::setText(std::string_view text) {
    m_lines.push_back("text " + std::string(text));
}

void RecordingProgress::setRange(int lower, int upper) {
    m_lines.push_back("range " + std::to_string(lower) + " " + std::to_string(upper));
    // The base class still gets the call, so its own handling of range, step and position goes on
    // beneath the recording.
    CNullProgressDlg::setRange(lower, upper);
}

void RecordingProgress::setStep(int step) {
    m_lines.push_back("step " + std::to_string(step));
    CNullProgressDlg::setStep(step);
}

int RecordingProgress::setPos(int position) {
    m_lines.push_back("pos " + std::to_string(position));
    return CNullProgressDlg::setPos(position);
}

int RecordingProgress::stepIt() {
    m_lines.push_back("stepIt");
    return CNullProgressDlg::stepIt();
}

} // namespace mylisttest
