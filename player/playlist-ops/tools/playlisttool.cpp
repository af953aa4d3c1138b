// playlisttool [--data DIR] COMMAND ARGS...
//
// Runs one playlist tool command over the playlist library of the data
// folder DIR (default: the user's data folder, which must exist), built as
// the player builds it at start-up with this program's application folder.
// After an edit that went through, the changed my lists and the playlist
// sets are saved as the player saves them when the My List dialog hands the
// library back. Resource files are never swept. Log lines go to standard
// error as "log LEVEL TEXT".
//
// BOOK is "mylist:TITLE" or "album:TITLE"; TITLE alone names a my list of
// TYPE. Output is tab-separated:
//
//   list TYPE [SHELF]              INDEX TAG ROWS per book ("playlist" shelf by default)
//   rows TYPE BOOK                 INDEX TAG per row
//   columns TYPE                   FIELD LABEL WIDTH per column
//   field-indexes TYPE             the resource field positions on one line
//   updater TYPE                   "impl W H", "null" or "none"
//   progress-marks TOTAL STEP      the marks on one line
//   move-book TYPE FROM TO         "moved to N", then the my lists
//   add-mylist TYPE TITLE          the my lists
//   rename-mylist TYPE OLD NEW     the my lists
//   remove-mylist TYPE TITLE       the my lists
//   remove-album TYPE TITLE        the albums
//   insert-rows TYPE TITLE REF BOOK INDEX...
//                                  "range FIRST END", then the rows of TITLE
//   remove-rows TYPE TITLE INDEX...
//                                  "removed I J ...", then the rows of TITLE
//   up-row|down-row TYPE TITLE INDEX
//                                  the rows of TITLE
//   remove-folder PATH             deletes a temporary "Qel" folder tree
//
// Exit status: 0 done, 1 refused or failed (one line on standard error),
// 2 usage.
#include "playlistops/PlayListTool.h"
#include "ConsoleApp.h"
#include "playlistops/InnerResourceUpdater.h"
#include "playlistops/LibraryNodes.h"
#include "playlistops/ParameterFieldIndexesFactory.h"
#include "playlistops/ProgressUI.h"

#include "kivcom/com.h"

#include <charconv>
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

namespace {

// main prints this text both when the command line cannot be split into words and below the
// message of a UsageError, so a new command has to be listed here as well as in Commands::run.
constexpr const char *Usage =
    "usage: playlisttool [--data DIR] [--verbose] COMMAND ARGS...\n"
    "  list TYPE [SHELF] | rows TYPE BOOK | columns TYPE | field-indexes TYPE | updater TYPE\n"
    "  progress-marks TOTAL STEP | move-book TYPE FROM TO | add-mylist TYPE TITLE\n"
    "  rename-mylist TYPE OLD NEW | remove-mylist TYPE TITLE | remove-album TYPE TITLE\n"
    "  insert-rows TYPE TITLE REF BOOK INDEX... | remove-rows TYPE TITLE INDEX...\n"
    "  up-row TYPE TITLE INDEX | down-row TYPE TITLE INDEX | remove-folder PATH\n"
    "BOOK is mylist:TITLE or album:TITLE\n";

using kiv::playlisttools::Refused;
using kiv::playlisttools::UsageError;
using ToolApp = kiv::playlisttools::ConsoleApp;

// Accepts a text only if all of it is one decimal number that fits T. "12" gives 12 and "-3" gives
// -3 for a signed T, while an empty text, "+3", " 3", "12x" and a value too large for T all end in
// UsageError, hence exit status 2.
template <class T> T number(const std::string &text) {
    T value{};
    const char *end = text.data() + text.size();
    auto [last, error] = std::from_chars(text.data(), end, value);
    // from_chars stops quietly at the first character it cannot use, so the end position is
    // compared too; without that, "12x" would pass as 12.
    if (error != std::errc() || last != end)
        throw UsageError{"not a number: " + text};
    return value;
}

// Runs a single command and lives no longer than that run. It keeps a reference to the words and a
// plain pointer to the library, so the caller must hold both for as long as this object exists. A
// handler checks its word count first, throws Refused when the tool declines, prints its result,
// and returns whether the library has to be saved.
class Commands {
  public:
    Commands(ToolApp &app, IPlayListLibrary *library, const std::vector<std::string> &args)
        : m_app(app), m_tool(app), m_library(library), m_args(args) {}

    // True when the command changed the library.
    bool run() {
        // Word 0 is the command itself, so the handlers find their own arguments from m_args[1]
        // on.
        const std::string &command = m_args.at(0);
        if (command == "list")
            return list();
        if (command == "rows")
            return rows();
        if (command == "columns")
            return columns();
        if (command == "field-indexes")
            return fieldIndexes();
        if (command == "updater")
            return updater();
        if (command == "progress-marks")
            return progressMarks();
        if (command == "move-book")
            return moveBook();
        if (command == "add-mylist")
            return addMyList();
        if (command == "rename-mylist")
            return renameMyList();
        if (command == "remove-mylist")
            return removeMyList();
        if (command == "remove-album")
            return removeAlbum();
        if (command == "insert-rows")
            return insertRows();
        if (command == "remove-rows")
            return removeRows();
        // Both directions share one handler; the comparison passes true for up-row and false for
        // down-row.
        if (command == "up-row" || command == "down-row")
            return moveRow(command == "up-row");
        if (command == "remove-folder")
            return removeFolder();
        throw UsageError{"unknown command " + command};
    }

  private:
    // Checks the number of words after the command. For "move-book TYPE 0 2" m_args holds 4 words,
    // so 3 are counted. The handlers call it before they index m_args, which is what keeps those
    // accesses in range. SIZE_MAX as `most` means no upper limit.
    void arguments(std::size_t least, std::size_t most) const {
        if (m_args.size() - 1 < least || m_args.size() - 1 > most)
            throw UsageError{m_args[0] + " takes " + std::to_string(least) +
                             (least == most ? "" : " or more") + " arguments"};
    }

    // Turns a null result into Refused, so callers can use the returned shelf without a test of
    // their own. A mistyped type or shelf name therefore ends with exit status 1, not 2.
    ComPtr<IPlayListShelf> shelf(const std::string &type, const std::string &name) {
        ComPtr<IPlayListShelf> found = m_tool.getShelf(m_library, type, name);
        if (!found)
            throw Refused{"no shelf " + name + " in " + type};
        return found;
    }

    // The same contract as shelf(): the result is never null. The title is looked up on one shelf
    // only, so a my list and an album with equal titles do not get mixed up.
    ComPtr<IPlayListBook> book(const std::string &type, const std::string &shelfName,
                               const std::string &title) {
        ComPtr<IPlayListBook> found = m_tool.getBook(m_library, type, shelfName, title);
        if (!found)
            throw Refused{"no book " + title + " in " + type + " " + shelfName};
        return found;
    }

    // "mylist:TITLE" or "album:TITLE".
    ComPtr<IPlayListBook> namedBook(const std::string &type, const std::string &name) {
        // The prefix picks the shelf, "playlist" or "title", and is cut off by its length, 7 or 6
        // characters. Only the front is examined, so a title may hold a colon itself: "mylist:a:b"
        // looks for "a:b".
        if (name.starts_with("mylist:"))
            return book(type, "playlist", name.substr(7));
        if (name.starts_with("album:"))
            return book(type, "title", name.substr(6));
        throw UsageError{"a book is mylist:TITLE or album:TITLE, not " + name};
    }

    void printList(const std::string &type, const std::string &shelfName) {
        ComPtr<IPlayListShelf> found = shelf(type, shelfName);
        ComPtr<IPlayListBooks> books;
        check(found->get_books(books.put()));
        // Stays 0 when the shelf hands out no collection, so such a shelf prints nothing and is
        // not treated as an error.
        LONG count = 0;
        if (books)
            check(books->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListBook> each;
            check(books->get_item(i, each.put()));
            // Declared inside the loop, so the count of one book cannot carry over to the next
            // line.
            LONG rows = 0;
            m_tool.getRowCount(each.get(), rows);
            std::cout << i << '\t' << tagNameOf(each.get()) << '\t' << rows << '\n';
        }
    }

    // Prints from the chapter that the tool finds for the column set's parameter chapter. The edit
    // commands call it after their change, so the output shows the book's rows as they are now.
    void printRows(IPlayListBook *target) {
        ComPtr<IPlayListChapter> chapter =
            m_tool.getChapter(m_library, target, CPlayListTool::ParameterChapter);
        // A book without this chapter prints no lines, and the command still succeeds.
        if (!chapter)
            return;
        ComPtr<IPlayListRows> rows;
        check(chapter->get_rows(rows.put()));
        LONG count = 0;
        if (rows)
            check(rows->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListRow> row;
            check(rows->get_item(i, row.put()));
            // An empty slot still gets its line, with an empty tag, so that the printed indexes
            // stay the positions that insert-rows, remove-rows, up-row and down-row expect.
            std::cout << i << '\t' << (row ? tagNameOf(row.get()) : std::string()) << '\n';
        }
    }

    // Never returns null: an unknown list type is refused here, before an edit is handed to the
    // tool.
    ComPtr<_VJPLCreationParameter> parameter(const std::string &type) {
        ComPtr<_VJPLCreationParameter> found = m_app.getCreationParameter(type);
        if (!found)
            throw Refused{"no list type " + type};
        return found;
    }

    bool list() {
        arguments(1, 2);
        printList(m_args[1], m_args.size() > 2 ? m_args[2] : "playlist");
        return false;
    }

    bool rows() {
        arguments(2, 2);
        printRows(namedBook(m_args[1], m_args[2]).get());
        return false;
    }

    bool columns() {
        arguments(1, 1);
        const CPlayListParameters *set = m_tool.getParameters(m_args[1]);
        if (!set)
            throw Refused{"no column set for " + m_args[1]};
        for (const CPlayListParameter &column : *set)
            std::cout << column.getFieldName() << '\t' << column.getLabel() << '\t'
                      << column.getWidth() << '\n';
        return false;
    }

    bool fieldIndexes() {
        arguments(1, 1);
        CParameterFieldIndexesFactory factory(m_app);
        const std::vector<int> *indexes = factory.getFieldIndexes(m_args[1]);
        if (!indexes)
            throw Refused{"no field indexes for " + m_args[1]};
        std::string line;
        // The blank goes in front of every number but the first, so the line has none at either
        // end; an empty set prints an empty line.
        for (int index : *indexes)
            line += (line.empty() ? "" : " ") + std::to_string(index);
        std::cout << line << '\n';
        return false;
    }

    bool updater() {
        arguments(1, 1);
        CPlayListInnerResourceUpdaterFactory factory(m_app);
        std::unique_ptr<CPlayListInnerResourceUpdater> made = factory.create(m_args[1]);
        int width = 0, height = 0;
        // Three outcomes are told apart: no updater was made ("none"), one was made that gives
        // both sizes ("impl", with size 0 as the width and size 1 as the height), and one was made
        // that fails to give either of them ("null").
        if (!made)
            std::cout << "none\n";
        else if (made->getThumbnailSize(0, width) && made->getThumbnailSize(1, height))
            std::cout << "impl " << width << ' ' << height << '\n';
        else
            std::cout << "null\n";
        return false;
    }

    bool progressMarks() {
        arguments(2, 2);
        const auto total = number<std::int64_t>(m_args[1]);
        const auto step = number<std::int64_t>(m_args[2]);
        // Checked before the marks are computed, so createProgressMarks only ever sees a step of
        // at least 1. A total of 0 is allowed.
        if (total < 0 || step < 1)
            throw UsageError{"TOTAL must not be negative and STEP must be above 0"};
        std::vector<std::int64_t> marks;
        PlayListTool::createProgressMarks(marks, total, step);
        std::string line;
        for (std::int64_t mark : marks)
            line += (line.empty() ? "" : " ") + std::to_string(mark);
        std::cout << line << '\n';
        return false;
    }

    bool moveBook() {
        arguments(3, 3);
        const std::string &type = m_args[1];
        // Filled in by the tool with the book's new position, which is printed instead of the TO
        // argument because the two need not be equal.
        LONG moved = -1;
        if (!m_tool.moveBook(shelf(type, "playlist").get(), number<LONG>(m_args[2]),
                             number<LONG>(m_args[3]), moved))
            throw Refused{"the book was not moved"};
        std::cout << "moved to " << moved << '\n';
        printList(type, "playlist");
        return true;
    }

    bool addMyList() {
        arguments(2, 2);
        const std::string &type = m_args[1];
        if (!m_tool.addBookForPlayList(m_library, shelf(type, "playlist").get(), m_args[2],
                                       parameter(type).get()))
            throw Refused{"the my list " + m_args[2] + " was not added"};
        printList(type, "playlist");
        return true;
    }

    bool renameMyList() {
        arguments(3, 3);
        const std::string &type = m_args[1];
        // The old title is looked up while the arguments are built. A my list that does not exist
        // is thus reported as "no book ...", and the message below is left for a rename that the
        // tool itself declines.
        if (!m_tool.renameBookForPlayList(m_library, shelf(type, "playlist").get(),
                                          book(type, "playlist", m_args[2]).get(), m_args[3],
                                          parameter(type).get()))
            throw Refused{"the my list " + m_args[2] + " was not renamed"};
        printList(type, "playlist");
        return true;
    }

    bool removeMyList() {
        arguments(2, 2);
        const std::string &type = m_args[1];
        // Unlike adding and renaming, removal also needs the file resource of the type.
        if (!m_tool.removeBookForPlayList(m_library, shelf(type, "playlist").get(),
                                          book(type, "playlist", m_args[2]).get(),
                                          m_app.getFileResource(type).get(), parameter(type).get()))
            throw Refused{"the my list " + m_args[2] + " was not removed"};
        printList(type, "playlist");
        return true;
    }

    bool removeAlbum() {
        arguments(2, 2);
        const std::string &type = m_args[1];
        // Albums are looked up on the "title" shelf, and the tool is given no shelf here, unlike
        // for a my list.
        if (!m_tool.removeBookForAlbum(m_library, book(type, "title", m_args[2]).get(),
                                       m_app.getFileResource(type).get(), parameter(type).get()))
            throw Refused{"the album " + m_args[2] + " was not removed"};
        printList(type, "title");
        return true;
    }

    // Reads the words from position `from` to the end as row indexes. Order and duplicates are
    // kept as typed, and one bad word throws before any row is touched.
    std::vector<int> indexes(std::size_t from) const {
        std::vector<int> result;
        for (std::size_t i = from; i < m_args.size(); ++i)
            result.push_back(number<int>(m_args[i]));
        return result;
    }

    bool insertRows() {
        arguments(5, SIZE_MAX);
        const std::string &type = m_args[1];
        // The destination is looked up among the my lists only, while the source may be a my list
        // or an album and so needs its prefix. In "insert-rows T Mix 2 album:Live 0 4" the rows 0
        // and 4 of Live go in with reference 2.
        ComPtr<IPlayListBook> destination = book(type, "playlist", m_args[2]);
        const LONG reference = number<LONG>(m_args[3]);
        ComPtr<IPlayListBook> source = namedBook(type, m_args[4]);
        const std::vector<int> rows = indexes(5);
        LONG first = -1, end = -1;
        // Asked before the insert, because the range is worked out from the books as they stand
        // now. A refusal at this point leaves the destination unchanged.
        if (!m_tool.calculateInsertPos(destination.get(), reference, source.get(), rows, first,
                                       end))
            throw Refused{"a row index lies outside " + m_args[4]};
        std::cout << "range " << first << ' ' << end << '\n';
        if (!m_tool.insertBefore(m_library, destination.get(), reference, source.get(), rows,
                                 m_app.getFileResource(type).get()))
            throw Refused{"the rows were not inserted"};
        printRows(destination.get());
        return true;
    }

    bool removeRows() {
        arguments(2, SIZE_MAX);
        const std::string &type = m_args[1];
        ComPtr<IPlayListBook> target = book(type, "playlist", m_args[2]);
        std::vector<int> rows = indexes(3);
        // `rows` is not const and is printed only after this call, so the "removed" line shows the
        // indexes as the tool leaves them, not necessarily as typed.
        if (!m_tool.removeRows(m_library, target.get(), rows, m_app.getFileResource(type).get()))
            throw Refused{"the rows were not removed"};
        std::string line = "removed";
        for (int row : rows)
            line += " " + std::to_string(row);
        std::cout << line << '\n';
        printRows(target.get());
        return true;
    }

    bool moveRow(bool up) {
        arguments(3, 3);
        ComPtr<IPlayListBook> target = book(m_args[1], "playlist", m_args[2]);
        const LONG index = number<LONG>(m_args[3]);
        // Exactly one of the two calls is made. A refused move throws here, so the book is not
        // marked as updated and nothing is saved.
        if (!(up ? m_tool.upRow(target.get(), index) : m_tool.downRow(target.get(), index)))
            throw Refused{"the row was not moved"};
        // The two row moves are given only the book and the index, so the handler marks the book
        // itself once the move went through, before the library is saved.
        m_tool.setBookUpdated(target.get());
        printRows(target.get());
        return true;
    }

    bool removeFolder() {
        arguments(1, 1);
        if (!m_tool.removeFolder(m_args[1]))
            throw Refused{"the folder was not removed"};
        // Deleting the folder does not touch the library, so there is nothing to save; this is
        // also why needsLibrary leaves the command out.
        return false;
    }

    ToolApp &m_app;
    CPlayListTool m_tool;
    IPlayListLibrary *m_library;
    const std::vector<std::string> &m_args;
};

// Commands that need no library.
bool needsLibrary(const std::string &command) {
    // The commands named here run with a null library pointer, so their handlers must not use
    // m_library. An unknown name counts as needing the library, which is therefore opened before
    // Commands::run rejects the command.
    return command != "progress-marks" && command != "remove-folder" && command != "columns";
}

// Commands that change the library.
bool editsLibrary(const std::string &command) {
    // Must agree with the handlers that return true. A command missing here would open the data
    // folder for reading only and then still ask for the sets to be saved.
    static const std::set<std::string> edits = {"move-book",     "add-mylist",   "rename-mylist",
                                                "remove-mylist", "remove-album", "insert-rows",
                                                "remove-rows",   "up-row",       "down-row"};
    return edits.count(command) != 0;
}

// Works in a fixed order: open the data folder, open the library, run the command, save if it
// changed something, finish. An exception from any step skips the rest, so a refused command never
// reaches the save.
int run(const std::string &dataArgument, bool verbose, const std::vector<std::string> &args) {
    ToolApp app(dataArgument, verbose);
    // The access is chosen from the command's name, before its arguments are checked.
    app.openDataFolder(editsLibrary(args[0]) ? ToolApp::Access::Writes : ToolApp::Access::Reads,
                       args[0]);
    ComPtr<IPlayListLibrary> library;
    if (needsLibrary(args[0]))
        library = app.openLibrary();
    Commands commands(app, library.get(), args);
    if (commands.run())
        app.saveLibrarySets();
    // Called after reading commands too, not only after a save.
    app.finishChanges();
    return 0;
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
    // COM is set up before run() and closed after it. The application object and the interface
    // pointers are locals of run(), so they are released by the time CoUninitialize is called,
    // also when an exception ends the command; moving them into main would break that order.
    CoInitialize(nullptr);
    // The value for failure: the handlers for Refused and ComError only print and leave it at 1,
    // while a usage error sets 2 and a completed run sets 0.
    int status = 1;
    try {
        status = run(data, line->verbose, args);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "playlisttool: %s\n%s", e.text.c_str(), Usage);
        status = 2;
    } catch (const Refused &e) {
        std::fprintf(stderr, "playlisttool: %s\n", e.text.c_str());
    } catch (const ComError &e) {
        std::fprintf(stderr, "playlisttool: %s (%s)\n", e.what(),
                     kiv::com::formatHresult(e.hr()).c_str());
    }
    std::cout.flush();
    CoUninitialize();
    return status;
}
