/*
 * Translates a Qt key event into a key code and a modifier mask, asks the main frame for the
 * command bound to that pair and runs it.
 */
#include "DefaultKeys.h"

#include "MainFrame.h"
#include "PlayList.h"

#include <QKeyEvent>

namespace cueforge {

int virtualKeyCode(int qtKey) {
    // F1 gives 112, so F2 gives 113 and F4 gives 115.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    // Qt numbers these keys by their ASCII characters, so Key_A is already 65.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return qtKey;
    return 0;
}

std::unique_ptr<CueforgeCommand> defaultKeyCommand(const QKeyEvent &event) {
    const int code = virtualKeyCode(event.key());
    if (code == 0)
        return nullptr;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Bit mask of the modifiers: Ctrl+Shift gives 2 + 1 = 3.
    const int shift = (modifiers & Qt::ShiftModifier ? 1 : 0) |
                      (modifiers & Qt::ControlModifier ? 2 : 0) |
                      (modifiers & Qt::AltModifier ? 4 : 0);
    return PlayList::getMainFrame().getDefaultKeyCommand(code, shift);
}

bool handleDefaultKey(QEvent *event) {
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return false;
    std::unique_ptr<CueforgeCommand> command = defaultKeyCommand(*static_cast<QKeyEvent *>(event));
    if (!command)
        return false;
    event->accept();
    // One key stroke can arrive first as an override and then as a press; running the command on
    // both would toggle a window twice.
    if (event->type() == QEvent::KeyPress)
        command->doExecute(nullptr);
    return true;
}

} // namespace cueforge
