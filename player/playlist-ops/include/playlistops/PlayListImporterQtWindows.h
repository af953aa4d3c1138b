// The windows of an import in the player: Qt's file dialog, a message box
// and the progress dialog over the owner (the My List dialog).
#pragma once

#include "playlistops/PlayListImporter.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CPlayListImporterQtWindows : public CPlayListImporterWindowsInterface {
  public:
    using PageBuilders =
        std::function<std::unique_ptr<CMoviePageBuilder>(std::string_view extension)>;
    // `owner` may be null; `pageBuilders` may be empty (no pages are made).
    CPlayListImporterQtWindows(QWidget *owner, CPlayListShellInterface &shell,
                               PageBuilders pageBuilders = {});

    bool getOpenFileNames(const FileDialogRequest &request,
                          std::vector<std::string> &names) override;
    void showMessage(std::string_view text) override;
    std::unique_ptr<CProgressUI> createProgress(bool large) override;
    std::unique_ptr<CMoviePageBuilder> createMoviePageBuilder(std::string_view extension) override;

  private:
    QPointer<QWidget> m_owner;
    CPlayListShellInterface &m_shell;
    PageBuilders m_pageBuilders;
};
