// One session repository: a repository file's entries, each an id and an XML
// value, read and written through the record set the file was opened on, with
// an index from entry id to record. Nothing reaches the disk before save().
//
// Texts are UTF-8. A failed COM call raises kiv::com::ComError.
#pragma once

#include "Trove2.h"
#include "kivcom/comptr.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

struct IXMLDOMDocument;

class CSessionRepository {
  public:
    CSessionRepository();
    virtual ~CSessionRepository();
    CSessionRepository(const CSessionRepository &) = delete;
    CSessionRepository &operator=(const CSessionRepository &) = delete;

    // Takes the entry set of the file at `path` and indexes it (a later
    // record of one id wins); clears the modified flag. False for no set.
    bool attach(std::string path, IKWBRecordSet *entrySet);
    // The stored element of an entry, exactly as it was put. False for an
    // unknown id and for an entry stored empty.
    bool getValue(std::string_view entryId, std::string &xml) const;
    // Stores an XML element (or "" for nothing) under the id, appending a
    // record for a new id. False, with nothing changed, when the text is
    // not a document on its own.
    bool putValue(std::string_view entryId, std::string_view xml);
    // Writes the file back when a put changed it; true when nothing needed
    // writing.
    bool save();

    bool isModified() const { return m_modified; }
    const std::string &getPath() const { return m_path; }

  private:
    void rebuildIndex();
    // A DOM document for reading and checking values, made once.
    IXMLDOMDocument *scratchDocument() const;

    std::string m_path;
    bool m_modified = false;
    kiv::com::ComPtr<IKWBRecordSet> m_entrySet;
    std::map<std::string, std::int32_t, std::less<>> m_index;
    mutable kiv::com::ComPtr<IXMLDOMDocument> m_document;
};
