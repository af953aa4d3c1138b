/*
 * Keeps the records that a schema finds in an XML data document, and adds or removes them together
 * with their elements. openConnection stores a clone of the schema and the connection, then scan
 * fills the record list, the key and alias definitions and the parent element that the other
 * methods work on. A record is named by the identity of its field collection, which positionOf
 * turns into a list position. Inserting reuses the compiled layout and the element name while the
 * schema objects they came from are still the same. Many methods return S_OK with a null or false
 * result when there is nothing to work on, so callers must look at the result as well.
 */
#include "KWBRecordSet.h"

#include "DomHelpers.h"
#include "KWBFields.h"
#include "KWBRecord.h"
#include "RecordScanner.h"

namespace trove2 {

using kiv::com::Bstr;
using kiv::com::ComPtr;

HRESULT KWBRecordSet::get_schema(IKWBSchema **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    return m_schema.copyTo(pVal);
}

HRESULT KWBRecordSet::get_connection(IKWBConnection **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    return m_connection.copyTo(pVal);
}

HRESULT KWBRecordSet::get_errors(IKWBErrors **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    return S_OK;
}

// A type other than dtKey and dtAlias gives S_OK with a null list.
HRESULT KWBRecordSet::getDefinitions(DefinitionType dtType, IKWBRecordDefinitions **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (dtType == dtKey)
        return copyDefinitions(m_keyDefinitions.get(), lpResult);
    if (dtType == dtAlias)
        return copyDefinitions(m_aliasDefinitions.get(), lpResult);
    return S_OK;
}

HRESULT KWBRecordSet::get_succeeded(VARIANT_BOOL *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_succeeded;
    return S_OK;
}

HRESULT KWBRecordSet::get_count(LONG *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = static_cast<LONG>(m_records.size());
    return S_OK;
}

// An index outside the list gives S_OK and a null record. Without definitions the record is made
// over the stored field collection itself, the one positionOf looks for; with definitions it gets
// a new collection holding the chosen fields.
HRESULT KWBRecordSet::queryItem(LONG index, IKWBRecordDefinitions *definitions,
                                IKWBRecord **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (index < 0 || static_cast<std::size_t>(index) >= m_records.size())
        return S_OK;
    KWBFields *stored = m_records[index].fields.get();
    if (!definitions)
        return makeRecord(m_keyDefinitions.get(), stored, lpResult);

    // The indexes are read from a copy, and the same copy goes into the record, so both agree even
    // if the caller's list changes later.
    ComPtr<IKWBRecordDefinitions> copy;
    TROVE2_CHECK(copyDefinitions(definitions, copy.put()));
    auto fields = kiv::com::makeCom<KWBFields>();
    if (!fields)
        return E_OUTOFMEMORY;
    LONG count = 0;
    TROVE2_CHECK(copy->get_count(&count));
    // Fields follow the order of the definitions, not of the layout: definitions with the indexes
    // 2, -1 and 0 give stored field 2, an empty field and stored field 0. A null definition keeps
    // -1 and gets an empty field as well.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        TROVE2_CHECK(copy->get_item(i, definition.put()));
        LONG fieldIndex = -1;
        if (definition)
            TROVE2_CHECK(definition->get_index(&fieldIndex));
        // A definition naming no field gets an empty one, so that definition
        // k still describes field k.
        if (stored->contains(fieldIndex)) {
            TROVE2_CHECK(fields->appendFieldOf(*stored, fieldIndex));
            continue;
        }
        ComPtr<IKWBField> field;
        TROVE2_CHECK(createKWBField(field.put()));
        fields->append(field.get());
    }
    return makeRecord(copy.get(), fields.get(), lpResult);
}

// With no reference record the new one goes to the end. The status of the insertion is not passed
// on, so a caller learns of a failure from a null *lpResult.
HRESULT KWBRecordSet::add(IKWBRecord *record, IKWBRecord **lpResult) {
    insertBefore(nullptr, record, lpResult);
    return S_OK;
}

// Gives the list position of the record `ref`. The size of the list stands both for no reference
// and for a record not found here: insertBefore then appends, and remove does nothing.
HRESULT KWBRecordSet::positionOf(IKWBRecord *ref, std::size_t *position) const {
    *position = m_records.size();
    if (!ref)
        return S_OK;
    ComPtr<IKWBFields> fields;
    TROVE2_CHECK(ref->get_fields(fields.put()));
    // COM promises equal pointers for one object only on IUnknown, so the collection is asked for
    // that interface before comparing.
    auto identity = fields.as<IUnknown>();
    if (!identity)
        return S_OK;
    for (std::size_t i = 0; i < m_records.size(); ++i) {
        if (m_records[i].fields->identity() == identity.get()) {
            *position = i;
            break;
        }
    }
    return S_OK;
}

// Fetches the schema's document, its resolved node and the data document in one go. `complete`
// stays false, with S_OK, when the set has no schema or connection, or when one of the three lacks
// the DOM interface needed; a failing call is returned as it is.
HRESULT KWBRecordSet::sources(Sources *out, bool *complete) const {
    *complete = false;
    if (!m_schema || !m_connection)
        return S_OK;
    ComPtr<IUnknown> schemaDocument, resolved, data;
    TROVE2_CHECK(m_schema->get_schemaDoc(schemaDocument.put()));
    TROVE2_CHECK(m_schema->get_schema(resolved.put()));
    TROVE2_CHECK(m_connection->get_documentSource(data.put()));
    out->schemaDocument = schemaDocument.as<IXMLDOMDocument>();
    out->resolvedNode = resolved.as<IXMLDOMNode>();
    out->dataDocument = data.as<IXMLDOMDocument>();
    // Moved only after the interface queries above, which still need the pointers. The references
    // are held wherever they serve as a cache key, so an address cannot be reused by another
    // object while it is compared.
    out->schemaDocumentIdentity = std::move(schemaDocument);
    out->resolvedIdentity = std::move(resolved);
    *complete = out->schemaDocument && out->resolvedNode && out->dataDocument;
    return S_OK;
}

// Gives the layout for binding a new record, compiled again only when the schema document or the
// resolved node is a different object. Content is not compared: with the same objects, new records
// are bound by the layout already held.
HRESULT KWBRecordSet::compiled(const Sources &from, CompiledSchema **out) {
    *out = &m_compiled;
    if (m_compiled.layout &&
        m_compiled.schemaDocumentIdentity.get() == from.schemaDocumentIdentity.get() &&
        m_compiled.resolvedIdentity.get() == from.resolvedIdentity.get())
        return S_OK;
    // Built in a local first, so a failed compilation leaves the held layout untouched.
    CompiledSchema compiledNow;
    TROVE2_CHECK(CRecordScanner::compileLayout(from.resolvedNode.get(), &compiledNow.layout));
    compiledNow.schemaDocumentIdentity = from.schemaDocumentIdentity;
    compiledNow.resolvedIdentity = from.resolvedIdentity;
    m_compiled = std::move(compiledNow);
    return S_OK;
}

// Gives the definitions and the layout read from the schema, taken from an earlier reading where
// one fits and otherwise built here and offered to the cache.
HRESULT KWBRecordSet::read(const Sources &from,
                           std::shared_ptr<const SchemaReading> *reading) const {
    auto now = std::make_shared<SchemaReading>();
    now->schemaDocumentIdentity = from.schemaDocumentIdentity;
    now->resolvedIdentity = from.resolvedIdentity;
    ComPtr<ISchemaReadingCache> cache;
    if (std::shared_ptr<const SchemaReading> last =
            lastSameReading(m_schema.get(), from.schemaDocument.get(), *now, cache)) {
        // A connection's normalising keeps a reading of the layout alone.
        if (last->keys && last->aliases) {
            *reading = std::move(last);
            return S_OK;
        }
        // An earlier reading with a layout but without both definition lists still saves the
        // compilation; only the lists are built below.
        now->layout = last->layout;
    }

    CRecordScanner scanner;
    std::vector<ComPtr<IXMLDOMNode>> fieldNodes;
    TROVE2_CHECK(scanner.collectFieldNodes(from.resolvedNode.get(), &fieldNodes));
    TROVE2_CHECK(createKWBRecordDefinitions(now->keys.put()));
    TROVE2_CHECK(createKWBRecordDefinitions(now->aliases.put()));
    // Node i yields entry i of both lists, and i is also stored as the definition's index.
    // queryItem uses that index to find the stored field, so no node may be skipped in one list
    // alone.
    for (std::size_t i = 0; i < fieldNodes.size(); ++i) {
        std::u16string keyPath, alias;
        TROVE2_CHECK(CNodeHelper::getKeyPath(fieldNodes[i].get(), &keyPath));
        TROVE2_CHECK(CNodeHelper::getAttribute(u"Alias", fieldNodes[i].get(), &alias));
        ComPtr<IKWBRecordDefinition> key, aliasDefinition;
        TROVE2_CHECK(createKWBRecordDefinition(Bstr(keyPath), static_cast<LONG>(i), key.put()));
        TROVE2_CHECK(
            createKWBRecordDefinition(Bstr(alias), static_cast<LONG>(i), aliasDefinition.put()));
        now->keys->add(key.get(), nullptr);
        now->aliases->add(aliasDefinition.get(), nullptr);
    }
    if (!now->layout)
        TROVE2_CHECK(CRecordScanner::compileLayout(from.resolvedNode.get(), &now->layout));
    // Handed over only once the lists and the layout are all in place, because others may share
    // the reading from here on.
    if (cache)
        cache->keepReading(now);
    *reading = std::move(now);
    return S_OK;
}

// Reads the whole set anew from the stored schema and connection. S_OK with a false outcome means
// the sources were incomplete, and the records held before stay.
HRESULT KWBRecordSet::scan(bool *outcome) {
    *outcome = false;
    Sources from;
    bool complete = false;
    TROVE2_CHECK(sources(&from, &complete));
    if (!complete)
        return S_OK;

    ComPtr<IXMLDOMElement> schemaRoot, dataRoot;
    TROVE2_CHECK(from.schemaDocument->get_documentElement(schemaRoot.put()));
    TROVE2_CHECK(from.dataDocument->get_documentElement(dataRoot.put()));
    CRecordScanner scanner;
    ComPtr<IXMLDOMNode> recordParent;
    TROVE2_CHECK(scanner.findRecordParent(schemaRoot.as<IXMLDOMNode>().get(),
                                          dataRoot.as<IXMLDOMNode>().get(), &recordParent));

    // The schema's document may have been edited since the last opening: the
    // records are bound by the layout the definitions were read with.
    std::shared_ptr<const SchemaReading> reading;
    TROVE2_CHECK(read(from, &reading));
    // Replaces whatever compiled held, so a record inserted later is bound by the same layout as
    // the scanned ones while the schema hands out the same objects.
    m_compiled = {from.schemaDocumentIdentity, from.resolvedIdentity, reading->layout};
    ScannedRecords scanned;
    TROVE2_CHECK(scanner.buildRecords(reading->layout, from.dataDocument.get(), recordParent.get(),
                                      &scanned));
    // Everything is taken over at once, so a scan that fails half-way leaves
    // the set as it was.
    m_recordParent = std::move(recordParent);
    m_keyDefinitions = reading->keys;
    m_aliasDefinitions = reading->aliases;
    m_records = std::move(scanned);
    *outcome = true;
    return S_OK;
}

// Gives the name for new record elements, kept for as long as the schema document, its content
// version and its white-space setting are unchanged. The pointer leads into m_elementName and is
// valid only until the next call that reads the name again.
HRESULT KWBRecordSet::recordElementName(const Sources &from, const Bstr **name) {
    *name = &m_elementName.name;
    RecordElementName now;
    now.schemaDocumentIdentity = from.schemaDocumentIdentity;
    // The text of an element depends on the document's white-space handling
    // as well as on its content.
    auto versioned = from.schemaDocument.as<IDocumentStructureVersion>();
    // A document that cannot report both its version and its white-space setting is not
    // comparable, and its name is read on every call.
    now.comparable =
        versioned && SUCCEEDED(versioned->get_contentVersion(&now.contentVersion)) &&
        SUCCEEDED(from.schemaDocument->get_preserveWhiteSpace(&now.preserveWhiteSpace));
    // The reading holds the document, so an equal identity is the same one.
    if (now.comparable && m_elementName.comparable &&
        m_elementName.schemaDocumentIdentity.get() == now.schemaDocumentIdentity.get() &&
        m_elementName.contentVersion == now.contentVersion &&
        m_elementName.preserveWhiteSpace == now.preserveWhiteSpace)
        return S_OK;
    ComPtr<IXMLDOMElement> schemaRoot;
    TROVE2_CHECK(from.schemaDocument->get_documentElement(schemaRoot.put()));
    std::u16string text;
    bool made = false;
    TROVE2_CHECK(
        CRecordScanner().getRecordElementName(schemaRoot.as<IXMLDOMNode>().get(), &text, &made));
    now.name = Bstr(text);
    // `name` was set to this member's address at the start, so the assignment also puts the new
    // text where the caller looks.
    m_elementName = std::move(now);
    return S_OK;
}

// Values travel by list position: field i of each record is the one its
// definition i describes, whatever the definitions' layout indexes.
HRESULT KWBRecordSet::copyValues(IKWBRecord *from, IKWBRecord *to) {
    ComPtr<IKWBFields> source, target;
    TROVE2_CHECK(from->get_fields(source.put()));
    TROVE2_CHECK(to->get_fields(target.put()));
    if (!source || !target)
        return S_OK;
    LONG sourceCount = 0, targetCount = 0;
    TROVE2_CHECK(source->get_count(&sourceCount));
    TROVE2_CHECK(target->get_count(&targetCount));
    // Stops at the shorter collection: with 5 source and 3 target fields, values 0 to 2 are
    // copied. A position without a field on either side is passed over and the later ones keep
    // their places.
    for (LONG i = 0; i < sourceCount && i < targetCount; ++i) {
        ComPtr<IKWBField> in, out;
        TROVE2_CHECK(source->get_item(i, in.put()));
        TROVE2_CHECK(target->get_item(i, out.put()));
        if (!in || !out)
            continue;
        Bstr value;
        TROVE2_CHECK(in->get_value(value.put()));
        TROVE2_CHECK(out->put_value(value));
    }
    return S_OK;
}

// Creates an element for a new record, puts it into the data document and the list before `ref`,
// and returns the record. `record` serves as a template: its definitions choose the fields of the
// result and its values are written into them. S_OK with a null result means that nothing was
// inserted, for want of sources, a parent, an element name or an element.
HRESULT KWBRecordSet::insertBefore(IKWBRecord *ref, IKWBRecord *record, IKWBRecord **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::size_t position = 0;
    TROVE2_CHECK(positionOf(ref, &position));

    Sources from;
    bool complete = false;
    TROVE2_CHECK(sources(&from, &complete));
    if (!complete || !m_recordParent)
        return S_OK;
    const Bstr *elementName = nullptr;
    TROVE2_CHECK(recordElementName(from, &elementName));
    if (elementName->view().empty())
        return S_OK;
    ComPtr<IXMLDOMElement> element;
    TROVE2_CHECK(from.dataDocument->createElement(elementName->get(), element.put()));
    if (!element)
        return S_OK;
    CompiledSchema *schema = nullptr;
    // Done before the document is touched, so a schema that does not compile leaves no element
    // behind.
    TROVE2_CHECK(compiled(from, &schema));

    auto newNode = element.as<IXMLDOMNode>();
    // Another holder of the document may have taken out the elements of
    // records this set still lists: the new element goes before the next one
    // still in place.
    ComPtr<IXMLDOMNode> before;
    // Starts at the record the new one is to precede. If position is 1 and that record's element
    // was taken out, the element of record 2 is tried next; when none is left, the new element is
    // appended.
    for (std::size_t i = position; i < m_records.size() && !before; ++i) {
        ComPtr<IXMLDOMNode> next, parent;
        TROVE2_CHECK(m_records[i].element.object(&next));
        if (next)
            TROVE2_CHECK(next->get_parentNode(parent.put()));
        // Having a parent is not enough, as the element may have been moved elsewhere: the DOM's
        // insertBefore accepts only a child of the node it is called on.
        if (parent && kiv::com::sameObject(parent.get(), m_recordParent.get()))
            before = std::move(next);
    }
    ComPtr<IXMLDOMNode> inserted;
    if (before) {
        TROVE2_CHECK(m_recordParent->insertBefore(newNode.get(), dom::nodeVariant(before.get()),
                                                  inserted.put()));
    } else {
        TROVE2_CHECK(m_recordParent->appendChild(newNode.get(), inserted.put()));
    }

    BindContext context{from.resolvedNode, newNode, from.dataDocument, schema->layout};
    ComPtr<KWBFields> fields;
    TROVE2_CHECK(CRecordScanner().bindRecord(context, &fields));
    // The list takes the record at the position asked for, even if the search above had to pass
    // over some elements. Records from there on move up by one index.
    m_records.insert(m_records.begin() + static_cast<std::ptrdiff_t>(position),
                     {std::move(fields), NodeRef::of(nullptr, newNode.get())});

    LONG index = static_cast<LONG>(position);
    // Without a template the record shows all its fields under the key definitions.
    if (!record)
        return queryItem(index, nullptr, lpResult);
    ComPtr<IKWBRecordDefinitions> definitions;
    TROVE2_CHECK(record->getDefinitions(definitions.put()));
    ComPtr<IKWBRecord> created;
    TROVE2_CHECK(queryItem(index, definitions.get(), created.put()));
    // The result is handed out only after the values are copied, so a failure here leaves
    // *lpResult null.
    TROVE2_CHECK(copyValues(record, created.get()));
    *lpResult = created.detach();
    return S_OK;
}

// Takes the record out of the list and its element out of the document, then returns the record
// that moved into its place. Of three records, removing the one at 1 returns the former record 2;
// removing the last returns null, as does a reference not found here.
HRESULT KWBRecordSet::remove(IKWBRecord *ref, IKWBRecord **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::size_t position = 0;
    TROVE2_CHECK(positionOf(ref, &position));
    if (position >= m_records.size())
        return S_OK;
    // Moved out before the erase, which would otherwise destroy the element reference still needed
    // below.
    ScannedRecord removed = std::move(m_records[position]);
    m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(position));
    if (m_recordParent && removed.element) {
        // Another record set on the same document may have taken it already.
        ComPtr<IXMLDOMNode> element, parent;
        TROVE2_CHECK(removed.element.object(&element));
        TROVE2_CHECK(element->get_parentNode(parent.put()));
        // removeChild fails for a node that is not a child of this parent, so an element already
        // detached or moved is left alone and only the list entry goes.
        if (parent && kiv::com::sameObject(parent.get(), m_recordParent.get())) {
            ComPtr<IXMLDOMNode> gone;
            TROVE2_CHECK(m_recordParent->removeChild(element.get(), gone.put()));
        }
    }
    return queryItem(static_cast<LONG>(position), nullptr, lpResult);
}

// Binds the set to a schema and a connection and scans the records. Success is reported in
// *lpResult and kept for get_succeeded; both are cleared first, so every early return and a
// failing scan leave them false.
HRESULT KWBRecordSet::openConnection(IKWBSchema *schema, IKWBConnection *connection,
                                     VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    m_succeeded = VARIANT_FALSE;
    if (!schema || !connection)
        return S_OK;
    ComPtr<IKWBSchema> clone;
    if (FAILED(schema->clone(clone.put())))
        clone = nullptr;
    // The set works on its own clone of the schema but holds the caller's connection itself. When
    // cloning fails, the former schema is given up as well and no scan takes place.
    m_schema = std::move(clone);
    m_connection = connection;
    if (!m_schema)
        return S_OK;
    bool outcome = false;
    TROVE2_CHECK(scan(&outcome));
    m_succeeded = *lpResult = kiv::com::toVariantBool(outcome);
    return S_OK;
}

// Loads both sources into new objects before the set is touched, so if either does not load, the
// schema, connection and records held before remain and only m_succeeded turns false.
HRESULT KWBRecordSet::loadXml(BSTR schemaInfo, SourceType stSchema, BSTR sourceInfo,
                              SourceType stSource, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    m_succeeded = VARIANT_FALSE;
    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Compared with S_OK rather than tested with FAILED, so another success code such as S_FALSE
    // also counts as not loaded.
    if (FAILED(createKWBConnection(nullptr, connection.put())) ||
        connection->loadXml(sourceInfo, stSource, &loaded) != S_OK || loaded == VARIANT_FALSE)
        return S_OK;
    ComPtr<IKWBSchema> schema;
    // The variable still holds the connection's success and must not pass for the schema's.
    loaded = VARIANT_FALSE;
    if (FAILED(createKWBSchema(nullptr, schema.put())) ||
        schema->loadXml(schemaInfo, stSchema, &loaded) != S_OK || loaded == VARIANT_FALSE)
        return S_OK;
    // A failing status is not passed on; the caller sees it as a false *lpResult.
    openConnection(schema.get(), connection.get(), lpResult);
    return S_OK;
}

HRESULT KWBRecordSet::loadFile(BSTR schemaFile, BSTR sourceFile, VARIANT_BOOL *lpResult) {
    return loadXml(schemaFile, stPath, sourceFile, stPath, lpResult);
}

// Clones the connection with a new schema collection, to which the set's schema is added, and
// saves that clone. The connection the set works on is not the one saved.
HRESULT KWBRecordSet::saveFormal(BSTR formalPath, VARIANT_BOOL *lpResutl) {
    if (!lpResutl)
        return E_POINTER;
    *lpResutl = VARIANT_FALSE;
    if (!m_schema || !m_connection)
        return S_OK;
    ComPtr<IKWBSchemas> schemas;
    if (FAILED(createKWBSchemas(schemas.put())))
        return S_OK;
    ComPtr<IKWBSchema> added;
    schemas->add(m_schema.get(), added.put());
    ComPtr<IKWBConnection> formal;
    if (FAILED(m_connection->clone(schemas.get(), formal.put())) || !formal)
        return S_OK;
    formal->saveFile(formalPath, lpResutl);
    return S_OK;
}

// The outcome of the save is told by *lpResult alone: S_OK is returned also without a connection
// or when saving fails.
HRESULT KWBRecordSet::saveSource(BSTR sourcePath, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (m_connection)
        m_connection->saveFile(sourcePath, lpResult);
    return S_OK;
}

// Saves the clone made by openConnection, not the caller's schema object. As in saveSource, only
// *lpResult tells whether it worked.
HRESULT KWBRecordSet::saveResolvedSchema(BSTR schemaPath, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    if (m_schema)
        m_schema->saveFile(schemaPath, lpResult);
    return S_OK;
}

HRESULT createKWBRecordSet(ITrove *factory, IKWBRecordSet **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto recordSet = kiv::com::makeCom<KWBRecordSet>(factory);
    if (!recordSet)
        return E_OUTOFMEMORY;
    *out = recordSet.detach();
    return S_OK;
}

} // namespace trove2
