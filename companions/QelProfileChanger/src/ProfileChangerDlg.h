// The main dialog: the list of profiles, clone and delete, and the theme
// face in which a movie fills the window and talks to the dialog.
#pragma once

#include "ProfileChangerUi.h"
#include "QelProfileChangerApp.h"
#include "ThemeMovie.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class CProfileCloneDlg;

class CProfileChangerDlg : public QDialog {
    Q_OBJECT
  public:
    // The movie is asked for only in theme mode; the desktop folder is where
    // clone shortcuts go.
    CProfileChangerDlg(CQelProfileChangerApp &app,
                       std::function<std::unique_ptr<IThemeMovie>(QWidget *)> movieFactory,
                       std::string desktopFolder, QWidget *parent = nullptr);
    ~CProfileChangerDlg() override;

    int selectedIndex() const { return m_selected; }
    bool startAfterClose() const;
    void updateList(bool read);
    void onClone();
    void onDelete();
    void onFlashCall(const QString &request);
    void accept() override;

    // Runs the clone dialog; the program shows it modally, tests may answer it.
    std::function<int(CProfileCloneDlg &)> runCloneDialog;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void onInitDialog();

    CQelProfileChangerApp &m_app;
    std::unique_ptr<IThemeMovie> m_movie;
    std::string m_desktopFolder;
    QCheckBox *m_startAfter;
    QPushButton *m_clone;
    QPushButton *m_delete;
    QLabel *m_label;
    QListWidget *m_list;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    int m_selected = 0;
    bool m_flashReady = false;
};
