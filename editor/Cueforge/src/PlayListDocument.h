// The content of one document window: a playlist book of one document type,
// read from a book file (or from XML text), edited row by row and written
// back over the type's empty file. Rows are addressed by position; each
// row's fields stand in the column order of the type, so the value of
// column k is field 2k+1. Row moves and deletions act on the rows chapter
// and every target chapter alike, through the playlist utility.
#pragma once

#include "ComSupport.h"

#include <memory>
#include <optional>
#include <string>

namespace cueforge {

class PlayListTemplate;

class PlayListDocument {
  public:
    // Makes the document's playlist utility; throws kiv::com::ComError when
    // it cannot be made.
    explicit PlayListDocument(std::shared_ptr<PlayListTemplate> playListTemplate);
    ~PlayListDocument();

    const std::shared_ptr<PlayListTemplate> &getTemplate() const { return m_template; }
    void setTemplate(std::shared_ptr<PlayListTemplate> playListTemplate) {
        m_template = std::move(playListTemplate);
    }
    const std::string &LastUsedFile() const { return m_lastUsedFile; }
    void setLastUsedFile(std::string path) { m_lastUsedFile = std::move(path); }

    ComPtr<IPlayListBook> getBook() const { return m_book; }
    ComPtr<IPlayListChapter> parameters() const;
    ComPtr<IPlayListChapter> attributes() const;
    LONG Count() const;
    // True when there is a book with at least one chapter.
    bool isAvail() const;
    ComPtr<IPlayListBook> getListDataBook() const;
    ComPtr<IPlayListBook> getListTargetBook() const;

    // A field of the attributes chapter by key; null when there is none.
    ComPtr<IKWBField> getAttributeField(const std::string &key) const;
    // Adds the field to the attributes chapter; null when it cannot be added.
    ComPtr<IKWBField> createAttributeField(const std::string &key) const;
    // Replaces the rows with one per movie or picture file of the folder,
    // each made from `newRow` with the given defaults. False when the
    // folder or the new-row record does not serve.
    bool buildLinkMovieChapter(IKWBRecord *newRow, const std::string &folder,
                               const std::string &author, const std::string &genre, int gatherX,
                               int gatherY, int namingMethod);

    // Source type 0: a path, 1: XML text. On failure the book stays as it
    // was.
    bool readDocument(const std::string &source, int sourceType);
    // The type's empty file with the book's chapters written in, saved at
    // the destination (atomically). False when nothing was written.
    bool writeDocument(const std::string &destination) const;
    // The same document as the text a file of the type holds; nothing when
    // the type's empty file does not load.
    std::optional<std::string> documentXml() const;

    bool addRow();
    bool insertBeforeRow(LONG position);
    bool deleteRow(LONG position);
    bool isUpRow(LONG position) const;
    bool upRow(LONG position);
    bool isDownRow(LONG position) const;
    bool downRow(LONG position);

    // An empty document of the same type (read from its empty file; without
    // a book when that fails). The flag is not used.
    std::unique_ptr<PlayListDocument> Clone(bool copyChildren = false) const;

  private:
    ComPtr<IPlayListBook> buildBook(const std::string &source, int sourceType);
    bool utilityCall(HRESULT (_playListUtility::*operation)(IPlayListBook *, LONG, VARIANT_BOOL *),
                     LONG position) const;

    ComPtr<IPlayListBook> m_book;
    ComPtr<_playListUtility> m_utility;
    std::shared_ptr<PlayListTemplate> m_template;
    std::string m_lastUsedFile;
};

} // namespace cueforge
