// Saving a file so that readers see either the old contents or the new, never
// half of them: the bytes go to a temporary file in the same folder, which is
// flushed to disk and then renamed over the target.
#pragma once

#include "kivshell/filecopy.h"

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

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
    // Flushes the temporary file to disk and renames it into place, then
    // flushes the folder (unless the caller does: FolderFlush::Caller). The
    // target keeps its permissions; a new one gets those the process's umask
    // allows. On any failure the temporary file is removed, the target stays
    // as it was, and the answer is false.
    bool commit(FolderFlush flush = FolderFlush::Each);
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

// The file a save to `path` replaces: `path` itself, or, when it is a
// symbolic link, the regular file the link leads to, so that the link stays
// as cp and tar leave it. Empty, with the errno in `error`, for a link that
// leads nowhere (ENOENT), to a folder (EISDIR) or to anything else that is
// not a regular file (EINVAL).
std::string saveTargetOf(const std::string &path, int *error = nullptr);

// ---- the temporary files of saves ----
// Every save of the suite writes beside its target under a name of one of
// these forms, made only here, so that what a save left behind when a kill
// cut it short can be told from anything else:
//   ".kivsave-<pid>-XXXXXX"  an AtomicFile (mkstemp's six letters or digits)
//   ".kivtmp<pid>.<count>"   the XML DOM's save
// where <pid> is the saving process. Earlier builds named an AtomicFile's
// file ".kivsave-XXXXXX", without the process.

// The mkstemp template of an AtomicFile's temporary file in `folder`.
std::string atomicSaveTemplate(std::string folder);
// The path of the DOM save's temporary file number `count` in `folder`.
std::string documentSaveTemporaryPath(std::string folder, unsigned count);
// Whether `name` is of one of the forms above; `process`, when given,
// receives the saving process, 0 for the form without one.
bool isSaveTemporaryName(std::string_view name, pid_t *process = nullptr);

// Removes what interrupted saves left in `folder` and the folders below it:
// regular files named by the forms above whose process no longer runs, so
// that a save in progress, in this process or another, keeps its file.
// Symbolic links are neither followed nor removed, and nothing of any other
// name is touched. Answers the paths removed. A file of the earlier form,
// which names no process, is taken as left over.
std::vector<std::string> removeSaveLeftovers(const std::string &folder);

} // namespace kiv::shell
