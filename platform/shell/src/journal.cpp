#include "kivshell/journal.h"

#include "kivshell/crashpoint.h"
#include "kivshell/durable.h"
#include "kivshell/filecopy.h"
#include "kivshell/path.h"
#include "kivshell/writerlock.h"

#include "kivcom/flushes.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;

namespace kiv::shell {

namespace {

std::string escaped(const std::string &path) {
    std::string text;
    for (char c : path) {
        if (c == '\\')
            text += "\\\\";
        else if (c == '\t')
            text += "\\t";
        else if (c == '\n')
            text += "\\n";
        else
            text += c;
    }
    return text;
}

std::string unescaped(std::string_view text) {
    std::string path;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            path += text[i];
            continue;
        }
        const char next = text[++i];
        path += next == 't' ? '\t' : next == 'n' ? '\n' : next;
    }
    return path;
}

std::vector<std::string_view> fieldsOf(std::string_view line) {
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

std::string absoluteOf(const std::string &path) {
    std::error_code ignored;
    return fs::absolute(path, ignored).lexically_normal().string();
}

bool writeAll(int fd, const std::string &bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

// The name a file set aside takes: its number in the change, then its path
// below the data folder with "%" and "/" written as "%25" and "%2F", so that
// the name alone tells where it goes back to. Empty when that is too long
// for a name.
std::string describingName(std::size_t number, const std::string &relative) {
    std::string name = std::to_string(number) + "-";
    for (char c : relative)
        name += c == '%' ? std::string("%25") : c == '/' ? std::string("%2F") : std::string(1, c);
    return name.size() <= 255 ? name : std::string();
}

// The number and the path below the data folder a describing name tells.
std::optional<std::pair<unsigned long, std::string>> describedBy(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash > 9)
        return std::nullopt;
    unsigned long number = 0;
    for (char c : name.substr(0, dash)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + unsigned(c - '0');
    }
    std::string relative;
    for (std::size_t i = dash + 1; i < name.size(); ++i) {
        if (name.substr(i, 3) == "%2F") {
            relative += '/';
            i += 2;
        } else if (name.substr(i, 3) == "%25") {
            relative += '%';
            i += 2;
        } else {
            relative += name[i];
        }
    }
    if (relative.empty())
        return std::nullopt;
    return std::make_pair(number, relative);
}

struct Change {
    bool made = false;
    std::string path;
    std::string aside; // empty for one made
    off_t end = 0;     // the journal's size once it was recorded
};

// What a change undoes: what it made goes, latest first, and what it set
// aside comes back. A file set aside whose record is there but that never
// moved is where it was.
void undo(const std::vector<Change> &changes, std::size_t from, std::set<std::string> &folders) {
    for (std::size_t i = changes.size(); i-- > from;) {
        const Change &change = changes[i];
        folders.insert(folderForFiles(change.path));
        struct stat info {};
        if (change.made) {
            if (::lstat(change.path.c_str(), &info) != 0)
                continue;
            std::error_code ignored;
            if (S_ISDIR(info.st_mode))
                fs::remove_all(change.path, ignored);
            else
                ::unlink(change.path.c_str());
            kiv::com::fileStep("undo made", change.path);
            continue;
        }
        if (::lstat(change.aside.c_str(), &info) != 0)
            continue;
        // A file kept by a second link that was never replaced is the same
        // file under both names: the rename then leaves both.
        ::rename(change.aside.c_str(), change.path.c_str());
        ::unlink(change.aside.c_str());
        kiv::com::fileStep("undo aside", change.path);
    }
}

void syncAll(const std::set<std::string> &folders) {
    for (const std::string &folder : folders)
        if (syncFolder(folder))
            kiv::com::fileStep("fsync folder", folder);
}

std::string journalPath(const std::string &folder) {
    return combine(folder, JournalFileName);
}

std::string asideFolderOf(const std::string &folder) {
    return combine(folder, AsideFolderName);
}

// Ends a journal: its file goes, and the aside folder when it is empty.
// Their removal is flushed unless the journal is marked done: such a journal
// found again after a power cut only has its deletions finished once more.
void removeJournal(const std::string &folder, bool flush = true) {
    ::unlink(journalPath(folder).c_str());
    ::rmdir(asideFolderOf(folder).c_str());
    if (flush)
        syncFolder(folder);
}

class Journal final : public kiv::com::ChangeRecorder {
  public:
    Journal(std::string folder, std::string command)
        : m_folder(std::move(folder)), m_command(std::move(command)),
          m_aside(asideFolderOf(m_folder)) {}
    ~Journal() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool open() {
        m_fd = ::open(journalPath(m_folder).c_str(),
                      O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (m_fd < 0)
            return false;
        const std::string header =
            "kivjournal\t1\t" + std::to_string(::getpid()) + "\t" + escaped(m_command) + "\n";
        if (!writeAll(m_fd, header)) {
            ::close(std::exchange(m_fd, -1));
            ::unlink(journalPath(m_folder).c_str());
            return false;
        }
        m_start = off_t(header.size());
        crash("begun");
        return true;
    }

    void made(const std::string &path) override {
        std::lock_guard guard(m_lock);
        const std::string whole = absoluteOf(path);
        if (!ours(whole) || !m_covered.insert(whole).second)
            return;
        record({true, whole, {}}, false);
        crash("made");
    }

    void keep(const std::string &path) override {
        std::lock_guard guard(m_lock);
        const std::string whole = absoluteOf(path);
        if (!ours(whole) || m_covered.count(whole))
            return;
        bool described = false;
        const std::string aside = asideName(whole, described);
        if (aside.empty() || !record({false, whole, aside}, !described))
            return;
        m_covered.insert(whole);
        if (::link(whole.c_str(), aside.c_str()) == 0)
            kiv::com::fileStep("keep", whole);
        crash("kept");
    }

    bool setAside(const std::string &path) override {
        std::lock_guard guard(m_lock);
        const std::string whole = absoluteOf(path);
        if (!ours(whole)) {
            errno = EXDEV;
            return false;
        }
        // What this change made or set aside already has its way back: the
        // file there now is the change's own, and nothing older is lost
        // with it, flushed or not.
        if (m_covered.count(whole)) {
            if (::unlink(whole.c_str()) != 0)
                return false;
            kiv::com::fileStep("unlink (own)", whole);
            return true;
        }
        bool described = false;
        const std::string aside = asideName(whole, described);
        if (aside.empty() || !record({false, whole, aside}, !described))
            return false;
        if (::rename(whole.c_str(), aside.c_str()) != 0)
            return false;
        m_covered.insert(whole);
        kiv::com::fileStep("aside", whole);
        crash("aside");
        return true;
    }

    std::size_t mark() override {
        std::lock_guard guard(m_lock);
        return m_changes.size();
    }

    void undoTo(std::size_t mark) override {
        std::lock_guard guard(m_lock);
        if (mark >= m_changes.size())
            return;
        std::set<std::string> folders{m_aside};
        undo(m_changes, mark, folders);
        syncAll(folders);
        for (std::size_t i = mark; i < m_changes.size(); ++i)
            m_covered.erase(m_changes[i].path);
        m_changes.resize(mark);
        // The records of what is undone go: a kill now finds the change as
        // it was at the mark.
        if (::ftruncate(m_fd, mark ? m_changes.back().end : m_start) == 0)
            ::fdatasync(m_fd);
    }

    bool commit(const std::set<std::string> &flushedBefore, std::size_t since) {
        std::lock_guard guard(m_lock);
        // The folders the batch has just flushed have not changed since.
        std::set<std::string> flushed;
        if (!flushDeferred(&flushed))
            return false;
        std::set<std::string> folders{m_aside};
        std::set<std::string> changedSince;
        for (std::size_t i = 0; i < m_changes.size(); ++i) {
            const Change &change = m_changes[i];
            // The files were flushed as they were saved or by the batch; the
            // names in their folders, and in the folders made, are now.
            std::set<std::string> &into = i < since ? folders : changedSince;
            into.insert(folderForFiles(change.path));
            if (change.made)
                into.insert(change.path);
        }
        folders.insert(changedSince.begin(), changedSince.end());
        std::set<std::string> flushedWhole;
        for (const std::string &folder : flushed)
            flushedWhole.insert(absoluteOf(folder));
        // A folder the caller flushed after the first `since` changes holds
        // their names on disk already, unless a later change is in it.
        for (const std::string &folder : flushedBefore)
            if (const std::string whole = absoluteOf(folder); !changedSince.count(whole))
                flushedWhole.insert(whole);
        for (const std::string &folder : folders) {
            if (flushedWhole.count(folder))
                continue;
            struct stat info {};
            if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
                continue;
            if (!syncFolder(folder))
                return false;
            kiv::com::fileStep("fsync folder", folder);
        }
        if (!writeAll(m_fd, "commit\n") || ::fdatasync(m_fd) != 0)
            return false;
        kiv::com::fileStep("commit", journalPath(m_folder));
        crash("committed");
        for (const Change &change : m_changes) {
            if (change.made || ::unlink(change.aside.c_str()) != 0)
                continue;
            kiv::com::fileStep("unlink", change.path);
            crash("deleting");
        }
        close(false);
        return true;
    }

    void abandon() {
        std::lock_guard guard(m_lock);
        std::set<std::string> folders{m_aside};
        undo(m_changes, 0, folders);
        syncAll(folders);
        close();
    }

  private:
    void crash(const char *moment) { crashPoint((m_command + "." + moment).c_str()); }

    void close(bool flush = true) {
        ::close(std::exchange(m_fd, -1));
        removeJournal(m_folder, flush);
    }

    // Only files of the data folder have their changes recorded: the aside
    // folder is there, on the same file system as the rest.
    bool ours(const std::string &whole) const {
        return whole.starts_with(m_folder + "/") && !whole.starts_with(m_aside + "/") &&
               whole != journalPath(m_folder);
    }

    // Where `whole` is set aside. A name that tells where the file goes back
    // to (`described`) needs no record on disk before the move: a run killed
    // before its records reach the disk is undone by the names.
    //
    // The journal and the aside folder are on disk before the first file is
    // set aside, flushed together. A change that only names new files needs
    // neither before its mark: a journal lost to a power cut leaves those
    // files beside the old ones, which its records, flushed with the mark,
    // would not have prevented either.
    std::string asideName(const std::string &whole, bool &described) {
        if (!m_asideMade) {
            if (::mkdir(m_aside.c_str(), 0700) != 0 && errno != EEXIST)
                return {};
            if (::fsync(m_fd) != 0 || !syncFolder(m_folder))
                return {};
            kiv::com::fileStep("journal", journalPath(m_folder));
            m_asideMade = true;
        }
        const std::size_t number = m_changes.size() + 1;
        std::string name = describingName(number, whole.substr(m_folder.size() + 1));
        described = !name.empty();
        if (!described)
            name = std::to_string(number) + ".long";
        return m_aside + "/" + name;
    }

    // The record of a change; `sync` has it on disk before the change is made.
    bool record(Change change, bool sync) {
        const std::string line =
            change.made ? "made\t" + escaped(change.path) + "\n"
                        : "aside\t" + escaped(change.aside) + "\t" + escaped(change.path) + "\n";
        if (!writeAll(m_fd, line) || (sync && ::fdatasync(m_fd) != 0))
            return false;
        change.end = (m_changes.empty() ? m_start : m_changes.back().end) + off_t(line.size());
        m_changes.push_back(std::move(change));
        return true;
    }

    std::mutex m_lock;
    std::string m_folder;
    std::string m_command;
    std::string m_aside;
    int m_fd = -1;
    off_t m_start = 0;
    bool m_asideMade = false;
    std::vector<Change> m_changes;
    std::set<std::string> m_covered;
};

// The one journal of this process, owned by the outermost ChangeJournal.
std::unique_ptr<Journal> &openJournal() {
    static std::unique_ptr<Journal> journal;
    return journal;
}

// Finishes or undoes the journal in `folder`; the caller holds the lock.
std::vector<std::string> recoverLocked(const std::string &folder) {
    std::vector<std::string> told;
    const std::string path = journalPath(folder);
    std::string text;
    if (FILE *file = std::fopen(path.c_str(), "rb")) {
        char buffer[8192];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    } else {
        ::rmdir(asideFolderOf(folder).c_str());
        return told;
    }
    const std::string aside = asideFolderOf(folder);
    std::vector<Change> changes;
    bool committed = false;
    std::string who;
    // Only whole lines count: a kill may cut the last one short.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::vector<std::string_view> fields =
            fieldsOf(std::string_view(text).substr(start, end - start));
        if (start == 0) {
            if (fields.size() != 4 || fields[0] != "kivjournal" || fields[1] != "1")
                break;
            who = "the " + unescaped(fields[3]) + " of process " + std::string(fields[2]);
        } else if (fields.size() == 1 && fields[0] == "commit") {
            committed = true;
        } else if (fields.size() == 2 && fields[0] == "made") {
            changes.push_back({true, unescaped(fields[1]), {}});
        } else if (fields.size() == 3 && fields[0] == "aside") {
            changes.push_back({false, unescaped(fields[2]), unescaped(fields[1])});
        }
    }
    // A file set aside under a name that tells its place may have moved
    // before its record reached the disk: the latest changes, in their order.
    std::set<std::string> recorded;
    for (const Change &change : changes)
        recorded.insert(change.aside);
    std::map<unsigned long, Change> unrecorded;
    std::error_code ignored;
    for (const auto &entry : fs::directory_iterator(aside, ignored)) {
        const std::string path = entry.path().string();
        if (recorded.count(path))
            continue;
        if (const auto described = describedBy(entry.path().filename().string()))
            unrecorded[described->first] = {false, folder + "/" + described->second, path};
    }
    for (auto &[number, change] : unrecorded)
        changes.push_back(std::move(change));
    // A record that names anything outside the data folder is not followed.
    std::erase_if(changes, [&](const Change &change) {
        return change.path != absoluteOf(change.path) || !change.path.starts_with(folder + "/") ||
               change.path.starts_with(aside + "/") ||
               (!change.made && (change.aside != absoluteOf(change.aside) ||
                                 !change.aside.starts_with(aside + "/")));
    });
    std::set<std::string> folders{aside};
    if (committed) {
        for (const Change &change : changes)
            if (!change.made)
                ::unlink(change.aside.c_str());
        told.push_back("finished " + who + ", which a kill cut short after it was done");
    } else {
        undo(changes, 0, folders);
        if (!who.empty())
            told.push_back("undid " + who + ", which a kill cut short: " +
                           std::to_string(changes.size()) + " changes");
    }
    syncAll(folders);
    removeJournal(folder);
    return told;
}

} // namespace

ChangeJournal::ChangeJournal(const std::string &dataFolder, const std::string &command) {
    if (kiv::com::ChangeRecorder *open = kiv::com::changeRecorder()) {
        m_opened = true;
        m_first = open->mark();
        return;
    }
    const std::string folder = absoluteOf(dataFolder);
    // A journal left behind is dealt with before this one starts.
    struct stat info {};
    if (::lstat(journalPath(folder).c_str(), &info) == 0)
        recoverLocked(folder);
    auto journal = std::make_unique<Journal>(folder, command);
    if (!journal->open())
        return;
    openJournal() = std::move(journal);
    kiv::com::setChangeRecorder(openJournal().get());
    m_opened = m_outermost = true;
}

ChangeJournal::~ChangeJournal() {
    if (!m_done)
        rollBack();
}

std::size_t ChangeJournal::recorded() {
    kiv::com::ChangeRecorder *open = kiv::com::changeRecorder();
    return m_opened && open ? open->mark() : 0;
}

bool ChangeJournal::commit(const std::set<std::string> &flushed, std::size_t since) {
    if (!m_opened || m_done)
        return m_done || !m_opened;
    if (!m_outermost) {
        m_done = true;
        return true;
    }
    if (!openJournal()->commit(flushed, since))
        return false;
    kiv::com::setChangeRecorder(nullptr);
    openJournal().reset();
    m_done = true;
    return true;
}

void ChangeJournal::rollBack() {
    if (!m_opened || m_done)
        return;
    m_done = true;
    if (!m_outermost) {
        if (kiv::com::ChangeRecorder *open = kiv::com::changeRecorder())
            open->undoTo(m_first);
        return;
    }
    openJournal()->abandon();
    kiv::com::setChangeRecorder(nullptr);
    openJournal().reset();
}

void recordMade(const std::string &path) {
    if (kiv::com::ChangeRecorder *open = kiv::com::changeRecorder())
        open->made(path);
}

std::vector<std::string> recoverChanges(const std::string &dataFolder) {
    if (kiv::com::changeRecorder())
        return {};
    const std::string folder = absoluteOf(dataFolder);
    struct stat info {};
    if (::lstat(journalPath(folder).c_str(), &info) != 0)
        return {};
    WriterLock lock(folder);
    if (lock.take() != WriterLock::State::Taken)
        return {};
    return recoverLocked(folder);
}

} // namespace kiv::shell
