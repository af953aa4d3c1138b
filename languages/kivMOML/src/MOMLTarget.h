// One target of an MOML operation: seven texts, each empty when not set.
#pragma once

#include "KeyedList.h"
#include "kivMOML.h"

namespace kiv::moml {

class MOMLTarget final : public ComObject<MOMLTarget, _MOMLTarget>, public ListEntry {
  public:
    static const DispatchTable &dispatchTable();

    explicit MOMLTarget(std::u16string_view name) : targetName(name) {}

    HRESULT put_resizeHeight(BSTR value) override;
    HRESULT get_resizeHeight(BSTR *value) override;
    HRESULT put_resizeWidth(BSTR value) override;
    HRESULT get_resizeWidth(BSTR *value) override;
    HRESULT put_offsetY(BSTR value) override;
    HRESULT get_offsetY(BSTR *value) override;
    HRESULT put_offsetX(BSTR value) override;
    HRESULT get_offsetX(BSTR *value) override;
    HRESULT put_repeatCount(BSTR value) override;
    HRESULT get_repeatCount(BSTR *value) override;
    HRESULT put_value(BSTR value) override;
    HRESULT get_value(BSTR *value) override;
    HRESULT put_targetName(BSTR value) override;
    HRESULT get_targetName(BSTR *value) override;

    bool nameIsEmpty() const { return targetName.empty(); }

    // The fields, read and written directly by the merge and the writer.
    // targetName changes only through put_targetName, which keeps the list's
    // record of unnamed targets right.
    std::u16string targetName;
    std::u16string value;
    std::u16string repeatCount;
    std::u16string offsetX;
    std::u16string offsetY;
    std::u16string resizeWidth;
    std::u16string resizeHeight;
};

} // namespace kiv::moml
