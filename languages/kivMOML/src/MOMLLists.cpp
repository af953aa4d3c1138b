#include "MOMLLists.h"

#include "DispatchHelpers.h"

namespace kiv::moml {

HRESULT indexOutOfRange(const char *source) {
    return reportErrorUtf8("Index out of range", source, GUID_NULL, DISP_E_BADINDEX);
}

HRESULT duplicateKey(const char *source) {
    return reportErrorUtf8("This key is already associated with an element of this collection",
                           source, GUID_NULL, E_INVALIDARG);
}

HRESULT foreignObject(const char *source) {
    return reportErrorUtf8("The object does not belong to this library", source, GUID_NULL,
                           E_INVALIDARG);
}

namespace {

// The members every list shares, in slot order; Item is the default member.
template <class L> DispatchTable makeListTable(DispatchMember add) {
    return DispatchTable{
        add,
        textMethod(u"keyItem", 2, &L::keyItem),
        indexMethod(u"Item", DISPID_VALUE, &L::Item, DISPATCH_METHOD | DISPATCH_PROPERTYGET),
        propertyGet(u"Count", 3, &L::get_Count),
        indexCommand(u"Remove", 4, &L::Remove),
        textCommand(u"keyRemove", 5, &L::keyRemove),
    };
}

} // namespace

// ---- MOMLTargets ----------------------------------------------------------------

HRESULT MOMLTargets::Add(BSTR sKey, _MOMLTarget **result) {
    return addMember(bstrView(sKey), result);
}

const DispatchTable &MOMLTargets::dispatchTable() {
    static const DispatchTable table =
        makeListTable<MOMLTargets>(textMethod(u"Add", 1, &MOMLTargets::Add));
    return table;
}

// ---- MOMLOperations -------------------------------------------------------------

HRESULT MOMLOperations::Add(BSTR *sKey, _MOMLOperation **result) {
    return addMember(sKey ? bstrView(*sKey) : std::u16string_view(), result);
}

const DispatchTable &MOMLOperations::dispatchTable() {
    // sKey is optional and passed by reference.
    DispatchMember add{
        u"Add", 1, DISPATCH_METHOD, [](IUnknown *self, DISPPARAMS *params, VARIANT *result) {
            const VARIANT *arg = dispArgument(params, 0);
            Variant holder;
            BSTR key = nullptr;
            BSTR *keyRef = nullptr;
            if (arg && arg->vt == (VT_BYREF | VT_BSTR)) {
                keyRef = arg->pbstrVal;
            } else if (arg && !(arg->vt == VT_ERROR && arg->scode == DISP_E_PARAMNOTFOUND)) {
                HRESULT hr = DispArg<BSTR>::get(*arg, &holder, &key);
                if (FAILED(hr))
                    return hr;
                keyRef = &key;
            }
            _MOMLOperation *op = nullptr;
            HRESULT hr = objectOf<MOMLOperations>(self)->Add(keyRef, &op);
            if (SUCCEEDED(hr))
                setResult(result, op);
            return hr;
        }};
    static const DispatchTable table = makeListTable<MOMLOperations>(add);
    return table;
}

// ---- MOMLCategories -------------------------------------------------------------

HRESULT MOMLCategories::Add(BSTR sKey, _MOMLCategory **result) {
    return addMember(bstrView(sKey), result);
}

const DispatchTable &MOMLCategories::dispatchTable() {
    static const DispatchTable table =
        makeListTable<MOMLCategories>(textMethod(u"Add", 1, &MOMLCategories::Add));
    return table;
}

// ---- MOMLOperation --------------------------------------------------------------

MOMLOperation::MOMLOperation(std::u16string_view name)
    : operationName(name), targets(makeCom<MOMLTargets>()) {}

HRESULT MOMLOperation::putref_node(IDispatch *value) {
    node = value;
    return S_OK;
}

HRESULT MOMLOperation::get_node(IDispatch **value) {
    return node.copyTo(value);
}

HRESULT MOMLOperation::putref_targets(_MOMLTargets *value) {
    MOMLTargets *own = implementationOf<MOMLTargets>(value);
    if (!own)
        return foreignObject("kivMOML.MOMLOperation");
    targets = own;
    return S_OK;
}

HRESULT MOMLOperation::get_targets(_MOMLTargets **value) {
    if (!value)
        return E_POINTER;
    *value = targets.get();
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

HRESULT MOMLOperation::put_operationName(BSTR value) {
    operationName = bstrView(value);
    return S_OK;
}

HRESULT MOMLOperation::get_operationName(BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = allocBstr(operationName);
    return *value ? S_OK : E_OUTOFMEMORY;
}

const DispatchTable &MOMLOperation::dispatchTable() {
    using T = MOMLOperation;
    static const DispatchTable table{
        objectPutRef(u"node", 1, &T::putref_node),
        propertyGet(u"node", 1, &T::get_node),
        objectPutRef(u"targets", 2, &T::putref_targets),
        propertyGet(u"targets", 2, &T::get_targets),
        textPut(u"operationName", 3, &T::put_operationName),
        propertyGet(u"operationName", 3, &T::get_operationName),
    };
    return table;
}

// ---- MOMLCategory ---------------------------------------------------------------

MOMLCategory::MOMLCategory(std::u16string_view name)
    : categoryName(name), operations(makeCom<MOMLOperations>()) {}

HRESULT MOMLCategory::putref_operations(_MOMLOperations *value) {
    MOMLOperations *own = implementationOf<MOMLOperations>(value);
    if (!own)
        return foreignObject("kivMOML.MOMLCategory");
    operations = own;
    return S_OK;
}

HRESULT MOMLCategory::get_operations(_MOMLOperations **value) {
    if (!value)
        return E_POINTER;
    *value = operations.get();
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

HRESULT MOMLCategory::put_categoryName(BSTR value) {
    categoryName = bstrView(value);
    return S_OK;
}

HRESULT MOMLCategory::get_categoryName(BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = allocBstr(categoryName);
    return *value ? S_OK : E_OUTOFMEMORY;
}

const DispatchTable &MOMLCategory::dispatchTable() {
    using T = MOMLCategory;
    static const DispatchTable table{
        objectPutRef(u"operations", 1, &T::putref_operations),
        propertyGet(u"operations", 1, &T::get_operations),
        textPut(u"categoryName", 2, &T::put_categoryName),
        propertyGet(u"categoryName", 2, &T::get_categoryName),
    };
    return table;
}

} // namespace kiv::moml
