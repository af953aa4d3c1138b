// KWBSchema: loads a "KWB_" schema document and resolves it in place. Clones
// share the document and the resolved node, so a change through one is seen
// through the other.
#include "KWBSchemaResolution.h"
#include "internal.h"

#include "kivcom/object.h"

#include <cstdio>

namespace trove2 {
namespace {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::Variant;

// The module has no logger of its own; a refused schema is reported where a
// developer running the program sees it.
void logRefusedSchema(const Bstr &path, const std::string &reason) {
    // The strings built here live until fprintf has returned, so the c_str() pointers stay valid
    // for the call. An empty path, as after a load from text, prints as (text).
    std::fprintf(stderr, "Trove2: schema %s not loaded: %s\n",
                 path.empty() ? "(text)" : ("\"" + path.utf8() + "\"").c_str(), reason.c_str());
}

class KWBSchema final : public kiv::com::ComObject<KWBSchema, IKWBSchema, IConnectionPointContainer,
                                                   ISupportErrorInfo, ISchemaReadingCache> {
  public:
    static constexpr IID errorInfoIid = IKWBSchema::iid;

    explicit KWBSchema(ITrove *factory) : m_factory(factory) {}

    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    // Copies pointers, not the tree: the clone holds the same document, resolved node and reading
    // slot. The connection points are not copied, so a clone starts with its own list. detach()
    // hands the new object's reference to the caller.
    HRESULT clone(IKWBSchema **lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = nullptr;
        auto copy = kiv::com::makeCom<KWBSchema>(m_factory.get());
        if (!copy)
            return E_OUTOFMEMORY;
        copy->m_document = m_document;
        copy->m_schema = m_schema;
        copy->m_path = m_path;
        copy->m_reading = m_reading;
        *lpResult = copy.detach();
        return S_OK;
    }
    HRESULT get_schema(IUnknown **pVal) override { return handOut(m_schema.get(), pVal); }
    HRESULT get_schemaDoc(IUnknown **pVal) override { return handOut(m_document.get(), pVal); }
    HRESULT get_schemaPath(BSTR *pVal) override {
        if (!pVal)
            return E_POINTER;
        *pVal = m_path.copy();
        return S_OK;
    }

    // Works on a new document, because clones may still share the held one. A refused schema gives
    // S_OK with a false result, while text that does not parse leaves the document without a root
    // element, so resolveSchema returns E_POINTER.
    HRESULT loadXml(BSTR schemeInfo, SourceType stSchema, VARIANT_BOOL *lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = VARIANT_FALSE;
        ComPtr<IXMLDOMDocument> document;
        HRESULT hr = createDOMDocument(&document);
        if (FAILED(hr))
            return hr;
        if (!document)
            return E_POINTER;

        VARIANT_BOOL loaded = VARIANT_FALSE;
        if (stSchema == stPath) {
            hr = document->load(Variant::fromBstr(schemeInfo), &loaded);
            m_path = schemeInfo ? Bstr::copyOf(schemeInfo) : Bstr(u"");
        } else if (stSchema == stXML) {
            hr = document->loadXML(schemeInfo, &loaded);
            m_path = Bstr(u"");
        }
        if (FAILED(hr))
            return hr;
        *lpResult = loaded ? VARIANT_TRUE : VARIANT_FALSE;
        m_document = document;
        // The old resolved node belongs to the former document, so it goes with it; a new one is
        // set only once resolution has succeeded.
        m_schema = nullptr;
        // Clones made before keep the old document and their memory of it.
        m_reading = std::make_shared<ReadingSlot>();

        SchemaResolution resolution;
        hr = resolveSchema(document.get(), &resolution);
        if (FAILED(hr)) {
            *lpResult = VARIANT_FALSE;
            return hr;
        }
        if (!resolution.refusal.empty()) {
            // Half resolved and not to be used: the schema holds nothing.
            logRefusedSchema(m_path, resolution.refusal);
            m_document = nullptr;
            *lpResult = VARIANT_FALSE;
            return S_OK;
        }
        // A schema without a layout yields neither a refusal nor a resolved node. The result then
        // stays that of the parse, and get_schema hands out null.
        if (resolution.resolvedNode) {
            m_schema = resolution.resolvedNode;
            *lpResult = VARIANT_TRUE;
        }
        return S_OK;
    }
    HRESULT saveFile(BSTR schemaPath, VARIANT_BOOL *lpResult) override {
        if (!lpResult)
            return E_POINTER;
        *lpResult = VARIANT_FALSE;
        if (!m_document)
            return S_OK;
        // Writes the document as resolution left it, with the repeated elements standing in place
        // of the Length attributes that asked for them.
        HRESULT hr = m_document->save(Variant::fromBstr(schemaPath));
        if (FAILED(hr))
            return hr;
        *lpResult = VARIANT_TRUE;
        return S_OK;
    }
    // The outcome is in lpResult only; the HRESULT of the load is dropped.
    HRESULT loadFile(BSTR schemaFile, VARIANT_BOOL *lpResult) override {
        if (!lpResult)
            return E_POINTER;
        // Each failing path of loadXml past its null check leaves lpResult false, so the caller
        // still learns of an error.
        loadXml(schemaFile, stPath, lpResult);
        return S_OK;
    }

    // Null after a load until this object, or a clone sharing the slot, has kept a reading.
    std::shared_ptr<const SchemaReading> lastReading() override { return m_reading->last; }
    void keepReading(std::shared_ptr<const SchemaReading> reading) override {
        m_reading->last = std::move(reading);
    }

  private:
    struct ReadingSlot {
        std::shared_ptr<const SchemaReading> last;
    };

    // Asking for IUnknown yields the COM identity, which callers can compare between calls, and
    // adds a reference they must release. A null node is no error: S_OK with a null result.
    static HRESULT handOut(IXMLDOMNode *node, IUnknown **out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return node ? node->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(out)) : S_OK;
    }

    ComPtr<ITrove> m_factory;
    ComPtr<IXMLDOMDocument> m_document;
    ComPtr<IXMLDOMNode> m_schema;
    Bstr m_path;
    // Never null, so it is used unchecked. The extra level of sharing lets a reading kept through
    // one clone be found through the others.
    std::shared_ptr<ReadingSlot> m_reading = std::make_shared<ReadingSlot>();
    kiv::com::ConnectionPointList m_points{identity(), {DIID__IKWBSchemaEvents}};
};

} // namespace

HRESULT createKWBSchema(ITrove *factory, IKWBSchema **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto schema = kiv::com::makeCom<KWBSchema>(factory);
    if (!schema)
        return E_OUTOFMEMORY;
    *out = schema.detach();
    return S_OK;
}

} // namespace trove2
