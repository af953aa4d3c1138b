/*
 * Shows a log in a read-only text box with a context menu of its own. Text arrives through setLog,
 * which replaces everything, or appendToLog, which adds to it; both then scroll to the end. Select
 * and copy are done here, while clearing is only requested by a signal and hiding goes through the
 * command registry, so the log's text and the window's visibility are decided elsewhere.
 */
#include "frmOutput.h"

#include "Clipboard.h"
#include "CommandRegistry.h"
#include "DefaultKeys.h"

#include <QKeyEvent>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

namespace cueforge {

frmOutput::frmOutput(QWidget *owner) : CueToolWindow(owner) {
    setObjectName(QStringLiteral("frmOutput"));
    setWindowTitle(QStringLiteral("出力"));
    m_edit = new QPlainTextEdit(this);
    m_edit->setObjectName(QStringLiteral("editOutput"));
    m_edit->setReadOnly(true);
    m_edit->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_edit);
    m_edit->installEventFilter(this);
    buildContextMenu();
}

void frmOutput::buildContextMenu() {
    // The box's own edit menu would offer editing a read-only log; this
    // one takes its place.
    m_edit->setContextMenuPolicy(Qt::CustomContextMenu);
    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("mnuOutput"));
    m_menu->addAction(QStringLiteral("全て選択(&A)"), m_edit, &QPlainTextEdit::selectAll);
    m_menu->addAction(QStringLiteral("コピー(&C)"), this, &frmOutput::copySelection);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("クリア(R)"), this, &frmOutput::clearRequested);
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("非表示(&H)"), this,
                      [] { Commands::execute("CueCmdShowOutput", nullptr); });
    connect(m_edit, &QWidget::customContextMenuRequested, this, [this](const QPoint &position) {
        // The position is in viewport coordinates, as a scroll area reports it, so the viewport
        // maps it to the screen.
        m_edit->setFocus();
        m_menu->popup(m_edit->viewport()->mapToGlobal(position));
    });
}

void frmOutput::copySelection() {
    // The fragment's plain text has ordinary line breaks, where selectedText() would give Unicode
    // paragraph separators. Without a clipboard object nothing is copied.
    if (IClipboard *clipboard = Clipboard::get())
        clipboard->setText(m_edit->textCursor().selection().toPlainText().toStdString());
}

bool frmOutput::eventFilter(QObject *watched, QEvent *event) {
    if (watched != m_edit)
        return CueToolWindow::eventFilter(watched, event);
    if (handleDefaultKey(event))
        return true;
    // Ctrl+A selects the log here, whatever a menu of the main window
    // makes of it elsewhere.
    if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_A && key->modifiers() == Qt::ControlModifier) {
            // Accepting the ShortcutOverride keeps a menu shortcut from taking the key; the
            // selection is made once, on the KeyPress that follows.
            event->accept();
            if (event->type() == QEvent::KeyPress)
                m_edit->selectAll();
            return true;
        }
    }
    return CueToolWindow::eventFilter(watched, event);
}

void frmOutput::setLog(const QString &text) {
    m_edit->setPlainText(text);
    showEnd();
}

void frmOutput::appendToLog(const QString &text) {
    // A cursor of its own writes at the end wherever the user's cursor stands; read-only stops
    // typing, not changes made through the document.
    QTextCursor end(m_edit->document());
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    showEnd();
}

void frmOutput::showEnd() {
    // Moving the visible cursor also drops a selection the user had made.
    m_edit->moveCursor(QTextCursor::End);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

} // namespace cueforge
