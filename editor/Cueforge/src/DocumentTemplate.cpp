/*
 * Builds a catalogue of document types from settings files when constructed, then creates
 * documents from it. Construction runs in a fixed order: the type and element records are opened
 * and filed by type, the dialog filter is put together, and the column names and new-row records
 * are prepared from what was filed. Mapped records hold key and value side by side, so the value
 * of pair k sits at 2k + 1. createDocument gathers everything filed for one type into a template,
 * and loadDocument only finds out the type of a source before handing over to createDocument.
 */
#include "DocumentTemplate.h"

#include "MainFrame.h"
#include "Paths.h"
#include "PlayList.h"
#include "PlayListDocument.h"

namespace cueforge {

namespace {

// "type" has to stay first: the mapped records are filed by the value at position 1, which is the
// value of the first key.
const std::vector<std::string> PropertyNames = {"type",      "extension",      "comment",
                                                "emptyFile", "newFile",        "newRowFile",
                                                "scheme",    "schemeParameter"};

constexpr const char *DocumentFile = "Document.xml";
constexpr const char *ExtensionFile = "Extension.xml";
constexpr const char *PropertiesScheme = "Document_Properties_scheme.xml";
constexpr const char *ElementScheme = "Document_Element_scheme.xml";
constexpr const char *TypeScheme = "playlist_parameter_scheme.xml";

const char *schemeProperty(int kind) {
    switch (kind) {
    case 0:
        return "scheme";
    case 1:
        return "schemeParameter";
    default:
        return nullptr;
    }
}

// The numbers are a contract with the callers: initNewRows asks for kind 1 to get the row file. An
// unknown kind gives null, which the callers turn into an empty path.
const char *templateProperty(int kind) {
    switch (kind) {
    case 0:
        return "newFile";
    case 1:
        return "newRowFile";
    case 2:
        return "emptyFile";
    default:
        return nullptr;
    }
}

std::string playListSettingsPath(const std::string &file) {
    return PlayList::getMainFrame().getAbstPath(file, MainFrame::PlayListSettings);
}

// The error list is optional; with a null one the reason is dropped.
void addError(IKWBErrors *errors, const std::string &reason) {
    ComPtr<IKWBError> added;
    if (errors)
        errors->add(0, bstr(reason), added.put());
}

} // namespace

// ---- the small collections ------------------------------------------------------

Filter *Filters::Add(const std::string &comment, const std::string &extention) {
    // The first filter for an extension wins and a later one is refused with null, so the order in
    // which callers add filters decides which comment is shown.
    for (const Filter &filter : m_filters)
        if (sameKey(filter.Extention, extention))
            return nullptr;
    m_filters.push_back(Filter{comment, extention});
    return &m_filters.back();
}

std::string PlayListTemplateEnum::Item(const std::string &key) const {
    const std::string *value = m_items.find(key);
    return value ? *value : std::string();
}

std::string PlayListTemplate::getScheme(int kind) const {
    const char *property = schemeProperty(kind);
    return property ? playListSettingsPath(properties.Item(property)) : std::string();
}

std::string PlayListTemplate::getTemplate(int kind) const {
    const char *property = templateProperty(kind);
    return property ? playListSettingsPath(properties.Item(property)) : std::string();
}

// ---- DocumentTemplate -------------------------------------------------------------

DocumentTemplate::DocumentTemplate(MainFrame &mainFrame)
    : m_mainFrame(mainFrame), m_trove(PlayList::getDatabase()) {
    // Each step reads what the ones before it filed. If the list can't be opened, no type is
    // known; if only the filters fail, the types stay known but have no columns, keywords or new
    // row.
    if (!openDocumentList())
        return;
    initProperties();
    if (!initFilters())
        return;
    initKeywords();
    initNewRows();
}

DocumentTemplate::~DocumentTemplate() = default;

bool DocumentTemplate::openDocumentList() {
    auto settingsPath = [this](const char *file) {
        return fileEdge(m_mainFrame.getAbstPath(file, MainFrame::ApplicationSettings));
    };
    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(m_trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadFile(bstr(settingsPath(DocumentFile)), &loaded)) || !isTrue(loaded))
        return false;
    // Both sets are opened on the one connection, so the document list is loaded once and read
    // through two schemas, one for the properties and one for the elements.
    auto openSet = [&](const char *scheme, ComPtr<IKWBRecordSet> *set) {
        ComPtr<IKWBSchema> schema = loadSchema(m_trove.get(), settingsPath(scheme));
        VARIANT_BOOL opened = VARIANT_FALSE;
        return schema && SUCCEEDED(m_trove->createRecordSet(set->put())) && *set &&
               SUCCEEDED((*set)->openConnection(schema.get(), connection.get(), &opened)) &&
               isTrue(opened);
    };
    return openSet(PropertiesScheme, &m_propertiesSet) && openSet(ElementScheme, &m_elementSet);
}

void DocumentTemplate::initProperties() {
    ComPtr<IKWBRecordMapKeys> keys = mapKeys(m_trove.get(), PropertyNames);
    const LONG propertyCount = recordCount(m_propertiesSet.get());
    for (LONG i = 0; i < propertyCount; ++i) {
        ComPtr<IKWBRecord> mapped =
            mapRecord(m_trove.get(), keys.get(), recordAt(m_propertiesSet.get(), i).get());
        if (mapped)
            m_propertiesByType.add(valueAt(mapped.get(), 1), mapped);
    }
    // The element records are filed under the type as the properties record
    // stores it, "type" being its first pair.
    const LONG elementCount = recordCount(m_elementSet.get());
    // Records are paired by position, and the shorter set ends the loop: with three property
    // records and two element records, the third type gets no element.
    for (LONG i = 0; i < propertyCount && i < elementCount; ++i)
        m_elementsByType.add(valueAt(recordAt(m_propertiesSet.get(), i).get(), 1),
                             recordAt(m_elementSet.get(), i));
}

bool DocumentTemplate::initFilters() {
    ComPtr<IKWBConnection> connection;
    ComPtr<IKWBSchema> schema;
    ComPtr<IKWBRecordSet> set;
    VARIANT_BOOL loaded = VARIANT_FALSE, opened = VARIANT_FALSE;
    const std::string path =
        fileEdge(m_mainFrame.getAbstPath(ExtensionFile, MainFrame::ApplicationSettings));
    // The extension list is read through the schema of the properties set, so that set must
    // already be open.
    if (FAILED(m_trove->createConnection(connection.put())) || !connection ||
        FAILED(connection->loadFile(bstr(path), &loaded)) || !isTrue(loaded) ||
        FAILED(m_propertiesSet->get_schema(schema.put())) || !schema ||
        FAILED(m_trove->createRecordSet(set.put())) || !set ||
        FAILED(set->openConnection(schema.get(), connection.get(), &opened)) || !isTrue(opened))
        return false;

    ComPtr<IKWBRecordMapKeys> keys = mapKeys(m_trove.get(), {"extension", "comment"});
    for (LONG i = 0, count = recordCount(set.get()); i < count; ++i) {
        ComPtr<IKWBRecord> mapped =
            mapRecord(m_trove.get(), keys.get(), recordAt(set.get(), i).get());
        // The keys were given as extension, comment, so the pairs lie at 0 and 1 for the extension
        // and at 2 and 3 for the comment.
        const std::string comment = valueAt(mapped.get(), 3);
        const std::string extension = valueAt(mapped.get(), 1);
        m_filters.Add(comment, extension);
        m_defaultFilters.Add(comment, extension);
    }
    // The types come after the extension list, so for an extension found in both, the list's
    // comment is kept. Type filters go into m_filters alone, not into the default ones.
    const PlayListTemplateList types = getDocumentType();
    for (const std::string &type : types.items()) {
        const PlayListTemplateEnum properties = getProperties(type);
        m_filters.Add(properties.Item("comment"), properties.Item("extension"));
    }

    if (m_filters.Count() == 0) {
        m_filter = "全てのファイル種類 (*.*)|*.*";
        return true;
    }
    std::string singles, pattern;
    for (int i = 0; i < m_filters.Count(); ++i) {
        const Filter &filter = m_filters.Item(i);
        singles += filter.comment + " (*." + filter.Extention + ")|*." + filter.Extention + "|";
        pattern += "*." + filter.Extention + ";";
    }
    // Drops the last separator of each string; at least one filter was added to them, so neither
    // is empty. Filters A/abc and B/def give the pattern "*.abc;*.def" and the singles "A
    // (*.abc)|*.abc|B (*.def)|*.def", and the combined entry goes in front of those.
    singles.pop_back();
    pattern.pop_back();
    m_filter = "全てのファイル種類 (" + pattern + ")|" + pattern + "|" + singles;
    return true;
}

void DocumentTemplate::initKeywords() {
    const PlayListTemplateList types = getDocumentType();
    for (const std::string &type : types.items()) {
        TypeColumns columns;
        // Starts as an empty key map; the loop below adds one key per alias, in the order of the
        // columns.
        columns.keywords = mapKeys(m_trove.get(), {});
        ComPtr<IKWBRecord> element = getElement(type);
        const LONG count = fieldCount(element.get());
        // An element record alternates alias and name: with six fields, the aliases are at 0, 2
        // and 4 and the names at 1, 3 and 5. The first empty alias ends the columns, even if more
        // fields follow.
        for (LONG k = 0; 2 * k < count; ++k) {
            const std::string alias = valueAt(element.get(), 2 * k);
            if (alias.empty())
                break;
            columns.aliases.Add(alias);
            columns.names.Add(valueAt(element.get(), 2 * k + 1));
            ComPtr<IKWBRecordMapKey> key, added;
            if (columns.keywords && SUCCEEDED(m_trove->createRecordMapKey(bstr(alias), key.put())))
                columns.keywords->add(key.get(), added.put());
        }
        m_columnsByType.add(type, std::move(columns));
    }
}

// Prepares a ready-made row for each type from its row file. A type whose file can't be loaded or
// holds no record is passed over, and getNewRow then answers null for it.
void DocumentTemplate::initNewRows() {
    const PlayListTemplateList types = getDocumentType();
    for (const std::string &type : types.items()) {
        ComPtr<IKWBRecordSet> set;
        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (FAILED(m_trove->createRecordSet(set.put())) || !set ||
            FAILED(set->loadFile(bstr(fileEdge(getScheme(type, 0))),
                                 bstr(fileEdge(getTemplate(type, 1))), &loaded)) ||
            !isTrue(loaded))
            continue;
        ComPtr<IKWBRecord> first = recordAt(set.get(), 0);
        if (!first)
            continue;
        m_newRowsByType.add(type, set);
        // The file's first record is mapped through the type's keywords, which is why initKeywords
        // has to run earlier. The result is copied into a record added to the same set, so a file
        // with one record ends up with two.
        ComPtr<IKWBRecord> mapped = mapRecord(m_trove.get(), getKeywords(type).get(), first.get());
        ComPtr<IKWBRecord> row;
        set->add(nullptr, row.put());
        PlayList::copyRecord(row.get(), mapped.get());
    }
}

PlayListTemplateList DocumentTemplate::getDocumentType() const {
    PlayListTemplateList types;
    for (std::size_t i = 0; i < m_propertiesByType.size(); ++i)
        types.Add(valueAt(m_propertiesByType.valueAt(i).get(), 1));
    return types;
}

PlayListTemplateEnum DocumentTemplate::getProperties(const std::string &type) const {
    PlayListTemplateEnum properties;
    const ComPtr<IKWBRecord> *record = m_propertiesByType.find(type);
    if (!record)
        return properties;
    const LONG count = fieldCount(record->get());
    // Takes whole pairs only and skips those without a name. The value is passed to Add first and
    // the name, which serves as the key, second.
    for (LONG k = 0; 2 * k + 1 < count; ++k)
        if (std::string name = valueAt(record->get(), 2 * k); !name.empty())
            properties.Add(valueAt(record->get(), 2 * k + 1), name);
    return properties;
}

// Null for an unknown type and also for a known type that had no element record at its position.
ComPtr<IKWBRecord> DocumentTemplate::getElement(const std::string &type) const {
    const ComPtr<IKWBRecord> *record = m_elementsByType.find(type);
    return record ? *record : nullptr;
}

PlayListTemplateList DocumentTemplate::getAliases(const std::string &type) const {
    const TypeColumns *columns = m_columnsByType.find(type);
    return columns ? columns->aliases : PlayListTemplateList();
}

PlayListTemplateList DocumentTemplate::getNames(const std::string &type) const {
    const TypeColumns *columns = m_columnsByType.find(type);
    return columns ? columns->names : PlayListTemplateList();
}

ComPtr<IKWBRecordMapKeys> DocumentTemplate::getKeywords(const std::string &type) const {
    const TypeColumns *columns = m_columnsByType.find(type);
    return columns ? columns->keywords : nullptr;
}

ComPtr<IKWBRecord> DocumentTemplate::getNewRow(const std::string &type) const {
    const ComPtr<IKWBRecordSet> *set = m_newRowsByType.find(type);
    // Position 0 is the record as read from the file; the row to hand out is at position 1, so a
    // set with fewer than two records has none to offer.
    if (!set || recordCount(set->get()) < 2)
        return nullptr;
    return recordAt(set->get(), 1);
}

// Shared by getScheme and getTemplate: looks up the file name in the type's properties and
// resolves it against the playlist settings folder. A null property, from an unknown kind, gives
// an empty path.
std::string DocumentTemplate::playListPath(const std::string &type, const char *property) const {
    if (!property)
        return {};
    return m_mainFrame.getAbstPath(getProperties(type).Item(property), MainFrame::PlayListSettings);
}

std::string DocumentTemplate::getScheme(const std::string &type, int kind) const {
    return playListPath(type, schemeProperty(kind));
}

std::string DocumentTemplate::getTemplate(const std::string &type, int kind) const {
    return playListPath(type, templateProperty(kind));
}

// Null for a type that was never filed. The lists are copied into each template, but the element
// and keywords are the very objects kept here, so a change made to them through one document would
// show in the others of that type.
std::unique_ptr<PlayListDocument> DocumentTemplate::createDocument(const std::string &type) const {
    if (!m_propertiesByType.find(type))
        return nullptr;
    auto playListTemplate = std::make_shared<PlayListTemplate>();
    playListTemplate->properties = getProperties(type);
    playListTemplate->element = getElement(type);
    playListTemplate->aliases = getAliases(type);
    playListTemplate->names = getNames(type);
    playListTemplate->keywords = getKeywords(type);
    playListTemplate->newRow = getNewRow(type);
    return std::make_unique<PlayListDocument>(std::move(playListTemplate));
}

// The set loaded here serves only to read the type; the document returned is a fresh one from
// createDocument and does not receive the source's records. Null means no document, and a source
// without any record gives null without adding an error.
std::unique_ptr<PlayListDocument> DocumentTemplate::loadDocument(const std::string &source,
                                                                 int sourceType,
                                                                 IKWBErrors *errors) const {
    ComPtr<IKWBRecordSet> set;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    const std::string scheme =
        fileEdge(m_mainFrame.getAbstPath(TypeScheme, MainFrame::PlayListSettings));
    // Only a path goes through fileEdge; for the other source types the string is passed on
    // unchanged.
    const std::string data = sourceType == stPath ? fileEdge(source) : source;
    if (FAILED(m_trove->createRecordSet(set.put())) || !set ||
        FAILED(set->loadXml(bstr(scheme), stPath, bstr(data), SourceType(sourceType), &loaded)) ||
        !isTrue(loaded)) {
        addError(errors, "ファイル " + source + " は見つかりません。");
        return nullptr;
    }
    ComPtr<IKWBRecord> first = recordAt(set.get(), 0);
    if (!first)
        return nullptr;
    // Maps the one key "type", so its value is at position 1 whatever other fields the record has.
    ComPtr<IKWBRecord> mapped =
        mapRecord(m_trove.get(), mapKeys(m_trove.get(), {"type"}).get(), first.get());
    const std::string type = valueAt(mapped.get(), 1);
    // An empty type and one missing from the catalogue end the same way, with the unsupported-type
    // error.
    if (!type.empty() && m_propertiesByType.find(type))
        return createDocument(type);
    addError(errors, "未対応のファイル種類です。");
    return nullptr;
}

} // namespace cueforge
