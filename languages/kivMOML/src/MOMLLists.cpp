/*
 * Implements the COM face of a tree in which categories hold operations and operations hold
 * targets. A new category or operation starts with an empty list of its own, and that list can
 * later be replaced only by one of this library's list objects. Adding to any of the three lists
 * ends in a shared addMember, while failures go through small helpers that set error info and
 * return the code in one step. Each class also describes its interface in a dispatch table for
 * late-bound callers, whose entries point at the same interface methods.
 */
#include "MOMLLists.h"

#include "kivcom/dispatch.h"

namespace kiv::moml {

HRESULT indexOutOfRange(const char *source) {
    return reportErrorUtf8("Index out of range", source, GUID_NULL, DISP_E_BADINDEX);
}

// Keys are compared folded, so "Title" and "TITLE" count as the same key. Members without a key
// never collide.
HRESULT duplicateKey(const char *source) {
    return reportErrorUtf8("This key is already associated with an element of this collection",
                           source, GUID_NULL, E_INVALIDARG);
}

HRESULT foreignObject(const char *source) {
    return reportErrorUtf8("The object does not belong to this library", source, GUID_NULL,
                           E_INVALIDARG);
}

namespace {

// The members every list interface shares, in slot order; Item is the
// default member.
template <class I> DispatchTable makeListTable() {
    // One template serves three interfaces because they use the same method names; the signature
    // comes with each method pointer, which matters for Add, where the operations list takes BSTR*
    // and the others BSTR. The numbers are DISPIDs that callers may hold on to, so they must stay
    // stable. DISPID_VALUE lets a script write list(2) for list.Item(2).
    return DispatchTable{
        disp::call(u"Add", 1, disp::Method, &I::Add),
        disp::call(u"keyItem", 2, disp::Method, &I::keyItem),
        disp::call(u"Item", DISPID_VALUE, disp::Get, &I::Item),
        disp::call(u"Count", 3, disp::Get, &I::get_Count),
        disp::command(u"Remove", 4, &I::Remove),
        disp::command(u"keyRemove", 5, &I::keyRemove),
    };
}

} // namespace

// ---- MOMLTargets ----------------------------------------------------------------

HRESULT MOMLTargets::Add(BSTR sKey, _MOMLTarget **result) {
    return addMember(bstrView(sKey), result);
}

const DispatchTable &MOMLTargets::dispatchTable() {
    // Built on the first call and then kept for the life of the program, so the returned reference
    // stays valid; C++ makes this initialization happen once even with several threads.
    static const DispatchTable table = makeListTable<_MOMLTargets>();
    return table;
}

// ---- MOMLOperations -------------------------------------------------------------

HRESULT MOMLOperations::Add(BSTR *sKey, _MOMLOperation **result) {
    // A null sKey becomes an empty key, which adds an operation without name. Though the parameter
    // is in/out, the text is only read and the caller's string is not replaced.
    return addMember(sKey ? bstrView(*sKey) : std::u16string_view(), result);
}

const DispatchTable &MOMLOperations::dispatchTable() {
    static const DispatchTable table = makeListTable<_MOMLOperations>();
    return table;
}

// ---- MOMLCategories -------------------------------------------------------------

HRESULT MOMLCategories::Add(BSTR sKey, _MOMLCategory **result) {
    return addMember(bstrView(sKey), result);
}

const DispatchTable &MOMLCategories::dispatchTable() {
    static const DispatchTable table = makeListTable<_MOMLCategories>();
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
    // The member holds the concrete list class, so an interface pointer alone is not enough. The
    // test comes before the assignment, so a refused object leaves the old list in place.
    MOMLTargets *own = implementationOf<MOMLTargets>(value);
    if (!own)
        return foreignObject("kivMOML.MOMLOperation");
    // The list is shared, not copied: later changes made through the caller's pointer show up in
    // this operation too.
    targets = own;
    return S_OK;
}

HRESULT MOMLOperation::get_targets(_MOMLTargets **value) {
    if (!value)
        return E_POINTER;
    *value = targets.get();
    // The caller receives a reference of its own and must release it.
    if (*value)
        (*value)->AddRef();
    return S_OK;
}

HRESULT MOMLOperation::put_operationName(BSTR value) {
    // Changes the name but not the key a list holds the operation under: added with key "a" and
    // renamed "b", it is still found as "a".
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
    using I = _MOMLOperation;
    // The put and get entries of a property share one DISPID and differ in kind, so both must be
    // kept in step when a number changes.
    static const DispatchTable table{
        disp::put(u"node", 1, &I::putref_node),
        disp::call(u"node", 1, disp::Get, &I::get_node),
        disp::put(u"targets", 2, &I::putref_targets),
        disp::call(u"targets", 2, disp::Get, &I::get_targets),
        disp::put(u"operationName", 3, disp::PutValue, &I::put_operationName),
        disp::call(u"operationName", 3, disp::Get, &I::get_operationName),
    };
    return table;
}

// ---- MOMLCategory ---------------------------------------------------------------

MOMLCategory::MOMLCategory(std::u16string_view name)
    : categoryName(name), operations(makeCom<MOMLOperations>()) {}

HRESULT MOMLCategory::putref_operations(_MOMLOperations *value) {
    // Same rule as for the targets of an operation: only this library's own list class is taken,
    // and a refusal keeps the present list.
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
    // As with operations, a list that holds this category keeps its key from Add.
    categoryName = bstrView(value);
    return S_OK;
}

HRESULT MOMLCategory::get_categoryName(BSTR *value) {
    if (!value)
        return E_POINTER;
    *value = allocBstr(categoryName);
    // A null string here means the allocation failed, so it is reported rather than passed on as
    // an empty name.
    return *value ? S_OK : E_OUTOFMEMORY;
}

const DispatchTable &MOMLCategory::dispatchTable() {
    using I = _MOMLCategory;
    static const DispatchTable table{
        disp::put(u"operations", 1, &I::putref_operations),
        disp::call(u"operations", 1, disp::Get, &I::get_operations),
        disp::put(u"categoryName", 2, disp::PutValue, &I::put_categoryName),
        disp::call(u"categoryName", 2, disp::Get, &I::get_categoryName),
    };
    return table;
}

} // namespace kiv::moml
