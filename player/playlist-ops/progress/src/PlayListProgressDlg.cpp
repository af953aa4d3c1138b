/*
 * Shows a progress window that a long operation drives by calls. create() disables the owner and
 * opens the window, and the destructor enables the owner again. In between, the bar calls and
 * isCancelled() let waiting events run first, which is how a click gets through during the work.
 * The button, keys and close box only set m_cancelRequested, which isCancelled() reads and clears.
 */
#include "playlistops/PlayListProgressDlg.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

namespace {

// The window's own strings by their ids.
QString stringOf(int id) {
    if (id == 115)
        return QString::fromUtf8("マイリスト編成");
    return {};
}

} // namespace

CPlayListProgressDlg::CPlayListProgressDlg(int captionId)
    : QDialog(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowCloseButtonHint),
      m_captionId(captionId ? captionId : 115) {
    // The window has no Qt parent: the owner may be destroyed by an event
    // handled in the middle of the work, and must not take the operation's
    // own sink with it.
    setObjectName("114");
    setModal(false);
    m_message = new QLabel(this);
    m_message->setObjectName("1005");
    m_percent = new QLabel(" 0 %", this);
    m_percent->setObjectName("1004");
    m_bar = new QProgressBar(this);
    m_bar->setObjectName("1003");
    m_bar->setTextVisible(false);
    m_cancel = new QPushButton(QString::fromUtf8("ｷｬﾝｾﾙ"), this);
    m_cancel->setObjectName("2");
    m_cancel->setDefault(true);
    m_cancel->setAutoDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, [this] { requestCancel(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->addWidget(m_message);
    layout->addWidget(m_percent, 0, Qt::AlignHCenter);
    layout->addWidget(m_bar);
    layout->addSpacing(8);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);
    m_message->setMinimumWidth(240);
    m_cancel->setMinimumWidth(76);
}

CPlayListProgressDlg::~CPlayListProgressDlg() {
    restoreOwner();
}

bool CPlayListProgressDlg::create(QWidget *owner) {
    QWidget *window = owner ? owner->window() : nullptr;
    if (!window)
        return false;
    // Held in a QPointer, which turns null if an event handled during the work destroys the owner.
    m_owner = window;
    // Only a window found enabled is marked, so one that was already disabled is not enabled at
    // the end.
    if (window->isEnabled()) {
        window->setEnabled(false);
        m_ownerDisabled = true;
    }
    m_bar->setRange(m_lower, m_upper);
    m_pos = m_lower;
    m_bar->setValue(m_lower);
    setWindowTitle(stringOf(m_captionId));
    m_cancel->setEnabled(m_cancelEnabled);
    // show() creates the native window; before it windowHandle() is null and no transient parent
    // could be set.
    show();
    // Kept above the owner without belonging to it.
    if (windowHandle() && window->windowHandle())
        windowHandle()->setTransientParent(window->windowHandle());
    return true;
}

void CPlayListProgressDlg::restoreOwner() {
    if (m_ownerDisabled && m_owner)
        m_owner->setEnabled(true);
    m_ownerDisabled = false;
}

void CPlayListProgressDlg::requestCancel() {
    // Escape and the close box get here even when the button is grey, so the request is dropped
    // here.
    if (m_cancelEnabled)
        m_cancelRequested = true;
}

void CPlayListProgressDlg::reject() {
    requestCancel();
}

void CPlayListProgressDlg::accept() {
    requestCancel();
}

void CPlayListProgressDlg::closeEvent(QCloseEvent *event) {
    requestCancel();
    event->ignore();
}

void CPlayListProgressDlg::pumpMessages() {
    // Handlers run inside the caller's call and must not delete this window, whose members are
    // used right after.
    QCoreApplication::processEvents();
}

bool CPlayListProgressDlg::isCancelled() {
    // Events go first so that a click still in the queue counts; several requests since the last
    // call are reported as one.
    pumpMessages();
    const bool cancelled = m_cancelRequested;
    m_cancelRequested = false;
    return cancelled;
}

void CPlayListProgressDlg::setText(std::string_view text) {
    m_message->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void CPlayListProgressDlg::setRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    m_bar->setRange(lower, upper);
}

void CPlayListProgressDlg::setStep(int step) {
    m_step = step;
}

// The bar's new position, starting over from the lower end once it passes
// the upper one; answers the previous position.
int CPlayListProgressDlg::moveTo(int position) {
    const int previous = m_pos;
    // The upper end itself stays, as a full bar. In a range of 0 to 4, position 5 becomes 0 + 1 %
    // 4 = 1 and 8 becomes 0. An empty range skips the wrap, whose modulus would be zero.
    m_pos = position > m_upper && m_upper > m_lower
                ? m_lower + (position - m_upper) % (m_upper - m_lower)
                : position;
    m_bar->setValue(m_pos);
    return previous;
}

int CPlayListProgressDlg::setPos(int position) {
    pumpMessages();
    const int previous = moveTo(position);
    updatePercent(position);
    return previous;
}

int CPlayListProgressDlg::offsetPos(int delta) {
    pumpMessages();
    const int previous = moveTo(m_pos + delta);
    // m_pos may have wrapped, so the position asked for is rebuilt: from 4 with delta 1 in a range
    // of 0 to 4 it is 5, or 125 percent, shown as "25%".
    updatePercent(previous + delta);
    return previous;
}

int CPlayListProgressDlg::stepIt() {
    pumpMessages();
    const int previous = moveTo(m_pos + m_step);
    updatePercent(previous + m_step);
    return previous;
}

void CPlayListProgressDlg::updatePercent(int value) {
    const QString text = QString::fromStdString(PlayListTool::percentText(value, m_lower, m_upper));
    if (m_percent->text() != text)
        m_percent->setText(text);
}
