// What the clipboard holds, classified once per clipboard change: no text,
// text, or a playlist document of a type the editor knows. The document's
// rows are read only when a paste first asks for them. The clipboard text
// comes from anywhere, so only the project's DOM parses it, which loads no
// DTD and no external entity.
#pragma once

#include <memory>

namespace cueforge {

class PlayListDocument;

class PasteProvider {
  public:
    enum FormatType { NoText = 0, Text = 1, Document = 2 };

    PasteProvider();
    ~PasteProvider();

    void UpdateData();
    // The clipboard's document with its rows read; null when there is none
    // or it does not read.
    PlayListDocument *getDocument();
    bool isEnableRowPaste(const PlayListDocument *document) const;
    int formatType() const { return m_formatType; }

  private:
    int m_formatType = NoText;
    std::unique_ptr<PlayListDocument> m_document;
    bool m_read = false;
};

} // namespace cueforge
