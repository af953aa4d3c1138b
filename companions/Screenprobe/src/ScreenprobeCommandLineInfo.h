// The display check's command line: p (use the primary display) and
// c <number> (the capture device to check). Other switches and plain
// parameters are ignored.
#pragma once

#include <string>
#include <vector>

class CScreenprobeCommandLineInfo {
  public:
    void parse(const std::vector<std::string> &arguments);

    // -1 when not given; a value that is not a number reads as 0.
    int m_captureIndex = -1;
    bool m_usePrimaryDisplay = false;

  private:
    bool m_pendingCapture = false;
};
