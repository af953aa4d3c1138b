// The browser in a Qt WebEngine view. Local pages cannot reach remote URLs;
// the engine's sandbox is the program's choice (see kiv::flash::prepareWebEngine).
#pragma once

#include "kivbrowser/Browser.h"

#include <QWebEnginePage>

class QWebEngineProfile;
class QWebEngineView;
class QWidget;

namespace kiv::browser {

// A page whose script dialogs can be silenced.
class SilentPage : public QWebEnginePage {
  public:
    explicit SilentPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    void setSilent(bool silent) { m_silent = silent; }
    bool isSilent() const { return m_silent; }

  protected:
    void javaScriptAlert(const QUrl &origin, const QString &text) override;
    bool javaScriptConfirm(const QUrl &origin, const QString &text) override;
    bool javaScriptPrompt(const QUrl &origin, const QString &text, const QString &defaultValue,
                          QString *result) override;
    // A file input's dialog, the other dialog a page can open.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                            const QStringList &acceptedMimeTypes) override;

  private:
    bool m_silent = false;
};

class WebBrowser : public IBrowser {
  public:
    // The view is a child of `parent`; `profile` none: the default profile.
    explicit WebBrowser(QWidget *parent = nullptr, QWebEngineProfile *profile = nullptr);
    ~WebBrowser() override;
    WebBrowser(const WebBrowser &) = delete;
    WebBrowser &operator=(const WebBrowser &) = delete;

    QWebEngineView *view() const { return m_view; }
    SilentPage *page() const { return m_page; }

    void navigate(const std::string &path) override;
    void refresh() override;
    void back() override;
    void forward() override;
    std::string currentUrl() const override;
    void setSilent(bool silent) override;
    bool isSilent() const override;

  private:
    QWebEngineView *m_view;
    SilentPage *m_page;
    // The page asked for by the last navigate while it has not finished
    // loading: a refresh then asks for it again, since the view's own reload
    // would reload the page being left.
    QUrl m_pending;
};

} // namespace kiv::browser
