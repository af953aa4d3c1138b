// The editor's frame window: the document windows as MDI children, the
// toolbar of eight keyed buttons, the status bar with the keyboard panels,
// its own menu bar while no document window is active (an active one brings
// its own menus), start-up and shut-down, and files dropped on it. Menu items
// and toolbar buttons dispatch through the command tables.
#pragma once

#include "CueSubWindow.h"
#include "CueforgeWindow.h"

#include <QMainWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QToolBar;

namespace cueforge {

class QActionMenuItem;
class frmCueforge;

class mdiFormCueforge final : public QMainWindow, public IMainWindow {
    Q_OBJECT
  public:
    explicit mdiFormCueforge(QWidget *parent = nullptr);
    ~mdiFormCueforge() override;

    // The start-up: profile, status bar, sub-windows, menus, and the first
    // document window (with the command line's document), maximised.
    void startUp();

    // Opens each path whose extension is a document type's, each in a new
    // document window, in order.
    bool openFiles(const std::vector<std::string> &cltFiles);
    void openNewWindow(const std::string &path);
    // The toolbar button of the key was clicked.
    void toolbarClicked(const std::string &key);

    QMdiArea *mdiArea() const { return m_area; }
    std::vector<frmCueforge *> documentWindows() const { return m_documents; }

    // IMainWindow
    ICueforgeWindow *activeDocumentWindow() override;
    ICueforgeWindow *createDocumentWindow() override;
    void UpdateMenu() override;
    void UpdateMenuWithout(ICueforgeWindow *closing) override;
    void UpdateFrmMenu(ICueforgeWindow *frm) override;
    bool hasLastChild() override;
    IMenuItem *toolbarButton(std::string_view key) override;
    std::vector<CueSubWindow *> getSubWindowCollection() override;
    void unload() override;

  signals:
    // The main window closed: the program ends.
    void unloaded();

  protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildMenus();
    void buildToolbar();
    void buildStatusBar();
    void showMenusOf(QMdiSubWindow *window);
    frmCueforge *documentOf(QMdiSubWindow *window) const;
    // A new, hidden document window, loaded.
    frmCueforge *newDocumentWindow();
    void updateOwnMenu();
    bool closeDocumentWindows();

    QMdiArea *m_area = nullptr;
    QToolBar *m_toolbar = nullptr;
    QLabel *m_insertPanel = nullptr;
    std::vector<QMenu *> m_menus;
    std::map<std::string, std::unique_ptr<QActionMenuItem>, std::less<>> m_items;
    std::map<std::string, std::unique_ptr<QActionMenuItem>, std::less<>> m_buttons;
    std::vector<frmCueforge *> m_documents;
    std::vector<std::unique_ptr<CueSubWindow>> m_subWindows;
};

} // namespace cueforge
