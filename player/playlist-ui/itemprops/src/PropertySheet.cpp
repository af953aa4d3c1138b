/*
 * Runs a tabbed dialog whose pages are built the first time they are activated. Before the first
 * show, tab changes are ignored and SetActivePage() only notes the start page; from then on each
 * tab change goes through activate(), which initializes the page if needed and tells it that it is
 * active. Pages report edits through SetModified(), which enables Apply. OK and Apply both run
 * apply() over the initialized pages, and exceptions from page code end in guarded().
 */
#include "itemprops/PropertySheet.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QMetaObject>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

CPropertyPage::CPropertyPage(int dialogId, QString caption) : m_caption(std::move(caption)) {
    setObjectName(QString::number(dialogId));
}

void CPropertyPage::SetModified(bool changed) {
    // Passing false has no effect: a page cannot take back the modified state, since other pages
    // may have changes too.
    if (changed && m_sheet)
        m_sheet->onPageModified();
}

bool CPropertyPage::guarded(const std::string &where, const std::function<void()> &work) {
    // On a sheet, errors reach the sheet's error handler. A page used alone has none, so the
    // result false is the only sign of failure.
    if (m_sheet)
        return m_sheet->guarded(where, work);
    try {
        work();
        return true;
    } catch (...) {
        return false;
    }
}

CPropertySheet::CPropertySheet(const QString &caption, QWidget *parent) : QDialog(parent) {
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    m_tabs = new QTabWidget(this);
    layout->addWidget(m_tabs);
    auto *buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_cancel = buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    m_apply = buttons->addButton(QStringLiteral("適用(&A)"), QDialogButtonBox::ApplyRole);
    m_ok->setObjectName("1");
    m_cancel->setObjectName("2");
    m_apply->setObjectName(QString::number(IdApplyNow));
    m_ok->setDefault(true);
    m_apply->setEnabled(false);
    layout->addWidget(buttons);
    connect(m_ok, &QPushButton::clicked, this, &CPropertySheet::accept);
    connect(m_cancel, &QPushButton::clicked, this, &CPropertySheet::reject);
    connect(m_apply, &QPushButton::clicked, this, [this] {
        // If a page refuses, the button stays enabled so that the user can correct the input and
        // try again.
        if (apply())
            m_apply->setEnabled(false);
    });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // Adding the first tab already makes it current and emits this signal. The test keeps that
        // page from being built before the sheet is shown.
        if (m_shown)
            activate(index);
    });
}

CPropertySheet::~CPropertySheet() = default;

void CPropertySheet::AddPage(CPropertyPage *page) {
    // The page needs the sheet for SetModified() and guarded(). Pages are stored in the order of
    // their tabs, so one index serves both.
    page->m_sheet = this;
    m_pages.push_back(page);
    m_tabs->addTab(page, page->caption());
}

CPropertyPage *CPropertySheet::GetPage(int index) const {
    // Null covers -1 as well, the index QTabWidget gives when it has no tabs.
    return index >= 0 && index < GetPageCount() ? m_pages[std::size_t(index)] : nullptr;
}

int CPropertySheet::GetActiveIndex() const {
    return m_shown ? m_tabs->currentIndex() : m_startPage;
}

void CPropertySheet::SetActivePage(int index) {
    if (index < 0 || index >= GetPageCount())
        return;
    if (!m_shown) {
        m_startPage = index;
        return;
    }
    m_tabs->setCurrentIndex(index);
}

void CPropertySheet::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (m_shown)
        return;
    // Must be set before the tab is switched, because the currentChanged handler does nothing
    // while it is false. A later show after hiding returns above and activates nothing again.
    m_shown = true;
    if (m_tabs->currentIndex() != m_startPage)
        m_tabs->setCurrentIndex(m_startPage); // activates through currentChanged
    else
        activate(m_startPage);
}

void CPropertySheet::activate(int index) {
    CPropertyPage *page = GetPage(index);
    if (!page)
        return;
    if (!page->m_initialized) {
        // Set before the call, so that an OnInitDialog() that throws is not run a second time over
        // the controls it has already created.
        page->m_initialized = true;
        guarded("OnInitDialog()", [page] { page->OnInitDialog(); });
        // The page's controls exist only now: once they are laid out, the
        // sheet grows to show them whole.
        QMetaObject::invokeMethod(this, &CPropertySheet::growToShowPages, Qt::QueuedConnection);
    }
    guarded("OnSetActive()", [page] { page->OnSetActive(); });
}

void CPropertySheet::growToShowPages() {
    // Each dimension only grows: at 400 x 300 with a hint of 350 x 500 the sheet becomes 400 x
    // 500, and a size the user has enlarged is kept.
    const QSize wanted = size().expandedTo(sizeHint());
    if (wanted != size())
        resize(wanted);
}

bool CPropertySheet::event(QEvent *event) {
    // The base class handles the event first, so the size hint is read after the layout has
    // reacted to the request.
    const bool handled = QDialog::event(event);
    // A page that shows more controls (a mode that brings a row of its own)
    // asks for a new layout: its minimum alone would squeeze the controls
    // over each other, as a wrapped text counts for less than it shows.
    if (event->type() == QEvent::LayoutRequest && m_shown)
        growToShowPages();
    return handled;
}

bool CPropertySheet::apply() {
    for (int i = 0; i < GetPageCount(); ++i) {
        CPropertyPage *page = m_pages[std::size_t(i)];
        // A page that was never opened has no controls to read and nothing the user could have
        // changed.
        if (!page->m_initialized)
            continue;
        bool accepted = false;
        // If OnApply() throws, guarded() returns false; if it merely declines, accepted stays
        // false. Both stop the run and bring that page to the front, while the pages before it
        // remain applied.
        if (!guarded("OnApply()", [&] { accepted = page->OnApply(); }) || !accepted) {
            if (m_tabs->currentIndex() != i)
                m_tabs->setCurrentIndex(i);
            return false;
        }
    }
    return true;
}

void CPropertySheet::accept() {
    // A refusal leaves the dialog open on the page that caused it.
    if (apply())
        QDialog::accept();
}

QPushButton *CPropertySheet::button(int id) const {
    switch (id) {
    case 1:
        return m_ok;
    case 2:
        return m_cancel;
    case IdApplyNow:
        return m_apply;
    default:
        return nullptr;
    }
}

void CPropertySheet::onPageModified() {
    m_apply->setEnabled(true);
}

bool CPropertySheet::guarded(const std::string &where, const std::function<void()> &work) {
    try {
        work();
        return true;
    } catch (...) {
        // The exception ends here instead of passing through Qt's event handling. The handler
        // receives it as a pointer and can rethrow it to learn its type; without a handler only
        // the result false remains.
        if (m_errorHandler)
            m_errorHandler(where, std::current_exception());
        return false;
    }
}
