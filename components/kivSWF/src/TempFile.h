// Saves never write over a file in place: the new content goes to a
// temporary file beside the target, which is renamed over it only when the
// content is complete, and removed on every other path.
#pragma once

#include <string>

namespace kivSWF {

class TempFile {
  public:
    TempFile() = default;
    ~TempFile();
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;

    // Creates an empty "<folder of target>/<prefix>XXXXXX" with the mode the
    // target has (or a new file would get). False with errno set on failure.
    bool create(const std::string &target, const char *prefix);
    const std::string &path() const { return m_path; }
    // Moves the complete file onto its target, flushed to disk first. False
    // with errno set on failure; the temporary file is removed either way.
    bool commit();

  private:
    std::string m_target;
    std::string m_path;
};

} // namespace kivSWF
