// mylistctl < SCRIPT
//
// Drives the My List dialog the way an operator does, without a display. In
// the player's environment (data folder, registry) it prepares the data
// folder as a first start does, builds the library as the player's start
// does (no servers), opens the dialog offscreen (without a preview movie),
// runs one step per line of its standard input and ends as the player
// ends: pending edits are handed back and the updated my lists, the
// playlist sets and the options are saved.
//
// Steps (lists L, M: albums, albumrows, mylists, mylistrows):
//   type T                  choose the list type T
//   view V                  choose the album view V
//   select L I J...         focus L and select its items in that order
//   command ID              the command, as its menu item; "disabled ID" when refused
//   edit TEXT               type TEXT into the running label edit and press Enter
//   drag L to M N           drag L's selection onto item N of M (N = count: below the last)
//   dropfiles PATH...       files from the desktop dropped on the my-list rows
//   answer A                the answer to the next prompt: ok, cancel, yes, no,
//                           yes-all, no-all, or "file PATH" for a file dialog
//   update                  button "Update"
//   print L                 one line per item, "* " before a selected one
// Prompts are printed as "confirm: TEXT", "message: TEXT",
// "chooser: new=N chosen=C choice=K", "save: NAME | FILTER" or
// "open: NAME | FILTER" (FILTER in the "|" form; the importers' file dialog
// of "Add" as "open:  | FILTER" in Qt's ";;" form), line breaks as "\n". The
// backup wizards and the property dialogs answer Cancel by themselves. Blank lines and
// lines starting with "#" are skipped.
//
// Exit status: 0 done; 1 with "line N: reason" on standard error for an
// unknown step, a bad argument, or a prompt left without an answer; 2 when
// the player's set-up fails.
#include "mylist/MyListBackupPrompts.h"
#include "mylist/MyListDlg.h"

#include "app/CommandWindowInterface.h"
#include "app/LumoraPlayer2App.h"
#include "frame/CommandUI.h"
#include "kivcom/com.h"
#include "kivui/display.h"
#include "kivui/poolthreads.h"
#include "playlistops/PlayListImporter.h"
#include "playlistops/ProgressUI.h"
#include "playlistui/PlayListCtrlEx.h"
#include "templates/MoviePageBuilder.h"
#include "templates/PageTemplateManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

using namespace playlistui;

namespace {

// A step that cannot run.
struct StepError {
    std::string reason;
};

// The main window's part: commands are taken and left alone; the close
// command ends the run.
class ProgramWindow : public CCommandWindowInterface {
  public:
    void postCommand(int) override {}
    void sendCommand(int id) override {
        if (id == 32773)
            closed = true;
    }
    bool closed = false;
};

std::vector<std::string> words(const std::string &line) {
    std::istringstream in(line);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

std::string rest(const std::string &line, std::size_t words) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < words; ++i) {
        at = line.find_first_not_of(" \t", at);
        at = line.find_first_of(" \t", at);
        if (at == std::string::npos)
            return {};
    }
    at = line.find_first_not_of(" \t", at);
    return at == std::string::npos ? std::string() : line.substr(at);
}

int number(const std::string &text) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception &) {
    }
    throw StepError{"not a number: " + text};
}

// A file dialog asked through the script: the path of "answer file PATH",
// nothing for "answer cancel"; any other answer, or none, leaves the prompt
// unanswered.
std::optional<std::string> answerFile(mylist::ScriptedPrompts &prompts, const std::string &asked) {
    prompts.asked.push_back(asked);
    if (prompts.answers.empty()) {
        ++prompts.unanswered;
        return std::nullopt;
    }
    const std::string answer = prompts.answers.front();
    prompts.answers.pop_front();
    if (answer.rfind("file ", 0) == 0)
        return answer.substr(5);
    if (answer != "cancel")
        ++prompts.unanswered;
    return std::nullopt;
}

// The backup commands' prompts, asked and answered through the same script:
// "message: TEXT", "save: NAME | FILTER" and "open: NAME | FILTER" (FILTER in
// the "|" form), answered by "answer file PATH" or "answer cancel". The
// wizards answer Cancel.
class ScriptBackupPrompts : public CMyListBackupPrompts {
  public:
    explicit ScriptBackupPrompts(std::shared_ptr<mylist::ScriptedPrompts> prompts)
        : m_prompts(std::move(prompts)) {}

    void message(const std::string &text, Icon) override {
        m_prompts->asked.push_back("message: " + text);
    }
    std::optional<std::string> getSaveFileName(const CMyListFileRequest &request) override {
        return file("save", request);
    }
    std::optional<std::string> getOpenFileName(const CMyListFileRequest &request) override {
        return file("open", request);
    }
    int runArchiveWizard(CArchiveWizardDlg &) override { return Wizard::IdCancel; }
    int runRestoreWizard(CRestoreWizardDlg &) override { return Wizard::IdCancel; }
    int runConvertAlbumWizard(CConvertAlbumDlg &) override { return Wizard::IdCancel; }

  private:
    std::optional<std::string> file(const char *kind, const CMyListFileRequest &request) {
        return answerFile(*m_prompts,
                          std::string(kind) + ": " + request.fileName + " | " + request.filter);
    }

    std::shared_ptr<mylist::ScriptedPrompts> m_prompts;
};

// The importers' windows through the script: their file dialog as
// "open:  | FILTER" (FILTER in Qt's ";;" form), answered as the backup
// commands' dialogs are, their message boxes as the dialog's own are, no
// progress window.
class ScriptImporterWindows : public CPlayListImporterWindowsInterface {
  public:
    ScriptImporterWindows(CLumoraPlayer2App &app, std::shared_ptr<mylist::ScriptedPrompts> prompts)
        : m_app(app), m_prompts(std::move(prompts)) {}

    bool getOpenFileNames(const FileDialogRequest &request,
                          std::vector<std::string> &names) override {
        std::string filters;
        for (const std::string &filter : request.nameFilters)
            filters += (filters.empty() ? "" : ";;") + filter;
        std::optional<std::string> chosen = answerFile(*m_prompts, "open:  | " + filters);
        if (!chosen)
            return false;
        names.push_back(std::move(*chosen));
        return true;
    }
    void showMessage(std::string_view text) override {
        m_prompts->message(nullptr, std::string(text));
    }
    std::unique_ptr<CProgressUI> createProgress(bool) override {
        return std::make_unique<CNullProgressDlg>();
    }
    std::unique_ptr<CMoviePageBuilder> createMoviePageBuilder(std::string_view extension) override {
        CPageTemplateManager *pages = m_app.getPageTemplateManager();
        return pages ? pages->createMoviePageBuilder(extension) : nullptr;
    }

  private:
    CLumoraPlayer2App &m_app;
    std::shared_ptr<mylist::ScriptedPrompts> m_prompts;
};

class Driver {
  public:
    Driver(CMyListDlg &dlg, std::shared_ptr<mylist::ScriptedPrompts> prompts)
        : m_dlg(dlg), m_prompts(std::move(prompts)) {
        m_lists = {{"albums", dlg.albumList()},
                   {"albumrows", dlg.albumRowList()},
                   {"mylists", dlg.myListList()},
                   {"mylistrows", dlg.myListRowList()}};
    }

    void run(const std::string &line) {
        const std::vector<std::string> w = words(line);
        const std::string &step = w.front();
        if (step == "type" || step == "view") {
            need(w, 2);
            choose(step == "type" ? "1032" : "1008", rest(line, 1));
        } else if (step == "select") {
            need(w, 2);
            CPlayListCtrlEx *list = listNamed(w[1]);
            std::vector<int> items;
            for (std::size_t i = 2; i < w.size(); ++i)
                items.push_back(index(list, w[i], false));
            focus(list);
            for (int i = 0; i < list->getItemCount(); ++i)
                list->setItemState(i, 0, LVIS_SELECTED);
            for (int item : items)
                list->setItemState(item, LVIS_SELECTED | LVIS_FOCUSED,
                                   LVIS_SELECTED | LVIS_FOCUSED);
        } else if (step == "command") {
            need(w, 2);
            command(number(w[1]));
        } else if (step == "edit") {
            edit(QString::fromStdString(rest(line, 1)));
        } else if (step == "drag") {
            if (w.size() != 5 || w[2] != "to")
                throw StepError{"drag L to M N"};
            drag(listNamed(w[1]), listNamed(w[3]), w[4]);
        } else if (step == "dropfiles") {
            need(w, 2);
            QList<QUrl> urls;
            for (std::size_t i = 1; i < w.size(); ++i)
                urls << QUrl::fromLocalFile(QString::fromStdString(w[i]));
            dropFiles(urls);
        } else if (step == "answer") {
            need(w, 2);
            static const std::vector<std::string> known{"ok", "cancel",  "yes",
                                                        "no", "yes-all", "no-all"};
            if (w[1] == "file") {
                need(w, 3);
                m_prompts->answers.push_back("file " + rest(line, 2));
            } else if (std::find(known.begin(), known.end(), w[1]) == known.end()) {
                throw StepError{"unknown answer " + w[1]};
            } else {
                m_prompts->answers.push_back(w[1]);
            }
        } else if (step == "update") {
            command(mylist::Update);
        } else if (step == "print") {
            need(w, 2);
            CPlayListCtrlEx *list = listNamed(w[1]);
            for (int i = 0; i < list->getItemCount(); ++i)
                std::printf("%s%s\n", list->getItemState(i, LVIS_SELECTED) ? "* " : "  ",
                            list->getItemText(i, 0).toStdString().c_str());
        } else {
            throw StepError{"unknown step " + step};
        }
        settle();
    }

    // Prints the prompts asked since the last call; false when one had no answer.
    bool reportPrompts() {
        for (; m_printed < m_prompts->asked.size(); ++m_printed)
            std::printf("%s\n", m_prompts->asked[m_printed].c_str());
        std::fflush(stdout);
        return m_prompts->unanswered == 0;
    }

  private:
    static void need(const std::vector<std::string> &w, std::size_t count) {
        if (w.size() < count)
            throw StepError{"missing argument of " + w.front()};
    }
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
    CPlayListCtrlEx *listNamed(const std::string &name) const {
        const auto found = m_lists.find(name);
        if (found == m_lists.end())
            throw StepError{"unknown list " + name};
        return found->second;
    }
    static int index(const CPlayListCtrl *list, const std::string &text, bool endAllowed) {
        const int item = number(text);
        const int count = list->getItemCount();
        if (item < 0 || item > count || (item == count && !endAllowed))
            throw StepError{"bad index " + text};
        return item;
    }
    void focus(QWidget *list) {
        QApplication::setActiveWindow(&m_dlg);
        list->setFocus();
        settle();
    }
    void choose(const char *id, const std::string &text) {
        auto *combo = m_dlg.findChild<QComboBox *>(id);
        const int item = combo ? combo->findText(QString::fromStdString(text)) : -1;
        if (item < 0)
            throw StepError{"no item " + text};
        combo->setCurrentIndex(item);
        emit combo->activated(item);
    }
    void command(int id) {
        CCommandUI state(id);
        if (!m_dlg.onUpdateCmdUI(state) || !state.isEnabled()) {
            std::printf("disabled %d\n", id);
            return;
        }
        m_dlg.onCommand(id);
    }
    void edit(const QString &text) {
        QLineEdit *editor = nullptr;
        for (CPlayListCtrlEx *list : {m_dlg.myListList(), m_dlg.myListRowList()}) {
            for (QLineEdit *candidate : list->findChildren<QLineEdit *>())
                if (candidate->isVisible())
                    editor = candidate;
        }
        if (!editor)
            throw StepError{"no label edit is running"};
        editor->setText(text);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(editor, &release);
    }
    static void mouse(QWidget *viewport, QEvent::Type type, Qt::MouseButton button,
                      Qt::MouseButtons buttons, const QPoint &at) {
        QMouseEvent event(type, at, viewport->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }
    void drag(CPlayListCtrlEx *source, CPlayListCtrlEx *target, const std::string &position) {
        const int item = index(target, position, true);
        const int first = source->getNextSelectedItem(-1);
        if (first < 0)
            throw StepError{"nothing selected to drag"};
        QWidget *from = source->viewport();
        const QPoint start = source->visualRect(source->model()->index(first, 0)).center();
        QPoint end;
        const int count = target->getItemCount();
        if (item < count) {
            end = target->visualRect(target->model()->index(item, 0)).center();
        } else {
            const QRect last =
                count > 0 ? target->visualRect(target->model()->index(count - 1, 0)) : QRect();
            end = QPoint(10, count > 0 ? last.bottom() + last.height() / 2 + 1 : 5);
        }
        const QPoint to = from->mapFromGlobal(target->viewport()->mapToGlobal(end));
        mouse(from, QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, start);
        for (const QPoint &step :
             {start + QPoint(0, 4), start + QPoint(0, 12), start + (to - start) / 2, to})
            mouse(from, QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, step);
        mouse(from, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, to);
    }
    void dropFiles(const QList<QUrl> &urls) {
        QWidget *viewport = m_dlg.myListRowList()->viewport();
        QMimeData data;
        data.setUrls(urls);
        // Qt delivers a drop only to the widget that took the drag's entry.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
    }

    CMyListDlg &m_dlg;
    std::shared_ptr<mylist::ScriptedPrompts> m_prompts;
    std::map<std::string, CPlayListCtrlEx *> m_lists;
    std::size_t m_printed = 0;
};

} // namespace

// Qt Multimedia's sound server connection and fontconfig's caches keep a few
// blocks until exit; they are not ours to report, and a report would change
// the exit status.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:libfontconfig.so";
}

namespace {

bool noPreview(CShockwaveFlash &, QWidget *, const QRect &, int, QString *why) {
    *why = "mylistctl shows no preview movie";
    return false;
}

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    kiv::ui::letPoolThreadsEndAtExit();
    QApplication qt(argc, argv);
    CoInitialize(nullptr);
    int status = 0;
    {
        CLumoraPlayer2App app;
        ProgramWindow window;
        if (!app.createDataFolderObject(0)) {
            std::fprintf(stderr, "mylistctl: the data folder object cannot be created\n");
            return 2;
        }
        std::string refusal;
        std::vector<std::string> preparationFailures;
        if (!app.prepareLockedDataFolder(&refusal, &preparationFailures)) {
            std::fprintf(stderr, "mylistctl: %s\n", refusal.c_str());
            return 1;
        }
        if (!app.loadSettings() || !app.createDatabase()) {
            std::fprintf(stderr, "mylistctl: the settings or the record database are missing\n");
            return 2;
        }
        app.createLogger();
        app.createPlayListSetManager();
        app.createPageManagers();
        kiv::com::ComPtr<IPlayListLibrary> library = app.initLibrary();
        if (!library) {
            std::fprintf(stderr, "mylistctl: the playlist library cannot be built\n");
            return 2;
        }
        app.setLibrary(library.get());
        app.setMainWindow(&window);
        // It holds the writer lock and ends as the player ends, so it writes
        // the dialog's options too.
        app.setInstanceOwner(true);
        {
            auto dlg = std::make_unique<CMyListDlg>(app, nullptr, noPreview);
            auto prompts = std::make_shared<mylist::ScriptedPrompts>();
            dlg->setPrompts(prompts);
            dlg->setBackupPrompts(std::make_unique<ScriptBackupPrompts>(prompts));
            dlg->setImporterWindows(std::make_unique<ScriptImporterWindows>(app, prompts));
            dlg->show();
            QApplication::processEvents();
            Driver driver(*dlg, prompts);
            std::string line;
            for (int number = 1; std::getline(std::cin, line); ++number) {
                if (line.find_first_not_of(" \t\r") == std::string::npos || line[0] == '#')
                    continue;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                std::string failure;
                try {
                    driver.run(line);
                } catch (const StepError &e) {
                    failure = e.reason;
                }
                if (!driver.reportPrompts() && failure.empty())
                    failure = "a prompt had no answer";
                if (!failure.empty()) {
                    std::fprintf(stderr, "line %d: %s\n", number, failure.c_str());
                    status = 1;
                    break;
                }
                if (window.closed)
                    break;
            }
            // The main window's end: pending edits go to the player.
            if (dlg->isModified() && dlg->getLibrary())
                app.setLibrary(dlg->getLibrary().get());
            dlg.reset();
        }
        app.setMainWindow(nullptr);
        app.ExitInstance();
    }
    std::fflush(stdout);
    return status;
}
