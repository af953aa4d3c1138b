/*
 * Sorts the clipboard into no text, text or playlist document, in two stages. UpdateData loads a
 * document from the text to settle the format; getDocument fetches the text again on first
 * request, reads the document and then keeps it. The next UpdateData destroys that document, so a
 * pointer from getDocument must not be held across it.
 */
#include "PasteProvider.h"

#include "Clipboard.h"
#include "DocumentTemplate.h"
#include "PlayList.h"
#include "PlayListDocument.h"

namespace cueforge {

namespace Clipboard {
namespace {
IClipboard *g_clipboard = nullptr;
}
void set(IClipboard *clipboard) {
    g_clipboard = clipboard;
}
IClipboard *get() {
    return g_clipboard;
}
} // namespace Clipboard

namespace {

bool clipboardHasText() {
    IClipboard *clipboard = Clipboard::get();
    return clipboard && clipboard->hasText();
}

std::string typeOf(const PlayListDocument &document) {
    const auto &playListTemplate = document.getTemplate();
    return playListTemplate ? playListTemplate->properties.Item("type") : std::string();
}

} // namespace

PasteProvider::PasteProvider() = default;
PasteProvider::~PasteProvider() = default;

void PasteProvider::UpdateData() {
    m_document.reset();
    m_read = false;
    if (!clipboardHasText()) {
        m_formatType = NoText;
        return;
    }
    m_document =
        PlayList::getDocumentTemplate().loadDocument(Clipboard::get()->text(), stXML, nullptr);
    m_formatType = m_document ? Document : Text;
}

PlayListDocument *PasteProvider::getDocument() {
    if (m_formatType != Document || !m_document)
        return nullptr;
    if (m_read)
        return m_document.get();
    // The text may have gone since UpdateData. The format then drops to NoText, so later calls
    // stop at the first test.
    if (!clipboardHasText()) {
        m_formatType = NoText;
        return nullptr;
    }
    // A failed read leaves m_read false, so the next call tries again.
    m_read = m_document->readDocument(Clipboard::get()->text(), stXML);
    return m_read ? m_document.get() : nullptr;
}

bool PasteProvider::isEnableRowPaste(const PlayListDocument *document) const {
    if (!document || m_formatType != Document || !m_document)
        return false;
    return typeOf(*m_document) == typeOf(*document);
}

} // namespace cueforge
