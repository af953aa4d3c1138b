// Saving a file so that readers see either the old contents or the new, never
// half of them: the bytes go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the target.
#pragma once

#include <string>
#include <string_view>

namespace kiv::shell {

class AtomicFile {
  public:
    // Nothing is created until open().
    explicit AtomicFile(std::string path);
    // A file that was not committed is discarded.
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Creates the temporary file beside the target. False when the folder
    // takes no new file.
    bool open();
    // The temporary file's descriptor, for writers that want one; -1 when
    // not open.
    int handle() const { return m_fd; }
    bool write(std::string_view bytes);
    // A writer that used handle() and failed says so here, so that commit()
    // refuses.
    void setFailed(int error);
    // Flushes the temporary file to disk and renames it into place. The
    // target keeps its permissions; a new one gets those the process's umask
    // allows. On any failure the temporary file is removed, the target stays
    // as it was, and the answer is false.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void discard();

    // The errno of the first failure, 0 when none.
    int error() const { return m_error; }

  private:
    bool fail(int error);

    std::string m_path;
    std::string m_temporaryPath;
    int m_fd = -1;
    int m_error = 0;
};

// Writes `contents` to `path` through an AtomicFile. On failure `error`, when
// given, receives the errno.
bool saveFileAtomically(const std::string &path, std::string_view contents, int *error = nullptr);

} // namespace kiv::shell
