// The document types of the editor, read at start from the installation's
// "Document.xml" and "Extension.xml": per type its properties, its columns,
// its default new row, the file-dialog filters, the detection of a file's
// type and the making of documents.
#pragma once

#include "ComSupport.h"
#include "KeyedList.h"

#include <memory>
#include <string>
#include <vector>

namespace cueforge {

class MainFrame;
class PlayListDocument;

// A file-dialog filter: a description and an extension without its dot.
class Filter {
  public:
    std::string comment;
    std::string Extention;
};

// Filters keyed by extension, compared without letter case.
class Filters {
  public:
    // The new filter, or null (nothing added) when one of that extension is
    // there already: the first one added wins.
    Filter *Add(const std::string &comment, const std::string &extention);
    const Filter &Item(int index) const { return m_filters.at(std::size_t(index)); }
    void Remove(int index) { m_filters.erase(m_filters.begin() + index); }
    int Count() const { return int(m_filters.size()); }

  private:
    std::vector<Filter> m_filters;
};

// Texts keyed by text.
class PlayListTemplateEnum {
  public:
    void Add(const std::string &value, const std::string &key) { m_items.add(key, value); }
    // "" when the key is not there.
    std::string Item(const std::string &key) const;
    bool Exists(const std::string &key) const { return m_items.find(key) != nullptr; }
    void Remove(const std::string &key) { m_items.remove(key); }
    int Count() const { return int(m_items.size()); }

  private:
    KeyedList<std::string> m_items;
};

// Texts in order.
class PlayListTemplateList {
  public:
    void Add(const std::string &value) { m_items.push_back(value); }
    const std::string &Item(int index) const { return m_items.at(std::size_t(index)); }
    void Remove(int index) { m_items.erase(m_items.begin() + index); }
    int Count() const { return int(m_items.size()); }
    const std::vector<std::string> &items() const { return m_items; }

  private:
    std::vector<std::string> m_items;
};

// The tables of one document type, as a document carries them.
class PlayListTemplate {
  public:
    PlayListTemplateEnum properties;
    ComPtr<IKWBRecord> element;
    PlayListTemplateList aliases;
    PlayListTemplateList names;
    ComPtr<IKWBRecordMapKeys> keywords;
    // The default row, or null when the type has none.
    ComPtr<IKWBRecord> newRow;

    // Absolute paths (application Settings\PlayList) of the property
    // "scheme" (0) or "schemeParameter" (1), and of "newFile" (0),
    // "newRowFile" (1) or "emptyFile" (2); "" for another kind.
    std::string getScheme(int kind) const;
    std::string getTemplate(int kind) const;
};

class DocumentTemplate {
  public:
    // Runs the start-up steps; a step that fails stops the rest silently.
    explicit DocumentTemplate(MainFrame &mainFrame);
    ~DocumentTemplate();

    PlayListTemplateList getDocumentType() const;
    PlayListTemplateEnum getProperties(const std::string &type) const;
    ComPtr<IKWBRecord> getElement(const std::string &type) const;
    PlayListTemplateList getAliases(const std::string &type) const;
    PlayListTemplateList getNames(const std::string &type) const;
    ComPtr<IKWBRecordMapKeys> getKeywords(const std::string &type) const;
    ComPtr<IKWBRecord> getNewRow(const std::string &type) const;
    std::string getScheme(const std::string &type, int kind) const;
    std::string getTemplate(const std::string &type, int kind) const;

    // A new document of the type with no book yet; null for a name that is
    // not a document type. Throws kiv::com::ComError when the document's
    // playlist utility cannot be made.
    std::unique_ptr<PlayListDocument> createDocument(const std::string &type) const;
    // An empty document of the source's type (source type 0: a path, 1: XML
    // text), or null; the reasons go to `errors` when given.
    std::unique_ptr<PlayListDocument> loadDocument(const std::string &source, int sourceType,
                                                   IKWBErrors *errors) const;

    const std::string &getFilter() const { return m_filter; }
    void setFilter(std::string filter) { m_filter = std::move(filter); }
    Filters &getFilters() { return m_filters; }
    Filters &getDefaultFilters() { return m_defaultFilters; }

  private:
    struct TypeColumns {
        PlayListTemplateList aliases;
        PlayListTemplateList names;
        ComPtr<IKWBRecordMapKeys> keywords;
    };

    bool openDocumentList();
    void initProperties();
    bool initFilters();
    void initKeywords();
    void initNewRows();
    std::string playListPath(const std::string &type, const char *property) const;

    MainFrame &m_mainFrame;
    ComPtr<ITrove> m_trove;
    ComPtr<IKWBRecordSet> m_propertiesSet, m_elementSet;
    KeyedList<ComPtr<IKWBRecord>> m_propertiesByType;
    KeyedList<ComPtr<IKWBRecord>> m_elementsByType;
    KeyedList<TypeColumns> m_columnsByType;
    KeyedList<ComPtr<IKWBRecordSet>> m_newRowsByType;
    Filters m_filters;
    Filters m_defaultFilters;
    std::string m_filter;
};

} // namespace cueforge
