// KWBRecordSet: joins a schema and a connection, finds the records of the
// data document, and lets callers count, read, insert and remove records and
// save the data as stored or in its formal (normalised) form.
//
// Each record keeps its own element, so inserting and removing never recount
// the record parent's children: the cost does not grow with the document, and
// two record sets over one document stay right when either changes it.
#pragma once

#include "RecordScanner.h"
#include "internal.h"

#include "msxml/msxml.h"

#include "kivcom/object.h"

#include <cstdint>
#include <memory>

namespace trove2 {

class KWBRecordSet final
    : public kiv::com::ComObject<KWBRecordSet, IKWBRecordSet, IConnectionPointContainer,
                                 ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = IKWBRecordSet::iid;

    explicit KWBRecordSet(ITrove *factory) : m_factory(factory) {}

    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT get_schema(IKWBSchema **pVal) override;
    HRESULT get_connection(IKWBConnection **pVal) override;
    HRESULT get_errors(IKWBErrors **pVal) override;
    HRESULT getDefinitions(DefinitionType dtType, IKWBRecordDefinitions **lpResult) override;
    HRESULT get_succeeded(VARIANT_BOOL *pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT queryItem(LONG index, IKWBRecordDefinitions *definitions,
                      IKWBRecord **lpResult) override;
    HRESULT add(IKWBRecord *record, IKWBRecord **lpResult) override;
    HRESULT insertBefore(IKWBRecord *ref, IKWBRecord *record, IKWBRecord **lpResult) override;
    HRESULT remove(IKWBRecord *ref, IKWBRecord **lpResult) override;
    HRESULT openConnection(IKWBSchema *schema, IKWBConnection *connection,
                           VARIANT_BOOL *lpResult) override;
    HRESULT loadXml(BSTR schemaInfo, SourceType stSchema, BSTR sourceInfo, SourceType stSource,
                    VARIANT_BOOL *lpResult) override;
    HRESULT loadFile(BSTR schemaFile, BSTR sourceFile, VARIANT_BOOL *lpResult) override;
    HRESULT saveFormal(BSTR formalPath, VARIANT_BOOL *lpResutl) override;
    HRESULT saveSource(BSTR sourcePath, VARIANT_BOOL *lpResult) override;
    HRESULT saveResolvedSchema(BSTR schemaPath, VARIANT_BOOL *lpResult) override;

  private:
    // The documents and nodes a scan or an insertion works on.
    struct Sources {
        kiv::com::ComPtr<IXMLDOMDocument> schemaDocument;
        kiv::com::ComPtr<IXMLDOMNode> resolvedNode;
        kiv::com::ComPtr<IXMLDOMDocument> dataDocument;
        // COM identities of the schema's two, which tell compiled layouts apart.
        kiv::com::ComPtr<IUnknown> schemaDocumentIdentity;
        kiv::com::ComPtr<IUnknown> resolvedIdentity;
    };
    // The layout the set compiled from its schema when it last opened, kept
    // for the records it inserts while the schema hands out the same
    // document and resolved node, so that they bind as the definitions read
    // at that opening describe.
    struct CompiledSchema {
        kiv::com::ComPtr<IUnknown> schemaDocumentIdentity;
        kiv::com::ComPtr<IUnknown> resolvedIdentity;
        std::shared_ptr<const Layout> layout;
    };

    // The name of the element a new record gets (empty: none), read from
    // the schema's document again only when it may read otherwise: when it
    // is another document, when its content version or its white-space
    // handling changed, or when it tells no content version.
    struct RecordElementName {
        kiv::com::ComPtr<IUnknown> schemaDocumentIdentity;
        std::uint64_t contentVersion = 0;
        VARIANT_BOOL preserveWhiteSpace = VARIANT_FALSE;
        // The reading can be compared with a later one.
        bool comparable = false;
        kiv::com::Bstr name;
    };

    HRESULT sources(Sources *out, bool *complete) const;
    HRESULT recordElementName(const Sources &from, const kiv::com::Bstr **name);
    // The compiled form of the schema `from` names, compiled when it is new.
    HRESULT compiled(const Sources &from, CompiledSchema **out);
    // What the schema `from` names says, read again only when the schema
    // does not remember a reading of its document as it stands.
    HRESULT read(const Sources &from, std::shared_ptr<const SchemaReading> *reading) const;
    HRESULT scan(bool *outcome);
    // Position of the record whose fields collection is that of `ref`;
    // count() when it is not in the set.
    HRESULT positionOf(IKWBRecord *ref, std::size_t *position) const;
    HRESULT copyValues(IKWBRecord *from, IKWBRecord *to);

    VARIANT_BOOL m_succeeded = VARIANT_FALSE;
    kiv::com::ComPtr<IKWBSchema> m_schema;
    kiv::com::ComPtr<IKWBConnection> m_connection;
    kiv::com::ComPtr<IXMLDOMNode> m_recordParent;
    kiv::com::ComPtr<IKWBRecordDefinitions> m_keyDefinitions;
    kiv::com::ComPtr<IKWBRecordDefinitions> m_aliasDefinitions;
    ScannedRecords m_records;
    CompiledSchema m_compiled;
    RecordElementName m_elementName;
    kiv::com::ComPtr<ITrove> m_factory;
    kiv::com::ConnectionPointList m_points{identity(), {DIID__IKWBRecordSetEvents}};
};

} // namespace trove2
