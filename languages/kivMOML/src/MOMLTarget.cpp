/*
 * Implements the text properties of one target: the put methods store the given text in string
 * fields, and the get methods go through getText, which hands back a new BSTR. Nothing is parsed
 * or checked, so offsets and counts stay text as given. Only the name needs more than a copy,
 * because the list tracks which targets are unnamed.
 */
#include "MOMLTarget.h"

#include "kivcom/dispatch.h"

namespace kiv::moml {

namespace {
// The caller owns the returned BSTR and must free it. A null result from the allocation is
// reported as lack of memory.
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
    // Taken before the assignment, because nameChanged needs the old and the new state: renaming
    // "" to "1" passes true and false, and "1" to "2" passes false twice.
    bool wasEmpty = targetName.empty();
    targetName = bstrView(v);
    nameChanged(wasEmpty, targetName.empty());
    return S_OK;
}
HRESULT MOMLTarget::get_targetName(BSTR *v) {
    return getText(targetName, v);
}

const DispatchTable &MOMLTarget::dispatchTable() {
    using I = _MOMLTarget;
    // Each property uses one number for its put and get, and the put entries carry PutValue
    // because they take text, not objects.
    static const DispatchTable table{
        disp::put(u"resizeHeight", 1, disp::PutValue, &I::put_resizeHeight),
        disp::call(u"resizeHeight", 1, disp::Get, &I::get_resizeHeight),
        disp::put(u"resizeWidth", 2, disp::PutValue, &I::put_resizeWidth),
        disp::call(u"resizeWidth", 2, disp::Get, &I::get_resizeWidth),
        disp::put(u"offsetY", 3, disp::PutValue, &I::put_offsetY),
        disp::call(u"offsetY", 3, disp::Get, &I::get_offsetY),
        disp::put(u"offsetX", 4, disp::PutValue, &I::put_offsetX),
        disp::call(u"offsetX", 4, disp::Get, &I::get_offsetX),
        disp::put(u"repeatCount", 5, disp::PutValue, &I::put_repeatCount),
        disp::call(u"repeatCount", 5, disp::Get, &I::get_repeatCount),
        disp::put(u"value", 6, disp::PutValue, &I::put_value),
        disp::call(u"value", 6, disp::Get, &I::get_value),
        disp::put(u"targetName", 7, disp::PutValue, &I::put_targetName),
        disp::call(u"targetName", 7, disp::Get, &I::get_targetName),
    };
    return table;
}

} // namespace kiv::moml
