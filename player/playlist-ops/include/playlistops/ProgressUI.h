// Progress of a long playlist operation: an abstract sink, the silent sink
// used for short work, and the cutting of byte totals into progress marks.
// The playlist tool's createProgressUI chooses the sink; whoever gets one
// deletes it when the work ends.
#pragma once

#include "playlistops/PlayListShellInterface.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CProgressUI {
  public:
    virtual ~CProgressUI() {
        if (m_shell)
            m_shell->endOperation();
    }
    CProgressUI(const CProgressUI &) = delete;
    CProgressUI &operator=(const CProgressUI &) = delete;

    // Whether the user asked to cancel since the last call.
    virtual bool isCancelled() = 0;
    virtual void setText(std::string_view text) = 0;
    virtual void setRange(int lower, int upper) = 0;
    virtual void setStep(int step) = 0;
    // Each answers the position before the call.
    virtual int setPos(int position) = 0;
    virtual int offsetPos(int delta) = 0;
    virtual int stepIt() = 0;

    // The shell counts the operation as running while this sink lives.
    void holdOperation(CPlayListShellInterface &shell) {
        if (m_shell)
            return;
        m_shell = &shell;
        m_shell->beginOperation();
    }

  protected:
    CProgressUI() = default;

  private:
    CPlayListShellInterface *m_shell = nullptr;
};

// Shows nothing and is never cancelled; keeps the numbers as they are given.
class CNullProgressDlg : public CProgressUI {
  public:
    bool isCancelled() override { return false; }
    void setText(std::string_view) override {}
    void setRange(int lower, int upper) override {
        m_lower = lower;
        m_upper = upper;
    }
    void setStep(int step) override { m_step = step; }
    int setPos(int position) override { return exchange(position); }
    int offsetPos(int delta) override { return exchange(m_pos + delta); }
    int stepIt() override { return exchange(m_pos + m_step); }

    int getLower() const { return m_lower; }
    int getUpper() const { return m_upper; }
    int getPos() const { return m_pos; }
    int getStep() const { return m_step; }

  private:
    int exchange(int position) {
        const int previous = m_pos;
        m_pos = position;
        return previous;
    }
    int m_lower = 0;
    int m_upper = 0;
    int m_pos = 0;
    int m_step = 0;
};

namespace PlayListTool {

// Appends the byte counts at which progress advances one step: step,
// 2 x step ... n x step for n = total / step, and when the total is not a
// multiple of the step one more, (n + 1) x step + total mod step, beyond the
// total. A step below 1 appends nothing.
void createProgressMarks(std::vector<std::int64_t> &marks, std::int64_t total, std::int64_t step);

// The percent text of a bar at `value` in [lower, upper]: the whole percent
// modulo 100 except that 100 stays 100, "0%" for an empty range.
std::string percentText(int value, int lower, int upper);

} // namespace PlayListTool
