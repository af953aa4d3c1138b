// The My List dialog over the application object and the sample library of
// the real modules, offscreen, with a plain widget in place of the Flash
// preview and a recorder as the main window.
#pragma once

#include "LibraryTestSupport.h"

#include "mylist/MyListDlg.h"

#include "app/CommandWindowInterface.h"

#include <QEvent>
#include <QPoint>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

namespace mylisttest {

// The commands the dialog sends and posts to the main window, in order:
// "post 32860", "send 32773", ...
class RecordingWindow : public CCommandWindowInterface {
  public:
    void postCommand(int id) override { commands.push_back("post " + std::to_string(id)); }
    void sendCommand(int id) override { commands.push_back("send " + std::to_string(id)); }
    std::vector<std::string> commands;
};

// A plain widget where the preview goes.
bool plainPreview(CShockwaveFlash &, QWidget *parent, const QRect &rect, int id, QString *);

class MyListFixture : public lumoratest::LibraryFixture {
  protected:
    struct Start {
        // Profile elements; the menu is allowed unless they say otherwise.
        std::string profile = "<PLAYLIST_MENU_ACCESS_PERMISSION>True"
                              "</PLAYLIST_MENU_ACCESS_PERMISSION>";
        std::vector<std::pair<std::string, std::string>> options{};
        // The sample my lists in the library.
        bool withMyLists = true;
        // Whether the player has a library at all.
        bool buildLibrary = true;
    };
    // The sample library and the options given (key, value).
    void start(const Start &how);
    void start() { start(Start{}); }
    void TearDown() override;

    // A new dialog, shown.
    CMyListDlg &open();
    // The same answering through `prompts`.
    CMyListDlg &openScripted();
    std::string option(const std::string &key) const;
    void setOption(const std::string &key, const std::string &value);

  public:
    // The item texts of a list's column.
    static QStringList texts(const CPlayListCtrl *list, int column = 0);
    static QStringList headers(const CPlayListCtrl *list);
    // Lines of the recording log at the level ("error: ...", level 4) that
    // hold the text.
    static std::vector<std::string> logLines(const std::string &level, const std::string &text);

  protected:
    RecordingWindow mainWindow;
    kiv::com::ComPtr<IPlayListLibrary> library;
    std::unique_ptr<CMyListDlg> dialog;
    std::shared_ptr<mylist::ScriptedPrompts> prompts;
};

// Gives the my list "Favourites" of PlayList in the dialog's copy `count`
// rows titled r0, r1, ... (copies of Opening's first row) and shows them.
void fillFavourites(CLumoraPlayer2App &app, CMyListDlg &dlg, int count);
// Gives the list the keyboard focus in the active dialog.
void focus(CMyListDlg &dlg, QWidget *list);
// Clears the selection and selects the items in this order.
void select(CPlayListCtrl *list, const std::vector<int> &items);
std::vector<int> selected(const CPlayListCtrl *list);
// Adds my lists to the dialog's copy and shows them.
void addMyLists(CLumoraPlayer2App &app, CMyListDlg &dlg, const std::string &type,
                const std::vector<std::string> &names);

// A mouse drag of a list's selection as the user makes it: the press on its
// first selected item, moves, and the release, all sent to the source list
// (the pressed button's grab), points given in the target's viewport.
class MouseDrag {
  public:
    explicit MouseDrag(CPlayListCtrl *source);
    // Moves the pointer over item `item` of `target` (its count: below the
    // last item; -1: above the target, outside it).
    void moveOver(CPlayListCtrl *target, int item);
    void release();

  private:
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons,
              const QPoint &at);
    CPlayListCtrl *m_source;
    QPoint m_at;
};
// The whole drag onto item `item` of `target`.
void drag(CPlayListCtrl *source, CPlayListCtrl *target, int item);

} // namespace mylisttest
