#include "frmOutput.h"

#include <QCloseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QVBoxLayout>

namespace cueforge {

frmOutput::frmOutput(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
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
}

void frmOutput::setLog(const QString &text) {
    m_edit->setPlainText(text);
    m_edit->moveCursor(QTextCursor::End);
    m_edit->verticalScrollBar()->setValue(m_edit->verticalScrollBar()->maximum());
}

void frmOutput::closeByProgram() {
    m_programClose = true;
    close();
}

void frmOutput::closeEvent(QCloseEvent *event) {
    if (m_programClose) {
        event->accept();
        return;
    }
    event->ignore();
    hide();
    emit hiddenByUser();
}

} // namespace cueforge
