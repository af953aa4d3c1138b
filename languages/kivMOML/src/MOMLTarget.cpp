#include "MOMLTarget.h"

#include "DispatchHelpers.h"

namespace kiv::moml {

namespace {
HRESULT getText(const std::u16string &field, BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = allocBstr(field);
    return *value ? S_OK : E_OUTOFMEMORY;
}
} // namespace

HRESULT MOMLTarget::put_resizeHeight(BSTR v) {
    resizeHeight = bstrView(v);
    return S_OK;
}
HRESULT MOMLTarget::get_resizeHeight(BSTR *v) {
    return getText(resizeHeight, v);
}
HRESULT MOMLTarget::put_resizeWidth(BSTR v) {
    resizeWidth = bstrView(v);
    return S_OK;
}
HRESULT MOMLTarget::get_resizeWidth(BSTR *v) {
    return getText(resizeWidth, v);
}
HRESULT MOMLTarget::put_offsetY(BSTR v) {
    offsetY = bstrView(v);
    return S_OK;
}
HRESULT MOMLTarget::get_offsetY(BSTR *v) {
    return getText(offsetY, v);
}
HRESULT MOMLTarget::put_offsetX(BSTR v) {
    offsetX = bstrView(v);
    return S_OK;
}
HRESULT MOMLTarget::get_offsetX(BSTR *v) {
    return getText(offsetX, v);
}
HRESULT MOMLTarget::put_repeatCount(BSTR v) {
    repeatCount = bstrView(v);
    return S_OK;
}
HRESULT MOMLTarget::get_repeatCount(BSTR *v) {
    return getText(repeatCount, v);
}
HRESULT MOMLTarget::put_value(BSTR v) {
    value = bstrView(v);
    return S_OK;
}
HRESULT MOMLTarget::get_value(BSTR *v) {
    return getText(value, v);
}
HRESULT MOMLTarget::put_targetName(BSTR v) {
    bool wasEmpty = targetName.empty();
    targetName = bstrView(v);
    nameChanged(wasEmpty, targetName.empty());
    return S_OK;
}
HRESULT MOMLTarget::get_targetName(BSTR *v) {
    return getText(targetName, v);
}

const DispatchTable &MOMLTarget::dispatchTable() {
    using T = MOMLTarget;
    static const DispatchTable table{
        textPut(u"resizeHeight", 1, &T::put_resizeHeight),
        propertyGet(u"resizeHeight", 1, &T::get_resizeHeight),
        textPut(u"resizeWidth", 2, &T::put_resizeWidth),
        propertyGet(u"resizeWidth", 2, &T::get_resizeWidth),
        textPut(u"offsetY", 3, &T::put_offsetY),
        propertyGet(u"offsetY", 3, &T::get_offsetY),
        textPut(u"offsetX", 4, &T::put_offsetX),
        propertyGet(u"offsetX", 4, &T::get_offsetX),
        textPut(u"repeatCount", 5, &T::put_repeatCount),
        propertyGet(u"repeatCount", 5, &T::get_repeatCount),
        textPut(u"value", 6, &T::put_value),
        propertyGet(u"value", 6, &T::get_value),
        textPut(u"targetName", 7, &T::put_targetName),
        propertyGet(u"targetName", 7, &T::get_targetName),
    };
    return table;
}

} // namespace kiv::moml
