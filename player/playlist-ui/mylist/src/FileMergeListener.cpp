/*
 * Shows a progress window while a merge file is extracted. begin() lays byte marks over the total
 * size and opens the window, progress() adds up the reported amounts and steps the bar at the
 * marks passed, and end() destroys the window. A cancel goes back to the extractor through the
 * continue flag and is kept in `result`. begin() has to come first, since progress() returns at
 * once without a window.
 */
#include "mylist/FileMergeListener.h"

#include "playlistops/PlayListProgressDlg.h"
#include "playlistops/PlayListShellInterface.h"
#include "playlistops/ProgressUI.h"

#include <cstdio>

namespace {

// One step of the bar per 32 MiB.
constexpr std::int64_t MarkStep = std::int64_t(1) << 25;

} // namespace

CFileMergeListener::CFileMergeListener(CPlayListShellInterface &shell, QWidget *ownerWindow,
                                       CPlayListTool::ProgressFactory progress)
    : m_shell(shell), m_progressFactory(std::move(progress)), ownerWindow(ownerWindow) {}

CFileMergeListener::~CFileMergeListener() = default;

void CFileMergeListener::begin(std::int64_t total) {
    totalSize = total;
    doneSize = 0;
    marks.clear();
    PlayListTool::createProgressMarks(marks, total, MarkStep);
    nextMark = 0;
    const int steps = int(marks.size());
    if (m_progressFactory)
        progressUI = m_progressFactory(steps, true);
    if (!progressUI) {
        auto dialog = std::make_unique<CPlayListProgressDlg>();
        dialog->create(ownerWindow);
        progressUI = std::move(dialog);
    }
    progressUI->holdOperation(m_shell);
    progressUI->setRange(0, steps);
    progressUI->setPos(0);
    progressUI->setStep(1);
    // Nothing to extract has no step to take: the bar never runs past its end.
    if (steps > 0)
        progressUI->stepIt();
    progressUI->setText("マージファイルの展開を開始");
}

void CFileMergeListener::progress(bool &continueFlag, const std::string &, std::int64_t amount) {
    if (!progressUI)
        return;
    if (progressUI->isCancelled()) {
        result = Cancelled;
        continueFlag = false;
    }
    doneSize += amount;
    // One large amount can pass several marks, so the loop takes a step for each. `nextMark` only
    // moves forward here, so no mark is counted twice.
    while (nextMark < marks.size() && doneSize >= marks[nextMark]) {
        progressUI->stepIt();
        ++nextMark;
        char text[96];
        std::snprintf(text, sizeof text, "素材ファイルを展開中...(%d/%d)", int(nextMark),
                      int(marks.size()));
        progressUI->setText(text);
    }
}

void CFileMergeListener::end() {
    progressUI.reset();
}
