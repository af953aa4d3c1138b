/*
 * Runs a wizard as a modal dialog whose page logic lives in the controller. Each button click
 * first copies the shown page's controls back, then asks the controller to move, and showActive
 * then draws whatever page the controller reports as active. Pages are built by the factory on
 * first visit and kept in m_pages. Calls into the controller from run, showEvent and the buttons
 * go through guarded, which turns an exception into a cancelled dialog that run rethrows to its
 * caller.
 */
#include "wizards/WizardSheet.h"

#include <QHBoxLayout>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The Flash area is 95x158 dialog units at 5,12 in a 341x217 page.
constexpr QSize MovieAreaSize(143, 257);
// Both sizes are the dialog units times 1.5 across and 1.625 down, rounded up: 341 gives 511.5 and
// so 512, 217 gives 352.6 and so 353.
constexpr QSize PageSize(512, 353);

} // namespace

CWizardPage::CWizardPage(int dialogId, QWidget *parent) : QWidget(parent) {
    setObjectName(QString::number(dialogId));
    m_movieArea = new QWidget;
    m_movieArea->setObjectName(QStringLiteral("1058"));
    m_movieArea->setFixedSize(MovieAreaSize);
    m_content = new QWidget;
    auto *movieColumn = new QVBoxLayout;
    movieColumn->setContentsMargins(0, 0, 0, 0);
    movieColumn->addSpacing(12);
    movieColumn->addWidget(m_movieArea);
    movieColumn->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addLayout(movieColumn);
    layout->addWidget(m_content, 1);
    setMinimumSize(PageSize);
}

// The page count is read once here. Each slot of m_pages stays null until showActive first needs
// that page.
CWizardSheet::CWizardSheet(const QString &caption, CWizardController &controller, PageFactory pages,
                           QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_controller(controller), m_factory(std::move(pages)),
      m_pages(std::size_t(controller.pageCount()), nullptr) {
    setWindowTitle(caption);
    setModal(true);
    m_stack = new QStackedWidget(this);
    m_back = new QPushButton(QStringLiteral("戻る(&B)"), this);
    m_next = new QPushButton(QStringLiteral("次へ(&N)"), this);
    m_finish = new QPushButton(QStringLiteral("完了"), this);
    m_cancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    m_back->setObjectName(QString::number(Wizard::IdBack));
    m_next->setObjectName(QString::number(Wizard::IdNext));
    m_finish->setObjectName(QString::number(Wizard::IdFinish));
    m_cancel->setObjectName(QString::number(Wizard::IdCancel));
    m_next->setDefault(true);
    m_finish->hide();
    connect(m_back, &QPushButton::clicked, this, &CWizardSheet::back);
    connect(m_next, &QPushButton::clicked, this, &CWizardSheet::next);
    connect(m_finish, &QPushButton::clicked, this, &CWizardSheet::finish);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_back);
    buttons->addWidget(m_next);
    buttons->addWidget(m_finish);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_stack);
    layout->addLayout(buttons);
    // The dialog follows its layout's size hint, so the operator cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

CWizardSheet::~CWizardSheet() = default;

// Starts the controller, shows the dialog and closes the controller once, whether the wizard was
// finished, cancelled or failed.
int CWizardSheet::run() {
    if (!m_started)
        guarded([this] {
            // Set before start, so that the show event sent by exec does not start the controller
            // again.
            m_started = true;
            m_controller.start();
            showActive();
        });
    // A failed start leaves no page worth showing, so exec is skipped and only the closing
    // remains.
    const int result = m_error ? int(Wizard::IdCancel) : exec();
    if (!m_closed) {
        m_closed = true;
        guarded([this] { m_controller.close(); });
    }
    if (m_error) {
        // The error is cleared before it is thrown, and thrown only after the controller has been
        // closed.
        std::exception_ptr error = m_error;
        m_error = nullptr;
        std::rethrow_exception(error);
    }
    // QDialog::reject ends exec with 0, so every result but IdFinish is mapped to IdCancel.
    return result == Wizard::IdFinish ? result : int(Wizard::IdCancel);
}

// Covers a sheet shown without run; m_started keeps the two paths from both starting it.
void CWizardSheet::showEvent(QShowEvent *event) {
    if (!m_started)
        guarded([this] {
            m_started = true;
            m_controller.start();
            showActive();
        });
    QDialog::showEvent(event);
}

// Exceptions must not pass through Qt's event loop, so they stop here and are kept for run.
void CWizardSheet::guarded(const std::function<void()> &call) {
    try {
        call();
    } catch (const std::exception &e) {
        fail(std::current_exception(), e.what());
    } catch (...) {
        fail(std::current_exception(), "unknown error");
    }
}

void CWizardSheet::fail(std::exception_ptr error, const std::string &what) {
    const std::string text = "CWizardSheet: " + windowTitle().toStdString() + ": " + what;
    if (m_logger)
        m_logger(4, text);
    else
        qWarning("%s", text.c_str());
    // The first error wins; a later one, such as a failing close, is only logged.
    if (!m_error)
        m_error = error;
    // Before exec there is no dialog to end, and run looks at m_error itself.
    if (isVisible())
        done(Wizard::IdCancel);
}

void CWizardSheet::next() {
    guarded([this] {
        // The controller decides from the stored values, so the page is read before the move.
        if (CWizardPage *shown = currentPage())
            shown->readControls();
        m_controller.next();
        showActive();
    });
}

void CWizardSheet::back() {
    guarded([this] {
        if (CWizardPage *shown = currentPage())
            shown->readControls();
        m_controller.back();
        showActive();
    });
}

void CWizardSheet::finish() {
    bool finished = false;
    guarded([&] {
        if (CWizardPage *shown = currentPage())
            shown->readControls();
        finished = m_controller.finish();
    });
    // A refused finish leaves the sheet open on the same page for the operator to correct.
    if (finished && !m_error)
        done(Wizard::IdFinish);
}

void CWizardSheet::showActive() {
    const int index = m_controller.activePage();
    if (index < 0 || std::size_t(index) >= m_pages.size())
        return;
    // A reference to the slot, so that the page made below is remembered.
    CWizardPage *&shown = m_pages[std::size_t(index)];
    if (!shown) {
        shown = m_factory(index);
        m_stack->addWidget(shown);
        if (m_movies)
            m_movies->load(m_controller.movieKind(), shown->movieArea());
    }
    // Runs on every visit, since another page may have changed what this one shows.
    shown->updateControls();
    m_stack->setCurrentWidget(shown);
    const int value = m_controller.buttons();
    m_back->setEnabled(value & Wizard::ButtonBack);
    // Finish takes the place of Next: with both bits set, only Finish is visible and becomes the
    // default button.
    const bool finishShown = value & Wizard::ButtonFinish;
    m_finish->setVisible(finishShown);
    m_next->setVisible(!finishShown && (value & Wizard::ButtonNext));
    (finishShown ? m_finish : m_next)->setDefault(true);
}

// Null for an index out of range and also for a page not visited yet.
CWizardPage *CWizardSheet::page(int index) const {
    if (index < 0 || std::size_t(index) >= m_pages.size())
        return nullptr;
    return m_pages[std::size_t(index)];
}

CWizardPage *CWizardSheet::currentPage() const {
    return qobject_cast<CWizardPage *>(m_stack->currentWidget());
}

QPushButton *CWizardSheet::button(int id) const {
    switch (id) {
    case Wizard::IdBack:
        return m_back;
    case Wizard::IdNext:
        return m_next;
    case Wizard::IdFinish:
        return m_finish;
    case Wizard::IdCancel:
        return m_cancel;
    default:
        return nullptr;
    }
}
