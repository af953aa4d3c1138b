// playlistimport [--data DIR] --type TYPE --mylist TITLE [--now YYYYMMDDhhmmss]
//                [--cancel-at N] FILE...
//
// Imports media files into the my list TITLE of TYPE in the data folder DIR
// (default: the user's data folder), as a drop of the FILEs onto the My List
// dialog's rows does: the type's importer places the files below its import
// root and adds one row per accepted file. --now fixes the time the import
// folder is named by. Progress goes to standard error; the import stops as
// a Cancel would at the N-th question for a cancel (--cancel-at N), or on
// SIGINT or SIGTERM. Message boxes and log lines go to standard error.
//
// Output, one tab-separated line per new row:
//   LinkMovie      INDEX TITLE movieName movieWidth movieHeight
//   OnAirContents  INDEX TITLE filename thumbnailFile thumbnailFileFrame
//
// Exit status: 0 the import ran to its end (also with no row), 1 refused or
// failed, 2 usage, 3 cancelled.
#include "ConsoleApp.h"
#include "playlistops/PlayListImporter.h"
#include "playlistops/PlayListTool.h"
#include "templates/AppPageTemplateContext.h"
#include "templates/PageTemplateManager.h"

#include "kivcom/com.h"
#include "kivshell/clock.h"

#include <QMimeData>
#include <QUrl>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComError;
using kiv::com::ComPtr;

namespace {

// Printed by main after the specific error text whenever the arguments are rejected, together with
// exit status 2.
constexpr const char *Usage =
    "usage: playlistimport [--data DIR] --type TYPE --mylist TITLE [--now YYYYMMDDhhmmss]\n"
    "                      [--cancel-at N] [--verbose] FILE...\n";

using kiv::playlisttools::Refused;
using kiv::playlisttools::UsageError;

// A volatile sig_atomic_t is the kind of object a signal handler may portably write, so this flag
// carries the request from onSignal to ConsoleProgress::isCancelled.
volatile std::sig_atomic_t interrupted = 0;

// Only sets the flag. The import stops when it next asks its progress object about a cancel, so a
// signal takes effect at that question and not at once.
extern "C" void onSignal(int) {
    interrupted = 1;
}

// The dialog's part on the console: the text and the position on standard
// error, a cancel at the N-th question or on a signal.
class ConsoleProgress : public CNullProgressDlg {
  public:
    // The cancelled flag is a reference into ConsoleWindows, so the result outlives this progress
    // object, but the windows object must outlive it in turn.
    ConsoleProgress(int cancelAt, bool &cancelled) : m_cancelAt(cancelAt), m_cancelled(cancelled) {}
    bool isCancelled() override {
        // Questions are counted per progress object. With cancelAt 3 the first two answers are
        // false and the third is true; with cancelAt 0 only a signal cancels. Once set, the shared
        // flag stays set, so later questions get the same answer.
        ++m_questions;
        if (interrupted || (m_cancelAt > 0 && m_questions >= m_cancelAt))
            m_cancelled = true;
        return m_cancelled;
    }
    void setText(std::string_view text) override {
        // The string_view need not end in a null character, so its length is passed as the
        // precision.
        std::fprintf(stderr, "progress %d/%d %.*s\n", getPos(), getUpper(), int(text.size()),
                     text.data());
    }

  private:
    int m_cancelAt;
    bool &m_cancelled;
    int m_questions = 0;
};

class ConsoleWindows : public CPlayListImporterWindowsInterface {
  public:
    ConsoleWindows(int cancelAt, CPageTemplateManager *pages)
        : m_cancelAt(cancelAt), m_pages(pages) {}
    // There is no file dialog on the console: false reports that nothing was chosen. The files
    // reach the importer through the drop data that run builds.
    bool getOpenFileNames(const FileDialogRequest &, std::vector<std::string> &) override {
        return false;
    }
    void showMessage(std::string_view text) override {
        std::fprintf(stderr, "message %.*s\n", int(text.size()), text.data());
    }
    std::unique_ptr<CProgressUI> createProgress(bool) override {
        return std::make_unique<ConsoleProgress>(m_cancelAt, cancelled);
    }
    std::unique_ptr<CMoviePageBuilder> createMoviePageBuilder(std::string_view extension) override {
        return m_pages ? m_pages->createMoviePageBuilder(extension) : nullptr;
    }
    // Set through ConsoleProgress and read by run after a failed import, where it separates a
    // cancel (status 3) from a refusal (status 1).
    bool cancelled = false;

  private:
    int m_cancelAt;
    CPageTemplateManager *m_pages;
};

struct Options {
    std::string data;
    std::string type;
    std::string myList;
    std::string now;
    int cancelAt = 0;
    bool verbose = false;
    std::vector<std::string> files;
};

Options parse(int argc, char **argv) {
    const kiv::playlisttools::CommandLine line = kiv::playlisttools::parseCommandLine(
        argc, argv, {"data", "type", "mylist", "now", "cancel-at"}, {"verbose"});
    Options options{.data = line.get("data"),
                    .type = line.get("type"),
                    .myList = line.get("mylist"),
                    .now = line.get("now"),
                    .verbose = line.has("verbose"),
                    .files = line.operands};
    // Without the option cancelAt stays 0, which isCancelled takes as no limit. The whole text
    // must be consumed, so "5x" is rejected, as are 0, negative and overflowing numbers.
    if (line.has("cancel-at")) {
        const std::string text = line.get("cancel-at");
        auto [last, error] =
            std::from_chars(text.data(), text.data() + text.size(), options.cancelAt);
        if (error != std::errc() || last != text.data() + text.size() || options.cancelAt < 1)
            throw UsageError{"--cancel-at takes a number above 0"};
    }
    if (options.type.empty() || options.myList.empty() || options.files.empty())
        throw UsageError{"--type, --mylist and at least one FILE are needed"};
    return options;
}

// Cuts the text into fixed-width slices and converts each one: 20240131093005 gives 2024, 1, 31,
// 9, 30, 5. The length test comes first because it keeps every slice inside the text.
kiv::shell::Clock::TimePoint parseNow(const std::string &text) {
    int parts[6] = {};
    const int widths[6] = {4, 2, 2, 2, 2, 2};
    if (text.size() != 14)
        throw UsageError{"--now takes YYYYMMDDhhmmss"};
    std::size_t at = 0;
    for (int i = 0; i < 6; ++i) {
        auto [last, error] =
            std::from_chars(text.data() + at, text.data() + at + widths[i], parts[i]);
        if (error != std::errc() || last != text.data() + at + widths[i])
            throw UsageError{"--now takes YYYYMMDDhhmmss"};
        // The slices start at offsets 0, 4, 6, 8, 10 and 12.
        at += std::size_t(widths[i]);
    }
    return kiv::shell::fromLocalDateTime(
        {parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]});
}

// Goes from keyword to column position through the map, then to the field at that position in the
// record. A keyword without a position, or a position without a field, gives an empty string; a
// failing call throws through check.
std::string fieldText(IKWBFields *fields, _VJPLNamedParameterMap *map, const char *keyword) {
    LONG position = -1;
    check(map->getNamedItem(Bstr::fromUtf8(keyword), &position));
    if (position < 0)
        return {};
    ComPtr<IKWBField> field;
    check(fields->get_item(position, field.put()));
    Bstr value;
    if (field)
        check(field->get_value(value.put()));
    return value.utf8();
}

// Prints the rows from index first to the end. The caller passes the row count from before the
// import, so with 5 old rows and 7 now, rows 5 and 6 are printed, and nothing if no row was added.
void printRows(CPlayListTool &tool, IPlayListLibrary *library, IPlayListBook *book,
               _VJPLNamedParameterMap *map, const std::string &type, LONG first) {
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(library, book, CPlayListTool::ParameterChapter);
    if (!chapter)
        return;
    ComPtr<IPlayListRows> rows;
    check(chapter->get_rows(rows.put()));
    LONG count = 0;
    if (rows)
        check(rows->get_count(&count));
    // For other types the list stays empty and a line holds just the index and title.
    std::vector<const char *> keywords;
    if (type == "LinkMovie")
        keywords = {"movieName", "movieWidth", "movieHeight"};
    else if (type == "OnAirContents")
        keywords = {"filename", "thumbnailFile", "thumbnailFileFrame"};
    for (LONG i = first; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        check(rows->get_item(i, row.put()));
        Bstr tag;
        check(row->get_tagName(tag.put()));
        std::string line = std::to_string(i) + "\t" + tag.utf8();
        ComPtr<IDispatch> record;
        check(row->get_record(record.put()));
        auto kwb = record.as<IKWBRecord>();
        ComPtr<IKWBFields> fields;
        if (kwb)
            check(kwb->get_fields(fields.put()));
        // A missing record or field still adds its tab, so the columns keep their places.
        for (const char *keyword : keywords)
            line += "\t" + (fields ? fieldText(fields.get(), map, keyword) : std::string());
        std::cout << line << '\n';
    }
}

int run(const Options &options) {
    using kiv::playlisttools::ConsoleApp;
    ConsoleApp app(options.data, options.verbose);
    app.openDataFolder(ConsoleApp::Access::Writes, "playlistimport");
    ComPtr<IPlayListLibrary> library = app.openLibrary();
    app.createPageManagers();
    std::unique_ptr<CPageTemplateManager> pages = createPageTemplateManager(app);
    // A failure to load the page templates is logged and the import goes on.
    try {
        pages->initialize();
    } catch (const ComError &e) {
        app.writeLog(4, std::string("playlistimport: page templates: ") + e.what());
    }

    CPlayListTool tool(app);
    ComPtr<IPlayListBook> book =
        tool.getBook(library.get(), options.type, "playlist", options.myList);
    if (!book)
        throw Refused{"no my list " + options.myList + " in " + options.type};
    ComPtr<IPlayListBook> rowTemplate = tool.getBookAt(library.get(), options.type, "newrow", 0);
    ComPtr<_VJPLNamedParameterMap> map;
    // If the maps or the entry for the type are absent, map stays null and the test below refuses
    // the type.
    if (ComPtr<_VJPLNamedParameterMaps> maps = app.getNamedParameterMaps())
        check(maps->getNamedItem(Bstr::fromUtf8(options.type), map.put()));
    if (!rowTemplate || !map)
        throw Refused{"the list type " + options.type + " has no new-row template"};

    // Declared outside the if because clock may point to it for as long as the importer lives.
    kiv::shell::FixedClock fixed;
    const kiv::shell::Clock *clock = &kiv::shell::systemClock();
    if (!options.now.empty()) {
        fixed.set(parseNow(options.now));
        clock = &fixed;
    }
    // Declared before the importer, which is given a reference to it, and so destroyed after it.
    ConsoleWindows windows(options.cancelAt, pages.get());
    std::unique_ptr<CPlayListImporter> importer =
        createPlayListImporter(options.type, app, windows, *clock);
    if (!importer->isEnabled())
        throw Refused{options.type + " has no importer"};

    QMimeData drop;
    QList<QUrl> urls;
    // Relative names are resolved against the current directory before they become file URLs.
    for (const std::string &file : options.files)
        urls << QUrl::fromLocalFile(
            QString::fromStdString(std::filesystem::absolute(file).lexically_normal().string()));
    drop.setUrls(urls);

    // Must be read before the import, as it marks where the new rows begin.
    LONG before = 0;
    tool.getRowCount(book.get(), before);
    if (!importer->importPlayList(library.get(), book.get(), rowTemplate.get(), map.get(), &drop)) {
        // A cancelled run returns here, before the save and finishChanges calls.
        if (windows.cancelled) {
            std::fprintf(stderr, "playlistimport: cancelled\n");
            return 3;
        }
        throw Refused{"the import was refused"};
    }
    // The book is marked as updated before the sets are saved. Rows are printed last, so an
    // exception while saving leaves standard output without them.
    tool.setBookUpdated(book.get());
    app.saveLibrarySets();
    app.finishChanges();
    printRows(tool, library.get(), book.get(), map.get(), options.type, before);
    return 0;
}

} // namespace

int main(int argc, char **argv) {
    Options options;
    try {
        options = parse(argc, argv);
        // The result is dropped: this call only makes a malformed time a usage error before run
        // opens the data folder. run converts the text again.
        if (!options.now.empty())
            parseNow(options.now);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "playlistimport: %s\n%s", e.text.c_str(), Usage);
        return 2;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // COM must be initialised before run uses its objects. They are local to run, so they are
    // released before CoUninitialize.
    CoInitialize(nullptr);
    // Starts as failure, so the handlers below only have to report the error.
    int status = 1;
    try {
        status = run(options);
    } catch (const Refused &e) {
        std::fprintf(stderr, "playlistimport: %s\n", e.text.c_str());
    } catch (const ComError &e) {
        std::fprintf(stderr, "playlistimport: %s (%s)\n", e.what(),
                     kiv::com::formatHresult(e.hr()).c_str());
    }
    std::cout.flush();
    CoUninitialize();
    return status;
}
