// The display state: merges MOML documents into operations, categories and
// targets, and writes the state back as MOML text.
#pragma once

#include "MOMLLists.h"

#include <vector>

// A forward declaration is enough for the pointer parameter below and keeps the MSXML header out
// of this one.
struct IXMLDOMNodeList;

namespace kiv::moml {

class MOMLParser final : public ComObject<MOMLParser, _MOMLParser, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOMLParser::iid;
    static const DispatchTable &dispatchTable();

    MOMLParser();

    HRESULT putref_customOperations(_MOMLOperations *value) override;
    HRESULT get_customOperations(_MOMLOperations **value) override;
    HRESULT loadXML(BSTR sXML, VARIANT_BOOL *result) override;
    HRESULT buildMOML(BSTR *result) override;
    HRESULT clear(VARIANT_BOOL *result) override;
    HRESULT putref_operations(_MOMLOperations *value) override;
    HRESULT get_operations(_MOMLOperations **value) override;
    HRESULT putref_categories(_MOMLCategories *value) override;
    HRESULT get_categories(_MOMLCategories **value) override;
    HRESULT test(VARIANT_BOOL *result) override;

  private:
    void reset();
    HRESULT parseElements(MOMLOperations *list, IXMLDOMNodeList *nodes,
                          std::vector<ComPtr<MOMLOperation>> *touched);
    void mergeCustomOperation(MOMLOperation *custom, MOMLOperations *list);

    // Elements with these names go through mergeCustomOperation. The operations outlive clear;
    // only their target lists are replaced.
    ComPtr<MOMLOperations> m_customOperations;
    // Operations outside any category. Some may share their target list with a custom operation.
    ComPtr<MOMLOperations> m_operations;
    // An element named like a member is read as a container for that category's operations.
    ComPtr<MOMLCategories> m_categories;
    // Only a capacity hint for the next buildMOML, so it does no harm that clear leaves it alone.
    std::size_t m_lastLength = 0;
};

} // namespace kiv::moml
