// The window of a wizard: pages in a stack above the buttons Back, Next,
// Finish and Cancel, in the form of the editor's link-movie wizard. The
// decisions are the controller's; a page only binds its controls. A page is
// built the first time it is shown. An error thrown while a page is set up or
// a button is handled ends the run without Finish and is thrown again from
// run(), so that it reaches the caller and not the event loop.
#pragma once

#include "wizards/WizardController.h"

#include <QDialog>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QPushButton;
class QStackedWidget;
class QWidget;

// Puts a wizard movie into a page's Flash area (control 1058).
class CWizardMovieSeam {
  public:
    virtual ~CWizardMovieSeam() = default;
    virtual void load(int kind, QWidget *area) = 0;
};

class CWizardPage : public QWidget {
    Q_OBJECT
  public:
    // The page's dialog id names it; `content` goes right of the movie area.
    CWizardPage(int dialogId, QWidget *parent = nullptr);

    QWidget *movieArea() const { return m_movieArea; }
    QWidget *content() const { return m_content; }

    // Controller to controls, each time the page is shown.
    virtual void updateControls() {}
    // Controls to controller, before a button is handled.
    virtual void readControls() {}

  private:
    QWidget *m_movieArea;
    QWidget *m_content;
};

class CWizardSheet : public QDialog {
    Q_OBJECT
  public:
    using PageFactory = std::function<CWizardPage *(int index)>;
    using Logger = std::function<void(int level, const std::string &text)>;

    CWizardSheet(const QString &caption, CWizardController &controller, PageFactory pages,
                 QWidget *parent = nullptr);
    ~CWizardSheet() override;

    void setMovieSeam(CWizardMovieSeam *movies) { m_movies = movies; }
    void setLogger(Logger logger) { m_logger = std::move(logger); }

    // Runs modally: Wizard::IdFinish when finished, else 2. An error met on
    // the way is thrown from here.
    int run();

    // The buttons, as the operator presses them.
    void next();
    void back();
    void finish();

    // The page of that index, when it was built.
    CWizardPage *page(int index) const;
    CWizardPage *currentPage() const;
    QPushButton *button(int id) const;
    // A call into the controller, guarded: an error ends the run.
    void guarded(const std::function<void()> &call);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void showActive();
    void fail(std::exception_ptr error, const std::string &what);

    CWizardController &m_controller;
    PageFactory m_factory;
    CWizardMovieSeam *m_movies = nullptr;
    Logger m_logger;
    QStackedWidget *m_stack;
    std::vector<CWizardPage *> m_pages;
    QPushButton *m_back;
    QPushButton *m_next;
    QPushButton *m_finish;
    QPushButton *m_cancel;
    std::exception_ptr m_error;
    bool m_started = false;
    bool m_closed = false;
};
