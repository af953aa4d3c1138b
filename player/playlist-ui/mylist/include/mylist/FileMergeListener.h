// The progress of the restore command's extraction of the merge folders: a
// progress window over the My List dialog that advances one step per 32 MiB
// extracted and lets the operator cancel between two files.
#pragma once

#include "playlistops/PlayListTool.h"

#include "kivarchiver/Archiver.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CPlayListShellInterface;
class CProgressUI;
class QWidget;

class CFileMergeListener : public KIVArchiver::CProgressListener {
  public:
    enum Result { Running = 0, Cancelled = 1, Failed = 2 };

    // The progress window is made over `ownerWindow`, or taken from
    // `progress` when one is given (the playlist tool's progress seam).
    CFileMergeListener(CPlayListShellInterface &shell, QWidget *ownerWindow,
                       CPlayListTool::ProgressFactory progress = {});
    ~CFileMergeListener() override;

    void begin(std::int64_t total) override;
    void progress(bool &continueFlag, const std::string &name, std::int64_t amount) override;
    void end() override;

    // 0 running or done, 1 cancelled by the operator, 2 the extraction failed.
    int getResult() const { return result; }
    // The extraction answered false or reported errors; a cancel stays a cancel.
    void setFailed() {
        if (result == Running)
            result = Failed;
    }
    const std::vector<std::int64_t> &getMarks() const { return marks; }

  private:
    CPlayListShellInterface &m_shell;
    CPlayListTool::ProgressFactory m_progressFactory;

    std::int64_t totalSize = 0;
    std::int64_t doneSize = 0;
    QWidget *ownerWindow;
    std::unique_ptr<CProgressUI> progressUI;
    std::vector<std::int64_t> marks;
    std::size_t nextMark = 0;
    int result = Running;
};
