// playlistarchive [--data DIR] COMMAND ARGS...
//
// Archives books of the playlist library of the data folder DIR (default:
// the user's data folder) and restores them, as the My List dialog's archive
// and restore commands do, over the library built as the player builds it
// at start-up. After a change the changed my lists and the playlist sets are
// saved as the player saves them at exit. Log lines go to standard error as
// "log LEVEL TEXT".
//
// BOOK is "album:TYPE:TITLE" or "mylist:TYPE:TITLE".
//
//   books [--take]                 TYPE album|mylist TITLE ROWS per book; --take
//                                  first hands the library over as the player
//                                  does, which rebuilds empty list types from
//                                  their restore files
//   archive [--op 0|1|2] [--cancel-at N] ARCHIVE BOOK...
//                                  archives the books in that order; the
//                                  progress answers "cancelled" from its N-th
//                                  question on; prints the outcome's message
//   restore [--method new|overwrite|newtitle] [--only BOOK]... ARCHIVE
//                                  the restore wizard's chain with the given
//                                  method for every chosen book; prints list
//                                  2's entries (STATUS METHOD TYPE album|mylist
//                                  TITLE NEWTITLE) and the first message met
//
// Exit status: 0 done, 1 failed or refused, 2 usage (nothing touched),
// 3 cancelled.
#include "ConsoleApp.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/PlayListTool.h"
#include "playlistops/ProgressUI.h"
#include "playlistops/RestoreObjects.h"

#include "kivarchiver/Archiver.h"
#include "kivcom/com.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <vector>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;
using kiv::playlistops::tagNameOf;
using PlayListTool::RestoreInformation;
using PlayListTool::RestoreInformations;

namespace {

constexpr const char *Name = "playlistarchive";
constexpr const char *Usage =
    "usage: playlistarchive [--data DIR] [--verbose] COMMAND ARGS...\n"
    "  books [--take]\n"
    "  archive [--op 0|1|2] [--cancel-at N] ARCHIVE BOOK...\n"
    "  restore [--method new|overwrite|newtitle] [--only BOOK]... ARCHIVE\n"
    "BOOK is album:TYPE:TITLE or mylist:TYPE:TITLE\n";

using kiv::playlisttools::ConsoleApp;
using kiv::playlisttools::ranWithoutError;
using kiv::playlisttools::Refused;
using kiv::playlisttools::UsageError;

// A silent progress sink that answers "cancelled" from its N-th question on.
class CancellingProgress : public CNullProgressDlg {
  public:
    explicit CancellingProgress(int cancelAt) : m_cancelAt(cancelAt) {}
    bool isCancelled() override { return m_cancelAt > 0 && ++m_asked >= m_cancelAt; }

  private:
    int m_cancelAt;
    int m_asked = 0;
};

// Hands a library to the shell without rebuilding anything: no book reads a
// row count, so no shelf counts as empty.
class KeepingTool : public CPlayListTool {
  public:
    KeepingTool() : CPlayListTool(NoImplementation{}) {}
};

struct BookName {
    bool album = false;
    std::string type;
    std::string title;
};

const std::set<std::string> &listTypes() {
    static const std::set<std::string> types = {"PlayList", "LinkMovie", "RepeatEffect",
                                                "OnAirContents"};
    return types;
}

BookName parseBook(const std::string &text) {
    BookName name;
    std::string rest;
    if (text.starts_with("album:")) {
        name.album = true;
        rest = text.substr(6);
    } else if (text.starts_with("mylist:")) {
        rest = text.substr(7);
    } else {
        throw UsageError{"not a BOOK: " + text};
    }
    const std::size_t colon = rest.find(':');
    if (colon == std::string::npos)
        throw UsageError{"not a BOOK: " + text};
    name.type = rest.substr(0, colon);
    name.title = rest.substr(colon + 1);
    if (!listTypes().contains(name.type) || name.title.empty())
        throw UsageError{"not a BOOK: " + text};
    return name;
}

int number(const std::string &text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception &) {
    }
    throw UsageError{"not a number: " + text};
}

const char *methodName(int method) {
    switch (method) {
    case PlayListTool::rmNoImport:
        return "rmNoImport";
    case PlayListTool::rmImport:
        return "rmImport";
    case PlayListTool::rmOverWrite:
        return "rmOverWrite";
    case PlayListTool::rmRenameToNewElement:
        return "rmRenameToNewElement";
    }
    return "?";
}

// An archive name as given, made absolute; an empty one stays empty.
std::string archivePath(const std::string &name) {
    return name.empty() ? name : std::filesystem::absolute(name).lexically_normal().string();
}

// The command line, read whole before the data folder is opened: a usage
// error touches nothing.
struct Request {
    std::string command;
    bool take = false;
    int operation = 0;
    int cancelAt = 0;
    std::string file;
    // The BOOK arguments as given, with what they name.
    std::vector<std::pair<std::string, BookName>> books;
    int method = PlayListTool::rmImport;
    // The --only BOOK arguments as given, with what they name.
    std::vector<std::pair<std::string, BookName>> only;
};

class RequestParser {
  public:
    explicit RequestParser(std::vector<std::string> args) : m_args(std::move(args)) {}

    Request parse() {
        Request request;
        request.command = m_args.at(0);
        m_args.erase(m_args.begin());
        if (request.command == "books")
            books(request);
        else if (request.command == "archive")
            archive(request);
        else if (request.command == "restore")
            restore(request);
        else
            throw UsageError{"unknown command: " + request.command};
        return request;
    }

  private:
    // Takes "--name value" options off the front of the arguments.
    std::optional<std::string> option(const std::string &name) {
        if (m_args.size() >= 2 && m_args[0] == name) {
            std::string value = m_args[1];
            m_args.erase(m_args.begin(), m_args.begin() + 2);
            return value;
        }
        if (!m_args.empty() && m_args[0] == name)
            throw UsageError{name + " needs a value"};
        return std::nullopt;
    }

    void books(Request &request) {
        if (!m_args.empty() && m_args[0] == "--take") {
            request.take = true;
            m_args.erase(m_args.begin());
        }
        if (!m_args.empty())
            throw UsageError{"books takes no arguments"};
    }

    void archive(Request &request) {
        for (bool more = true; more;) {
            more = false;
            if (auto value = option("--op")) {
                request.operation = number(*value);
                if (request.operation < 0 || request.operation > 2)
                    throw UsageError{"--op takes 0, 1 or 2"};
                more = true;
            }
            if (auto value = option("--cancel-at")) {
                request.cancelAt = number(*value);
                more = true;
            }
        }
        if (m_args.size() < 2)
            throw UsageError{"archive needs ARCHIVE and at least one BOOK"};
        request.file = archivePath(m_args[0]);
        // A book archived twice would stand twice in the archive's list,
        // and op 1 would delete it twice.
        std::set<std::string> given;
        for (std::size_t i = 1; i < m_args.size(); ++i) {
            if (!given.insert(m_args[i]).second)
                throw UsageError{"a BOOK given twice: " + m_args[i]};
            request.books.emplace_back(m_args[i], parseBook(m_args[i]));
        }
    }

    void restore(Request &request) {
        for (bool more = true; more;) {
            more = false;
            if (auto value = option("--method")) {
                if (*value == "new")
                    request.method = PlayListTool::rmImport;
                else if (*value == "overwrite")
                    request.method = PlayListTool::rmOverWrite;
                else if (*value == "newtitle")
                    request.method = PlayListTool::rmRenameToNewElement;
                else
                    throw UsageError{"--method takes new, overwrite or newtitle"};
                more = true;
            }
            if (auto value = option("--only")) {
                request.only.emplace_back(*value, parseBook(*value));
                more = true;
            }
        }
        if (m_args.size() != 1)
            throw UsageError{"restore needs one ARCHIVE"};
        request.file = archivePath(m_args[0]);
    }

    std::vector<std::string> m_args;
};

bool names(const BookName &name, const RestoreInformation &entry) {
    return name.type == entry.strType && name.title == entry.strTitle &&
           name.album == entry.strNameSpace.empty();
}

// Refuses a --only BOOK that the archive's list does not hold, reading the
// list before the library is built. An archive whose list cannot be read is
// left to the restore, which tells why.
void checkOnly(ConsoleApp &app, const Request &request) {
    if (request.only.empty())
        return;
    CPlayListRestoreObjects stages;
    CPlayListRestoreObject *file =
        CPlayListRestoreObjectFactory(app).createArchiveFile(nullptr, request.file);
    stages.push(file);
    CPlayListRestoreObject *list = file->createNext();
    if (!list)
        return;
    stages.push(list);
    RestoreInformations *entries = nullptr;
    list->getRestoreInformations(entries);
    for (const auto &[text, name] : request.only)
        if (!entries ||
            std::none_of(entries->begin(), entries->end(),
                         [&](const RestoreInformation &entry) { return names(name, entry); }))
            throw Refused{"no such book in the archive: " + text};
}

class Commands {
  public:
    Commands(ConsoleApp &app, IPlayListLibrary *library, Request request)
        : m_app(app), m_tool(app), m_library(library), m_request(std::move(request)) {}

    // The exit status; `changed` tells whether the library changed.
    int run(bool &changed) {
        if (m_request.command == "books")
            return books(changed);
        if (m_request.command == "archive")
            return archive(changed);
        return restore(changed);
    }

  private:
    int books(bool &changed) {
        if (m_request.take) {
            m_app.setLibrary(m_library);
            changed = true;
        }
        ComPtr<IPlayListStacks> stacks;
        check(m_library->get_stacks(stacks.put()));
        LONG count = 0;
        check(stacks->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListStack> stack;
            check(stacks->get_item(i, stack.put()));
            const std::string type = tagNameOf(stack.get());
            for (const char *shelfName : {"title", "playlist"}) {
                ComPtr<IPlayListShelf> shelf = m_tool.getShelf(m_library, type, shelfName);
                if (!shelf)
                    continue;
                ComPtr<IPlayListBooks> list;
                check(shelf->get_books(list.put()));
                LONG books = 0;
                if (list)
                    check(list->get_count(&books));
                for (LONG j = 0; j < books; ++j) {
                    ComPtr<IPlayListBook> book;
                    check(list->get_item(j, book.put()));
                    LONG rows = -1;
                    m_tool.getRowCount(book.get(), rows);
                    std::cout << type << '\t'
                              << (std::string_view(shelfName) == "title" ? "album" : "mylist")
                              << '\t' << tagNameOf(book.get()) << '\t' << rows << '\n';
                }
            }
        }
        return 0;
    }

    int archive(bool &changed) {
        const int operation = m_request.operation;
        const int cancelAt = m_request.cancelAt;
        const std::string &file = m_request.file;
        std::vector<ComPtr<IPlayListBook>> held;
        std::vector<PlayListTool::ArchiveInformation> infos;
        for (const auto &[text, name] : m_request.books) {
            ComPtr<IPlayListBook> book =
                m_tool.getBook(m_library, name.type, name.album ? "title" : "playlist", name.title);
            if (!book)
                throw Refused{"no such book: " + text};
            held.push_back(book);
            infos.push_back({name.type, book.get(), name.album ? "" : "playlist"});
        }
        if (cancelAt > 0)
            m_tool.setProgressFactory(
                [cancelAt](int, bool) { return std::make_unique<CancellingProgress>(cancelAt); });
        static constexpr const char *messages[] = {"マイリストのアーカイブに成功しました。",
                                                   "アーカイブ処理を中断しました。",
                                                   "マイリストのアーカイブに失敗しました。"};
        // Deleting may have begun before an error: what went is saved.
        changed = operation != 0;
        int result = 2;
        ranWithoutError(Name, [&] { result = m_tool.archive(operation, file, m_library, infos); });
        // An ARCHIVE that would land on the run's own files: why, first;
        // nothing was deleted.
        if (const std::string why = m_tool.refusal(); !why.empty()) {
            std::cout << why << '\n';
            changed = false;
        }
        std::cout << messages[result >= 0 && result <= 2 ? result : 2] << '\n';
        if (const std::string failure = m_tool.copyFailure(); !failure.empty()) {
            std::cout.flush();
            std::cerr << "cannot copy " << failure << '\n';
        }
        return result == 0 ? 0 : result == 1 ? 3 : 1;
    }

    // "TITLE(n)" with the smallest n from 1 that neither the target shelf
    // nor another entry takes.
    std::string freeTitle(const RestoreInformation &entry, std::set<std::string> &taken) {
        const std::string shelf = entry.strNameSpace.empty() ? "title" : entry.strNameSpace;
        for (int n = 1;; ++n) {
            std::string title = entry.strTitle + "(" + std::to_string(n) + ")";
            if (taken.contains(entry.strType + "\n" + shelf + "\n" + title) ||
                m_tool.getBook(m_library, entry.strType, shelf, title))
                continue;
            taken.insert(entry.strType + "\n" + shelf + "\n" + title);
            return title;
        }
    }

    int restore(bool &changed) {
        const int method = m_request.method;
        const bool rename = method == PlayListTool::rmRenameToNewElement;
        const auto &only = m_request.only;
        const std::string &file = m_request.file;

        CPlayListRestoreObjects stages;
        CPlayListRestoreObjectFactory factory(m_app);
        CPlayListRestoreObject *stage = factory.createArchiveFile(m_library, file);
        stages.push(stage);
        auto next = [&](CPlayListRestoreObject *from) {
            CPlayListRestoreObject *to = from->createNext();
            if (!to) {
                std::string message;
                from->getErrorMessage(message);
                std::cout << message << '\n';
            }
            stages.push(to);
            return to;
        };
        CPlayListRestoreObject *list1 = next(stage);
        if (!list1)
            return 1;
        RestoreInformations *entries = nullptr;
        list1->getRestoreInformations(entries);
        if (!only.empty())
            for (RestoreInformation &entry : *entries)
                if (std::none_of(only.begin(), only.end(),
                                 [&](const auto &chosen) { return names(chosen.second, entry); }))
                    entry.nMethod = PlayListTool::rmNoImport;
        CPlayListRestoreObject *list2 = next(list1);
        if (!list2)
            return 1;
        list2->getRestoreInformations(entries);
        std::set<std::string> taken;
        for (RestoreInformation &entry : *entries) {
            entry.nMethod = method;
            if (rename)
                entry.strNewTitle = freeTitle(entry, taken);
        }
        CPlayListRestoreObject *list3 = list2->createNext();
        for (const RestoreInformation &entry : *entries)
            std::cout << entry.nStatus << '\t' << methodName(entry.nMethod) << '\t' << entry.strType
                      << '\t' << (entry.strNameSpace.empty() ? "album" : "mylist") << '\t'
                      << entry.strTitle << '\t' << entry.strNewTitle << '\n';
        if (!list3) {
            std::string message;
            list2->getErrorMessage(message);
            std::cout << message << '\n';
            return 1;
        }
        stages.push(list3);

        std::string merges, folder, archivePath;
        list3->getMergeInformation(merges);
        list3->getTemporaryFolder(folder);
        list3->getArchivePath(archivePath);
        KIVArchiver::CSimpleArchive archiver;
        CRestorePlayListFilter mergeFilter(true);
        CRestoreExtractionListener listener(folder);
        if (!archiver.extract(archivePath, folder, &mergeFilter, &listener) ||
            archiver.getErrors()->count() > 0) {
            std::cout << "マージファイル展開中にエラーが発生しました。\n";
            return 1;
        }
        list3->getRestoreInformations(entries);
        bool restored = false;
        ranWithoutError(Name,
                        [&] { restored = m_tool.restore(m_library, folder, merges, entries); });
        // A restore that fails or throws has undone its changes of the files:
        // the library as it now is in memory is not saved over them.
        changed = restored;
        std::cout << (restored ? "マイリストの復元に成功しました。"
                               : "マイリストの復元に失敗しました。")
                  << '\n';
        return restored ? 0 : 1;
    }

    ConsoleApp &m_app;
    CPlayListTool m_tool;
    IPlayListLibrary *m_library;
    Request m_request;
};

int run(const std::string &dataArgument, bool verbose, const std::vector<std::string> &args) {
    Request request = RequestParser(args).parse();
    ConsoleApp app(dataArgument, verbose);
    // Archive operations other than 0 delete the archived books.
    const bool writes = request.take || request.command == "restore" ||
                        (request.command == "archive" && request.operation != 0);
    app.openDataFolder(writes ? ConsoleApp::Access::Writes : ConsoleApp::Access::Reads,
                       request.command);
    app.readSettings();
    if (request.command == "restore")
        checkOnly(app, request);
    ComPtr<IPlayListLibrary> library = app.buildLibrary();
    // The library as initLibrary builds it: only "books --take" hands it over
    // as the player does, which may rebuild list types from restore files.
    Commands commands(app, library.get(), std::move(request));
    bool changed = false;
    const int status = commands.run(changed);
    if (changed) {
        KeepingTool keep;
        app.setLibrary(library.get(), keep);
        app.saveLibrarySets();
    }
    app.finishChanges();
    return status;
}

} // namespace

int main(int argc, char **argv) {
    const std::optional<kiv::playlisttools::CommandWords> line =
        kiv::playlisttools::splitDataOption(argc, argv);
    if (!line) {
        std::fputs(Usage, stderr);
        return 2;
    }
    const std::string &data = line->data;
    const std::vector<std::string> &args = line->words;
    const int status =
        kiv::playlisttools::runProgram(Name, Usage, [&] { return run(data, line->verbose, args); });
    std::cout.flush();
    return status;
}
