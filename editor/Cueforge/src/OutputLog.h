// Where the editor's log lines go: the output window once the main window
// has made it; nowhere before that.
#pragma once

#include <string>

namespace cueforge {

class IOutputLog {
  public:
    virtual ~IOutputLog() = default;
    // Adds the text as one line.
    virtual void outputString(const std::string &text) = 0;
    virtual void clearOutput() = 0;
};

namespace Output {

// Null: lines are dropped.
void setLog(IOutputLog *log);
void outputString(const std::string &text);
void clearOutput();

} // namespace Output
} // namespace cueforge
