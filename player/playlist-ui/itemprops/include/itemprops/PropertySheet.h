// A property sheet in the framework's manner: pages on tabs above OK,
// キャンセル and 適用(&A). A page's controls are made the first time it is
// shown (OnInitDialog); each time a page becomes the current one it gets
// OnSetActive; OK and 適用(&A) call OnApply on every page that was shown, in
// order, and a page that refuses becomes the current one and keeps the
// sheet open. 適用(&A) is enabled by a page's SetModified and disabled again
// by a successful apply.
//
// A page operation that throws is the end of that command, not of the
// program: the sheet hands the error to its error handler (a log) and stays
// open.
#pragma once

#include <QDialog>
#include <QString>

#include <string>

#include <exception>
#include <functional>
#include <vector>

class CPropertySheet;
class QPushButton;
class QTabWidget;

class CPropertyPage : public QWidget {
  public:
    // The page's dialog id names it; the caption is its tab's text.
    CPropertyPage(int dialogId, QString caption);

    const QString &caption() const { return m_caption; }
    bool isInitialized() const { return m_initialized; }
    // Enables the sheet's 適用(&A).
    void SetModified(bool changed = true);

    virtual void OnInitDialog() {}
    virtual bool OnSetActive() { return true; }
    // False keeps the sheet open on this page.
    virtual bool OnApply() { return true; }

    // Runs a handler of the page's own controls under the sheet's guard.
    bool guarded(const std::string &where, const std::function<void()> &work);

  private:
    friend class CPropertySheet;
    QString m_caption;
    CPropertySheet *m_sheet = nullptr;
    bool m_initialized = false;
};

class CPropertySheet : public QDialog {
  public:
    // Button ids: IDOK 1, IDCANCEL 2, ID_APPLY_NOW 0x3021.
    static constexpr int IdApplyNow = 0x3021;
    using ErrorHandler = std::function<void(const std::string &where, std::exception_ptr error)>;

    explicit CPropertySheet(const QString &caption, QWidget *parent = nullptr);
    ~CPropertySheet() override;

    // The sheet owns the page. Pages are added before the sheet shows.
    void AddPage(CPropertyPage *page);
    int GetPageCount() const { return int(m_pages.size()); }
    CPropertyPage *GetPage(int index) const;
    int GetActiveIndex() const;
    // The page shown first (before the sheet shows) or now.
    void SetActivePage(int index);
    void setErrorHandler(ErrorHandler handler) { m_errorHandler = std::move(handler); }

    // 適用(&A): OnApply of every page shown; false at the first refusal.
    bool apply();
    QPushButton *button(int id) const;
    QTabWidget *tabs() const { return m_tabs; }
    void onPageModified();
    // Runs the work; an error it throws goes to the error handler.
    bool guarded(const std::string &where, const std::function<void()> &work);

  protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;
    void accept() override;

  private:
    void activate(int index);
    // Grows the sheet to show its pages whole; it never shrinks under the
    // operator's size.
    void growToShowPages();

    QTabWidget *m_tabs;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    QPushButton *m_apply;
    std::vector<CPropertyPage *> m_pages;
    int m_startPage = 0;
    bool m_shown = false;
    ErrorHandler m_errorHandler;
};
