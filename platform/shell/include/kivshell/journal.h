// Changes of many files in the data folder that a kill leaves whole or
// undone, never half made.
//
// A command that changes several book files, playlist sets and resource
// files opens a ChangeJournal first. The journal ("<data>/.kivjournal") is on
// disk before the first file is set aside; from its opening the file layer records in it
// each file it names anew, and each file it replaces or deletes is moved
// aside into "<data>/.kivaside" instead (a replaced file keeps its old bytes
// there by a second link), with its record on disk before the move. commit()
// flushes everything the command made, marks the journal done on disk, and
// only then deletes what was set aside. A journal left by a killed run is
// found at the next set-up of the library (recoverChanges): without its mark
// it is undone (what it made goes, what it set aside comes back), with the
// mark its deletions are finished.
//
// A command that runs inside another's journal (a restore inside the
// archive program's) joins it: its commit leaves the decision to the
// outermost, and its failure undoes only what it recorded itself.
//
// Records: one line each, fields separated by tabs, "\", tab and line end in
// paths written as "\\", "\t" and "\n":
//   kivjournal 1 <pid> <command>
//   made <path>
//   aside <aside path> <path>
//   commit
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv::shell {

inline constexpr const char *JournalFileName = ".kivjournal";
inline constexpr const char *AsideFolderName = ".kivaside";

class ChangeJournal {
  public:
    // Opens the journal of `dataFolder` for `command` (the name of the
    // staged crash points "<command>.<moment>"), or joins the one this
    // process has open. A journal that cannot be written leaves the change
    // without one, as before: opened() says so.
    ChangeJournal(const std::string &dataFolder, const std::string &command);
    // Undoes, when not committed, what was recorded since this one opened.
    ~ChangeJournal();
    ChangeJournal(const ChangeJournal &) = delete;
    ChangeJournal &operator=(const ChangeJournal &) = delete;

    bool opened() const { return m_opened; }
    // How many changes the open journal holds so far (0 without one), for
    // commit's `since`.
    std::size_t recorded();
    // The change is done: the outermost journal flushes what it made, marks
    // itself done and deletes what was set aside. False when what was made
    // could not be flushed: the change is then undone at destruction.
    // `flushed` are folders the caller flushed once the first `since`
    // changes were made whole: those are not flushed again unless a change
    // after them is in them.
    bool commit(const std::set<std::string> &flushed = {}, std::size_t since = 0);
    // Undoes at once what was recorded since this one opened.
    void rollBack();

  private:
    bool m_opened = false;
    bool m_outermost = false;
    bool m_done = false;
    std::size_t m_first = 0;
};

// Tells the open journal, if any, that `path` (a folder or a file) was
// made where nothing was.
void recordMade(const std::string &path);

// At the set-up of the library: finishes or undoes the journal a killed run
// left in `dataFolder`. Only under the folder's writer lock (taken here for
// the time of it when this process does not hold it; a folder whose lock
// another process holds is left alone) and never while this process has a
// journal open. What was done, one line each, for the log.
std::vector<std::string> recoverChanges(const std::string &dataFolder);

} // namespace kiv::shell
