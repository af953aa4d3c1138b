// The operator's control windows: the control page in a captioned window
// that cannot be closed, or full screen under the control bar movie.
#pragma once

#include "CastviewWebView.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <string>

// Makes the control bar's movie inside `parent` playing `moviePath`, and
// hands each call the movie makes out to `onCall`; none when it cannot.
using CastviewMovieFactory = std::function<QWidget *(QWidget *parent, const std::string &moviePath,
                                                     std::function<void(const QString &)> onCall)>;

// The strip above the full-screen page; its movie's "onClose" call asks the
// program to end.
class CControlBarDlg : public QWidget {
    Q_OBJECT

  public:
    CControlBarDlg(const CastviewMovieFactory &movies, const std::string &moviePath,
                   QWidget *parent);

    // The external-interface request of the movie: an "invoke" document.
    void onFlashCall(const QString &request);

  signals:
    void closeRequested();

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    QWidget *m_movie = nullptr;
};

// The control page in an ordinary window; only the program closes it.
class CControlFrameWnd : public QWidget {
    Q_OBJECT

  public:
    CControlFrameWnd(const CastviewWebViewFactory &webViews, const std::string &pagePath);
    kiv::browser::IBrowser *browser() const { return m_web.browser.get(); }

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    CastviewWebView m_web;
};

// The control page on the whole primary display, under the control bar.
class CControlWnd : public QWidget {
    Q_OBJECT

  public:
    static constexpr int BarHeight = 48;

    CControlWnd(const CastviewWebViewFactory &webViews, const std::string &pagePath,
                const CastviewMovieFactory &movies, const std::string &moviePath);
    kiv::browser::IBrowser *browser() const { return m_web.browser.get(); }
    CControlBarDlg *controlBar() const { return m_bar; }

  protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    CastviewWebView m_web;
    CControlBarDlg *m_bar;
};

// Whether the movie's request is the close call: an "invoke" document whose
// root is named exactly "onClose".
bool isControlBarCloseCall(const QString &request);
