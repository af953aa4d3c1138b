/*
 * Turns a rules text or file into a tree of rule objects through the Trove record database.
 * Creating a reader makes the database object and loads both schemes, so a reader that exists can
 * serve repeated loads. Loading opens the rules as records under the rule scheme, builds one
 * folder rule per record and hangs them under a root group. The attribute text inside a record is
 * opened the same way under the second scheme and becomes child rules of that folder rule. The
 * rule objects themselves come from the operator passed in, and failures to open show as null
 * results.
 */
#include "FileSyncRuleReader.h"

#include "FileSyncOperatorImpl.h"
#include "kivcom/com.h"
#include "settings/SettingsStore.h"

#include <map>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

constexpr const char *TroveProgId = "Trove2.Trove";

// Source types arrive as plain ints, so they are tested here before being cast to SourceType.
bool isSourceType(int type) {
    return type == stPath || type == stXML;
}

// The method words of the rules files, matched exactly: anything else keeps
// the default the caller starts from.
const std::map<std::string, std::int32_t, std::less<>> OverwriteWords = {
    {"Owner", FileSyncOverwrite::Owner},         {"Always", FileSyncOverwrite::Always},
    {"Newest", FileSyncOverwrite::Newest},       {"NoOverWrite", FileSyncOverwrite::NoOverWrite},
    {"NoOperate", FileSyncOverwrite::NoOperate},
};
// Newest and NoOverWrite are not words for removal: a remove field holding "Newest" finds nothing
// here and gets the caller's fallback.
const std::map<std::string, std::int32_t, std::less<>> RemoveWords = {
    {"Owner", FileSyncRemove::Owner},
    {"Always", FileSyncRemove::Always},
    {"NoOperate", FileSyncRemove::NoOperate},
};

// The store reads an element the record lacks as its scheme default, which
// the rule schemes leave empty: an empty text is a value never given. A
// folder rule without its path would otherwise name the whole destination
// root, and its default remove method would delete everything the seed
// lacks; an attribute rule without an extension would match every name
// without one.
bool isGiven(const CSettingsStore &store, std::string_view key) {
    std::string text;
    return store.getString(key, text) && !text.empty();
}

// Reads a method field as a word and maps it to its number. The match is case-sensitive: with
// OverwriteWords, "Always" gives FileSyncOverwrite::Always, while "always", an empty text or an
// unreadable field gives the fallback.
std::int32_t methodOf(const CSettingsStore &store, std::string_view key,
                      const std::map<std::string, std::int32_t, std::less<>> &words,
                      std::int32_t fallback) {
    std::string word;
    if (!store.getString(key, word))
        return fallback;
    auto found = words.find(word);
    return found == words.end() ? fallback : found->second;
}

// Null stands for an unknown source type, a schema object that was not made, or a text the schema
// did not accept. create gives up on any of these.
ComPtr<IKWBSchema> loadScheme(ITrove *trove, const std::string &scheme, int sourceType) {
    if (!isSourceType(sourceType))
        return nullptr;
    ComPtr<IKWBSchema> schema;
    check(trove->createSchema(schema.put()));
    if (!schema)
        return nullptr;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(schema->loadXml(Bstr::fromUtf8(scheme), SourceType(sourceType), &loaded));
    return loaded == VARIANT_TRUE ? schema : nullptr;
}

// A settings store over a file (or text) read under a scheme; none when
// either will not open.
std::unique_ptr<CSettingsStore> openOn(ITrove *trove, IKWBSchema *schema, const std::string &text,
                                       int sourceType) {
    if (!isSourceType(sourceType))
        return nullptr;
    ComPtr<IKWBConnection> connection;
    check(trove->createConnection(connection.put()));
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (!connection)
        return nullptr;
    check(connection->loadXml(Bstr::fromUtf8(text), SourceType(sourceType), &ok));
    if (ok != VARIANT_TRUE)
        return nullptr;
    ComPtr<IKWBRecordSet> recordSet;
    check(trove->createRecordSet(recordSet.put()));
    if (!recordSet)
        return nullptr;
    // The data and its scheme meet only here: the connection holds the loaded XML, and the record
    // set presents it as records under the given schema. Both must therefore be loaded before this
    // call.
    check(recordSet->openConnection(schema, connection.get(), &ok));
    if (ok != VARIANT_TRUE)
        return nullptr;
    auto store = std::make_unique<CSettingsStore>();
    if (!store->attach(recordSet.get()))
        return nullptr;
    return store;
}

} // namespace

std::unique_ptr<CFileSyncRuleReaderInterface>
CFileSyncOperatorImpl::createRuleReader(const std::string &ruleScheme, int ruleSchemeType,
                                        const std::string &attributeScheme,
                                        int attributeSchemeType) {
    return CFileSyncRuleReader::create(ruleScheme, ruleSchemeType, attributeScheme,
                                       attributeSchemeType);
}

std::unique_ptr<CFileSyncRuleReader> CFileSyncRuleReader::create(const std::string &ruleScheme,
                                                                 int ruleSchemeType,
                                                                 const std::string &attributeScheme,
                                                                 int attributeSchemeType) {
    // The constructor is private, so std::make_unique cannot reach it. On an early return below,
    // the half-built reader is destroyed along with whatever it already holds.
    std::unique_ptr<CFileSyncRuleReader> reader(new CFileSyncRuleReader);
    if (FAILED(kiv::com::createInstance(TroveProgId, &reader->m_trove)) || !reader->m_trove)
        return nullptr;
    reader->m_ruleScheme = loadScheme(reader->m_trove.get(), ruleScheme, ruleSchemeType);
    if (!reader->m_ruleScheme)
        return nullptr;
    reader->m_attributeScheme =
        loadScheme(reader->m_trove.get(), attributeScheme, attributeSchemeType);
    if (!reader->m_attributeScheme)
        return nullptr;
    return reader;
}

// Returns the root group, or null when the rules do not open, the root cannot be made or no folder
// rule results. A caller thus never receives an empty group.
std::unique_ptr<CFileSyncRuleInterface> CFileSyncRuleReader::load(CFileSyncOperator &fileOperator,
                                                                  const std::string &rules,
                                                                  int sourceType) {
    std::unique_ptr<CSettingsStore> store =
        openOn(m_trove.get(), m_ruleScheme.get(), rules, sourceType);
    if (!store)
        return nullptr;

    // CFileSyncRuleGroup starts disabled and its execute then runs nothing, so the root is asked
    // for with its flag set.
    FileSyncRuleParameters rootParameters;
    rootParameters.validFields =
        FileSyncRuleParameters::FieldType | FileSyncRuleParameters::FieldFlag;
    rootParameters.type = FileSyncRuleType::Group;
    rootParameters.flag = true;
    std::unique_ptr<CFileSyncRuleInterface> root = fileOperator.createRule(rootParameters);
    if (!root || !root->getRules())
        return nullptr;

    for (std::int32_t i = 0; i < store->getCount(); ++i) {
        // Selects the record that the reads below refer to, so it has to come first in each round.
        store->setIndex(i);
        // Made anew for each record, so a value or valid bit from one record cannot carry over to
        // the next.
        FileSyncRuleParameters parameters;
        parameters.type = FileSyncRuleType::Folder;
        parameters.validFields = FileSyncRuleParameters::FieldType |
                                 FileSyncRuleParameters::FieldOverwriteMethod |
                                 FileSyncRuleParameters::FieldRemoveMethod;
        // The field is tested as text first, because a bool alone cannot tell a missing entry from
        // a given one. Without the bit, the flag counts as not given.
        if (isGiven(*store, "FILE_SYNC_DEEP") && store->getBool("FILE_SYNC_DEEP", parameters.flag))
            parameters.validFields |= FileSyncRuleParameters::FieldFlag;
        if (store->getString("FILE_SYNC_VALUE", parameters.value) && !parameters.value.empty())
            parameters.validFields |= FileSyncRuleParameters::FieldValue;
        // Both method bits are set above without a test, since methodOf yields a usable number
        // even for a missing word: Newest for overwriting, Always for removing.
        parameters.overwriteMethod = methodOf(*store, "FILE_SYNC_OVER_WRITE_METHOD", OverwriteWords,
                                              FileSyncOverwrite::Newest);
        parameters.removeMethod =
            methodOf(*store, "FILE_SYNC_REMOVE_METHOD", RemoveWords, FileSyncRemove::Always);

        std::unique_ptr<CFileSyncRuleInterface> rule = fileOperator.createRule(parameters);
        // A record that gives no rule is skipped, and the others still load.
        if (!rule)
            continue;
        std::string attributes;
        // Attribute rules go in before the folder rule is moved into the root's list, as the
        // pointer is null after the move.
        if (store->getString("FILE_SYNC_ATTRIBUTES", attributes))
            addAttributeRules(fileOperator, *rule, attributes);
        root->getRules()->add(std::move(rule));
    }
    if (root->getRules()->count() == 0)
        return nullptr;
    return root;
}

// Adds one attribute rule per record of the nested document. If that document is empty or does not
// open, the folder rule simply stays without attribute rules and is still used.
void CFileSyncRuleReader::addAttributeRules(CFileSyncOperator &fileOperator,
                                            CFileSyncRuleInterface &folderRule,
                                            const std::string &attributes) {
    if (attributes == "<Attributes/>" || !folderRule.getRules())
        return;
    std::unique_ptr<CSettingsStore> store =
        openOn(m_trove.get(), m_attributeScheme.get(), attributes, stXML);
    if (!store)
        return;
    for (std::int32_t i = 0; i < store->getCount(); ++i) {
        store->setIndex(i);
        FileSyncRuleParameters parameters;
        parameters.type = FileSyncRuleType::Attribute;
        parameters.flag = true;
        parameters.validFields = FileSyncRuleParameters::FieldType |
                                 FileSyncRuleParameters::FieldFlag |
                                 FileSyncRuleParameters::FieldOverwriteMethod |
                                 FileSyncRuleParameters::FieldRemoveMethod;
        // An empty extension leaves FieldValue unset, so createRule can tell it from one that was
        // given.
        if (store->getString("FILE_SYNC_ATTRIBUTE_VALUE", parameters.value) &&
            !parameters.value.empty())
            parameters.validFields |= FileSyncRuleParameters::FieldValue;
        parameters.overwriteMethod = methodOf(*store, "FILE_SYNC_ATTRIBUTE_OVER_WRITE_METHOD",
                                              OverwriteWords, FileSyncOverwrite::Newest);
        parameters.removeMethod = methodOf(*store, "FILE_SYNC_ATTRIBUTE_REMOVE_METHOD", RemoveWords,
                                           FileSyncRemove::Always);
        folderRule.getRules()->add(fileOperator.createRule(parameters));
    }
}
