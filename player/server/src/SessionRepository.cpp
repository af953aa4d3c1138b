#include "server/SessionRepository.h"

#include "settings/SettingsStore.h"

#include "kivcom/comptr.h"
#include "msxml/msxml.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;

namespace {

constexpr std::string_view kEntryId = "REPOSITORY_ENTRY_ID";
constexpr std::string_view kEntryValue = "REPOSITORY_ENTRY_VALUE";

// A DOM document holding the text; none when the text is not a document.
ComPtr<IXMLDOMDocument> parsedDocument(std::string_view xml) {
    ComPtr<IXMLDOMDocument> document;
    throwIfFailed(createDOMDocument(&document));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(document->loadXML(Bstr::fromUtf8(xml), &loaded));
    return loaded != VARIANT_FALSE ? document : nullptr;
}

// The markup of the first element among the document element's children.
bool firstChildElementXml(IXMLDOMDocument *document, std::string &xml) {
    ComPtr<IXMLDOMElement> root;
    throwIfFailed(document->get_documentElement(root.put()));
    if (!root)
        return false;
    ComPtr<IXMLDOMNode> child;
    throwIfFailed(root->get_firstChild(child.put()));
    while (child) {
        DOMNodeType type = NODE_INVALID;
        throwIfFailed(child->get_nodeType(&type));
        if (type == NODE_ELEMENT) {
            Bstr markup;
            throwIfFailed(child->get_xml(markup.put()));
            xml = markup.utf8();
            return true;
        }
        ComPtr<IXMLDOMNode> next;
        throwIfFailed(child->get_nextSibling(next.put()));
        child = std::move(next);
    }
    return false;
}

} // namespace

CSessionRepository::CSessionRepository() = default;

CSessionRepository::~CSessionRepository() = default;

bool CSessionRepository::attach(std::string path, IKWBRecordSet *entrySet) {
    if (!entrySet)
        return false;
    m_entrySet = entrySet;
    rebuildIndex();
    m_path = std::move(path);
    m_modified = false;
    return true;
}

void CSessionRepository::rebuildIndex() {
    m_index.clear();
    CSettingsStore store;
    store.attach(m_entrySet.get());
    const std::int32_t count = store.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        store.setIndex(i);
        std::string id;
        if (store.getString(kEntryId, id))
            m_index.insert_or_assign(std::move(id), i);
    }
}

bool CSessionRepository::getValue(std::string_view entryId, std::string &xml) const {
    const auto found = m_index.find(entryId);
    if (found == m_index.end())
        return false;
    CSettingsStore store;
    store.attach(m_entrySet.get());
    store.setIndex(found->second);
    std::string stored;
    if (!store.getString(kEntryValue, stored))
        return false;
    const ComPtr<IXMLDOMDocument> document = parsedDocument(stored);
    return document && firstChildElementXml(document.get(), xml);
}

bool CSessionRepository::putValue(std::string_view entryId, std::string_view xml) {
    if (!m_entrySet)
        return false;
    const std::string value =
        xml.empty() ? std::string("<Value/>") : "<Value>" + std::string(xml) + "</Value>";
    // The text must be a document of its own, and the record keeps it
    // wrapped: a text that stands alone but not inside the wrapper (one that
    // starts with a declaration) would be stored as nothing.
    if (!xml.empty() && (!parsedDocument(xml) || !parsedDocument(value)))
        return false;

    CSettingsStore store;
    store.attach(m_entrySet.get());
    const auto found = m_index.find(entryId);
    if (found == m_index.end()) {
        const std::int32_t record = store.getCount();
        ComPtr<IKWBRecord> added;
        throwIfFailed(m_entrySet->add(nullptr, added.put()));
        m_index.insert_or_assign(std::string(entryId), record);
        store.setIndex(record);
        if (!store.setString(kEntryId, entryId))
            return false;
    } else {
        store.setIndex(found->second);
    }
    m_modified = true;
    return store.setString(kEntryValue, value);
}

bool CSessionRepository::save() {
    if (!m_modified)
        return true;
    CSettingsStore store;
    store.attach(m_entrySet.get());
    return store.save(m_path);
}
