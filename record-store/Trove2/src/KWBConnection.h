// KWBConnection: holds one data document, loaded from a file or from text,
// hands it out, saves it and makes normalised copies of itself under a list
// of schemas (the "formal" form of a data file).
#pragma once

#include "internal.h"

#include "msxml/msxml.h"

#include "kivcom/object.h"

namespace trove2 {

class KWBConnection final
    : public kiv::com::ComObject<KWBConnection, IKWBConnection, IConnectionPointContainer,
                                 ISupportErrorInfo, IKWBConnectionInPlace> {
  public:
    static constexpr IID errorInfoIid = IKWBConnection::iid;

    explicit KWBConnection(ITrove *factory) : m_factory(factory) {}

    kiv::com::ConnectionPointList &connectionPoints() { return m_points; }

    HRESULT get_xml(BSTR *pVal) override;
    HRESULT get_sourcePath(BSTR *pVal) override;
    HRESULT get_documentSource(IUnknown **pVal) override;
    HRESULT loadXml(BSTR sourceInfo, SourceType stSource, VARIANT_BOOL *lpResult) override;
    HRESULT loadFile(BSTR sourceFile, VARIANT_BOOL *lpResult) override;
    HRESULT saveFile(BSTR destinationPath, VARIANT_BOOL *lpResult) override;
    HRESULT clone(IKWBSchemas *schemas, IKWBConnection **lpResult) override;
    HRESULT normalizeInPlace(IKWBSchemas *schemas) override;
    HRESULT saveFileWithContent(BSTR destinationPath, IUnknown *element,
                                const std::function<HRESULT(const MarkupWriter &)> &content,
                                VARIANT_BOOL *lpResult) override;

    // Internal operations of a clone.
    HRESULT setDocument(IUnknown *document);
    void setSourcePath(const kiv::com::Bstr &path) { m_sourcePath = path; }
    HRESULT normalize(IKWBSchemas *schemas);

  private:
    kiv::com::ComPtr<IXMLDOMDocument> m_document;
    kiv::com::Bstr m_sourcePath;
    kiv::com::ComPtr<ITrove> m_factory;
    kiv::com::ConnectionPointList m_points{identity(), {DIID__IKWBConnectionEvents}};
};

} // namespace trove2
