// The system clipboard as the editor uses it: plain text only. The program
// installs the real one; without one the clipboard counts as empty.
#pragma once

#include <string>

namespace cueforge {

class IClipboard {
  public:
    virtual ~IClipboard() = default;
    virtual bool hasText() const = 0;
    virtual std::string text() const = 0;
    virtual void setText(const std::string &text) = 0;
};

namespace Clipboard {
void set(IClipboard *clipboard);
// Null while none is installed.
IClipboard *get();
} // namespace Clipboard

// A text box of a document window with its selection, as the clipboard
// commands edit it.
class ITextBox {
  public:
    virtual ~ITextBox() = default;
    virtual std::string text() const = 0;
    virtual std::string selectedText() const = 0;
    // Selects `length` characters from `start`.
    virtual void select(int start, int length) = 0;
    virtual int cursorPosition() const = 0;
    // Replaces the selection (or inserts at the caret) as typing would.
    virtual void replaceSelection(const std::string &text) = 0;
};

} // namespace cueforge
