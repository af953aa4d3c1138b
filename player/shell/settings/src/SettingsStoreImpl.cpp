/*
 * Keeps settings as fields of the records in a COM record set and reads or writes them by key in
 * the record that m_index selects. A set comes in through openXml, which open also uses, or
 * through attach, and both hand it to adopt so that the cached field positions never outlive their
 * set. getString and setString find their field with lookup, and getBool, getInt and getColor
 * convert the text getString gives them. When an open fails, the documents are parsed again to
 * explain why, and the text is kept in m_loadFailure.
 */
#include "SettingsStoreImpl.h"

#include "kivcom/com.h"
#include "msxml/msxml.h"

#include <climits>
#include <cstdint>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::com::Variant;

namespace {

// The record database the stores are opened with.
constexpr const char *TroveProgId = "TROVE2.Trove";

// A fixed list does not depend on the locale and takes negative char values, which std::isspace
// must not be given.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// atol's reading (blanks, a sign, digits up to the first other character),
// except that a number beyond the 32-bit range is held at the nearest end
// instead of being undefined.
std::int32_t readLong(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The negative limit is 2147483648, one more than the positive one. It does not fit in 32
    // bits, so INT32_MIN is widened before its sign is turned.
    const std::int64_t limit = negative ? -std::int64_t(INT32_MIN) : INT32_MAX;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The value is at most the limit before this step, so the product stays near 21 billion
        // and cannot overflow 64 bits. "3000000000" passes the limit at its last digit and gives
        // 2147483647; "12abc" gives 12, and text without a leading number gives 0.
        value = value * 10 + (text[i] - '0');
        if (value > limit) {
            value = limit;
            break;
        }
    }
    return std::int32_t(negative ? -value : value);
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two characters read as a hexadecimal number up to the first character that
// is not a digit of one; 0 when the first is none.
std::uint32_t hexPair(std::string_view pair) {
    // "1g" gives 1 and "g1" gives 0. Two digits reach at most 255, so the mask at the end changes
    // nothing for a pair.
    std::uint32_t value = 0;
    for (char c : pair) {
        const int digit = hexDigit(c);
        if (digit < 0)
            break;
        value = value * 16 + std::uint32_t(digit);
    }
    return value & 0xFF;
}

// The parse errors of a file that is not there.
constexpr LONG FileNotFound = LONG(0x80070002);
constexpr LONG PathNotFound = LONG(0x80070003);

// Why a document does not load, as the XML parser tells it with its line;
// "" when it loads. `missing` says whether it is a file that does not exist.
std::string parseFailure(const std::string &source, int type, bool &missing) {
    // Set first, so that the early returns below report a parser problem and not an absent file.
    missing = false;
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(createDOMDocument(&document)) || !document)
        return "the XML parser cannot be made";
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // loadXML takes the document's text itself, load takes the place to read it from.
    const HRESULT hr = type == CSettingsStore::SourceXml
                           ? document->loadXML(Bstr::fromUtf8(source), &loaded)
                           : document->load(Variant::fromUtf8(source), &loaded);
    if (FAILED(hr))
        return kiv::com::formatHresult(hr);
    // MSXML reports a document it could not parse with S_FALSE, which FAILED does not catch, so
    // the flag decides.
    if (loaded != VARIANT_FALSE)
        return {};
    ComPtr<IXMLDOMParseError> error;
    check(document->get_parseError(error.put()));
    if (!error)
        return "it is not XML";
    LONG code = 0, line = 0, column = 0;
    Bstr reason;
    check(error->get_errorCode(&code));
    check(error->get_reason(reason.put()));
    check(error->get_line(&line));
    check(error->get_linepos(&column));
    missing = code == FileNotFound || code == PathNotFound;
    std::string text = reason.utf8();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = kiv::com::formatHresult(HRESULT(code));
    if (line > 0)
        text += " (line " + std::to_string(line) + ", column " + std::to_string(column) + ")";
    return text;
}

// Why a pair did not load into a record set. The record database keeps no
// reason, so the documents are read once more to find it; this happens only
// for a pair that failed.
std::string loadFailure(const std::string &scheme, int schemeType, const std::string &data,
                        int dataType) {
    // The data is examined before the scheme. A data file that does not exist gives an empty
    // reason, so a caller sees false from open with no failure text and can tell an absent file
    // from a broken one. A missing scheme does get a text.
    bool missing = false;
    std::string failure = parseFailure(data, dataType, missing);
    if (missing)
        return {};
    if (!failure.empty())
        return failure;
    failure = parseFailure(scheme, schemeType, missing);
    // The scheme is named only when it is a path; given as XML, the whole document would end up in
    // the message.
    if (!failure.empty())
        return "its scheme" + (schemeType == CSettingsStore::SourcePath ? " " + scheme : "") +
               " cannot be read: " + failure;
    return "it does not fit its scheme";
}

// Only A to Z change, so the bytes of multi-byte UTF-8 characters stay as they are.
std::string asciiLower(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return lower;
}

} // namespace

CSettingsStoreImpl::CSettingsStoreImpl() : CSettingsStore(NoImplementation{}) {}

CSettingsStoreImpl::~CSettingsStoreImpl() = default;

// Field positions belong to one set's layout, so the map is dropped with the old set and rebuilt
// at the next lookup. m_index is not touched: attach sets it to 0 itself, while openXml keeps the
// index in use.
void CSettingsStoreImpl::adopt(ComPtr<IKWBRecordSet> recordSet) {
    m_recordSet = std::move(recordSet);
    m_fieldIndexes.reset();
}

bool CSettingsStoreImpl::getSourceXml(std::string &xml) const {
    if (!m_recordSet)
        return false;
    ComPtr<IKWBConnection> connection;
    check(m_recordSet->get_connection(connection.put()));
    if (!connection)
        return false;
    Bstr text;
    check(connection->get_xml(text.put()));
    xml = text.utf8();
    return true;
}

bool CSettingsStoreImpl::attach(IUnknown *recordSet) {
    if (!recordSet)
        return false;
    // The old set is given up before the new object is asked for its interface, so an object of
    // another kind leaves the store empty. A null argument returns earlier and changes nothing.
    m_index = 0;
    adopt(nullptr);
    ComPtr<IKWBRecordSet> set;
    if (FAILED(recordSet->QueryInterface(IKWBRecordSet::iid, set.putVoid())) || !set)
        return false;
    adopt(std::move(set));
    return true;
}

bool CSettingsStoreImpl::getBool(std::string_view key, bool &value) const {
    std::string text;
    if (!getString(key, text))
        return false;
    // Any text but "true", in whatever case, reads as false, "1" and an empty field included. The
    // return value tells only whether the field was found.
    value = asciiLower(text) == "true";
    return true;
}

bool CSettingsStoreImpl::getInt(std::string_view key, std::int32_t &value) const {
    std::string text;
    if (!getString(key, text))
        return false;
    value = readLong(text);
    return true;
}

bool CSettingsStoreImpl::getColor(std::string_view key, std::uint32_t &color) const {
    std::string text;
    if (!getString(key, text))
        return false;
    if (text.size() != 7 || text[0] != '#')
        return false;
    const std::string_view digits(text);
    // The text is red, green, blue, and red goes to the low byte: "#FF8000" gives 0xFF | 0x80 << 8
    // | 0, which is 0x0080FF or 33023.
    color = hexPair(digits.substr(1, 2)) | hexPair(digits.substr(3, 2)) << 8 |
            hexPair(digits.substr(5, 2)) << 16;
    return true;
}

std::int32_t CSettingsStoreImpl::getCount() const {
    if (!m_recordSet)
        return 0;
    LONG count = 0;
    check(m_recordSet->get_count(&count));
    return count;
}

std::int32_t CSettingsStoreImpl::getIndex() const {
    return m_index;
}

// Stored without a look at the set, so it can be called before open. lookup compares it with the
// count at each access, and an index at or past the count finds no field.
void CSettingsStoreImpl::setIndex(std::int32_t index) {
    m_index = index;
}

bool CSettingsStoreImpl::save(const std::string &dataPath) {
    if (!m_recordSet)
        return false;
    VARIANT_BOOL saved = VARIANT_FALSE;
    check(m_recordSet->saveFormal(Bstr::fromUtf8(dataPath), &saved));
    return saved == VARIANT_TRUE;
}

bool CSettingsStoreImpl::open(const std::string &schemePath, const std::string &dataPath) {
    return openXml(schemePath, SourcePath, dataPath, SourcePath);
}

bool CSettingsStoreImpl::openXml(const std::string &scheme, int schemeType, const std::string &data,
                                 int dataType) {
    auto validType = [](int type) { return type == SourcePath || type == SourceXml; };
    // An unknown type is turned away before anything changes: the current set and the last failure
    // text both stay.
    if (!validType(schemeType) || !validType(dataType))
        return false;
    ComPtr<ITrove> trove;
    // Here and when no set is made, only the failure text changes; the set already open stays in
    // use.
    if (FAILED(kiv::com::createInstance(TroveProgId, &trove)) || !trove) {
        m_loadFailure = "the record database cannot be made";
        return false;
    }
    ComPtr<IKWBRecordSet> set;
    check(trove->createRecordSet(set.put()));
    if (!set) {
        m_loadFailure = "the record database made no record set";
        return false;
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(set->loadXml(Bstr::fromUtf8(scheme), ::SourceType(schemeType), Bstr::fromUtf8(data),
                       ::SourceType(dataType), &loaded));
    // A set that did not load still replaces the old one: it holds no
    // records, so every later read answers false instead of showing stale
    // values of the previous file.
    adopt(std::move(set));
    // Success also clears the text of an earlier failure.
    m_loadFailure =
        loaded == VARIANT_TRUE ? std::string() : loadFailure(scheme, schemeType, data, dataType);
    return loaded == VARIANT_TRUE;
}

// Needs an open set, since m_recordSet is used without a test; lookup makes sure of it.
std::optional<LONG> CSettingsStoreImpl::fieldIndexOf(std::string_view key) const {
    if (!m_fieldIndexes) {
        // Filled as a local and moved into the member at the end, so an exception on the way
        // leaves no half-built map and the next call starts again. A set without aliases caches an
        // empty map.
        std::unordered_map<std::string, LONG> indexes;
        ComPtr<IKWBRecordDefinitions> aliases;
        check(m_recordSet->getDefinitions(dtAlias, aliases.put()));
        LONG count = 0;
        if (aliases)
            check(aliases->get_count(&count));
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBRecordDefinition> definition;
            check(aliases->get_item(i, definition.put()));
            if (!definition)
                continue;
            Bstr alias;
            LONG index = -1;
            check(definition->get_value(alias.put()));
            check(definition->get_index(&index));
            indexes.try_emplace(alias.utf8(), index);
        }
        m_fieldIndexes = std::move(indexes);
    }
    // The map's find takes its own key type, hence the std::string made from the view.
    auto found = m_fieldIndexes->find(std::string(key));
    if (found == m_fieldIndexes->end())
        return std::nullopt;
    return found->second;
}

ComPtr<IKWBField> CSettingsStoreImpl::lookup(std::string_view key) const {
    if (key.empty() || !m_recordSet)
        return nullptr;
    // Counting comes before the alias search, so a set that failed to load, and holds no records,
    // is never asked for its definitions.
    const std::int32_t count = getCount();
    if (count <= 0)
        return nullptr;
    const std::optional<LONG> fieldIndex = fieldIndexOf(key);
    if (!fieldIndex || m_index >= count)
        return nullptr;
    ComPtr<IKWBRecord> record;
    check(m_recordSet->queryItem(m_index, nullptr, record.put()));
    if (!record)
        return nullptr;
    ComPtr<IKWBFields> fields;
    check(record->get_fields(fields.put()));
    if (!fields)
        return nullptr;
    ComPtr<IKWBField> field;
    check(fields->get_item(*fieldIndex, field.put()));
    return field;
}

// Changes a field that already exists; a key without an alias in the set is refused, not added.
bool CSettingsStoreImpl::setString(std::string_view key, std::string_view value) {
    ComPtr<IKWBField> field = lookup(key);
    if (!field)
        return false;
    check(field->put_value(Bstr::fromUtf8(value)));
    return true;
}

// value is written only when the field is found, so a caller's default survives a false return.
bool CSettingsStoreImpl::getString(std::string_view key, std::string &value) const {
    ComPtr<IKWBField> field = lookup(key);
    if (!field)
        return false;
    Bstr text;
    check(field->get_value(text.put()));
    value = text.utf8();
    return true;
}
