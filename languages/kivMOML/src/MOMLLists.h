// The three MOML lists and the two members that hold lists. Members are made
// by their list's Add; a list member cannot be moved to another list.
#pragma once

#include "KeyedList.h"
#include "MOMLTarget.h"
#include "kivMOML.h"

#include <new>

namespace kiv::moml {

// Error results of the lists; both set error info.
HRESULT indexOutOfRange(const char *source);
HRESULT duplicateKey(const char *source);

// keyItem, Item, Count, Remove and keyRemove, shared by the three lists.
// Add differs in its key argument and lives in each list.
template <class Derived, class Interface, class Member, class MemberInterface>
class MOMLList : public ComObject<Derived, Interface, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = Interface::iid;

    HRESULT keyItem(BSTR sKey, MemberInterface **result) override {
        if (!result)
            return E_POINTER;
        *result = find(bstrView(sKey));
        if (*result)
            (*result)->AddRef();
        return S_OK;
    }
    HRESULT Item(LONG nIndex, MemberInterface **result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (nIndex < 0 || std::size_t(nIndex) >= members.size())
            return indexOutOfRange(Derived::sourceName);
        *result = members.at(std::size_t(nIndex));
        (*result)->AddRef();
        return S_OK;
    }
    HRESULT get_Count(LONG *result) override {
        if (!result)
            return E_POINTER;
        *result = LONG(members.size());
        return S_OK;
    }
    HRESULT Remove(LONG nIndex) override {
        if (nIndex < 0 || std::size_t(nIndex) >= members.size())
            return indexOutOfRange(Derived::sourceName);
        members.removeAt(std::size_t(nIndex));
        return S_OK;
    }
    HRESULT keyRemove(BSTR sKey) override {
        if (Member *m = find(bstrView(sKey)))
            members.remove(m);
        return S_OK;
    }

    // The member under `key`; targets also answer an empty key with the
    // unnamed target.
    Member *find(std::u16string_view key) const {
        if (key.empty())
            return Derived::unnamedIsKey ? members.firstUnnamed() : nullptr;
        return members.find(key);
    }
    // The member under `name`, added under that name when missing.
    Member *findOrAdd(std::u16string_view name) {
        if (Member *m = find(name))
            return m;
        return add(name).get();
    }
    // Appends a new member named `name`; the caller has made sure that the
    // key is free. Throws std::bad_alloc, which every method catches.
    ComPtr<Member> add(std::u16string_view name) {
        ComPtr<Member> member = makeCom<Member>(name);
        if (!member)
            throw std::bad_alloc();
        members.append(name, member);
        return member;
    }
    HRESULT addMember(std::u16string_view name, MemberInterface **result) try {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (members.find(name))
            return duplicateKey(Derived::sourceName);
        *result = add(name).detach();
        return S_OK;
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    }
    void removeKey(std::u16string_view key) {
        if (Member *m = find(key))
            members.remove(m);
    }

    KeyedList<Member> members;
};

class MOMLTargets final : public MOMLList<MOMLTargets, _MOMLTargets, MOMLTarget, _MOMLTarget> {
  public:
    static constexpr const char *sourceName = "kivMOML.MOMLTargets";
    static constexpr bool unnamedIsKey = true;
    static const DispatchTable &dispatchTable();
    HRESULT Add(BSTR sKey, _MOMLTarget **result) override;
};

class MOMLOperation final : public ComObject<MOMLOperation, _MOMLOperation, ISupportErrorInfo>,
                            public ListEntry {
  public:
    static constexpr IID errorInfoIid = _MOMLOperation::iid;
    static const DispatchTable &dispatchTable();

    explicit MOMLOperation(std::u16string_view name);

    HRESULT putref_node(IDispatch *value) override;
    HRESULT get_node(IDispatch **value) override;
    HRESULT putref_targets(_MOMLTargets *value) override;
    HRESULT get_targets(_MOMLTargets **value) override;
    HRESULT put_operationName(BSTR value) override;
    HRESULT get_operationName(BSTR *value) override;

    bool nameIsEmpty() const { return operationName.empty(); }

    std::u16string operationName;
    ComPtr<MOMLTargets> targets;
    ComPtr<IDispatch> node;
};

class MOMLOperations final
    : public MOMLList<MOMLOperations, _MOMLOperations, MOMLOperation, _MOMLOperation> {
  public:
    static constexpr const char *sourceName = "kivMOML.MOMLOperations";
    static constexpr bool unnamedIsKey = false;
    static const DispatchTable &dispatchTable();
    HRESULT Add(BSTR *sKey, _MOMLOperation **result) override;
};

class MOMLCategory final : public ComObject<MOMLCategory, _MOMLCategory, ISupportErrorInfo>,
                           public ListEntry {
  public:
    static constexpr IID errorInfoIid = _MOMLCategory::iid;
    static const DispatchTable &dispatchTable();

    explicit MOMLCategory(std::u16string_view name);

    HRESULT putref_operations(_MOMLOperations *value) override;
    HRESULT get_operations(_MOMLOperations **value) override;
    HRESULT put_categoryName(BSTR value) override;
    HRESULT get_categoryName(BSTR *value) override;

    bool nameIsEmpty() const { return categoryName.empty(); }

    std::u16string categoryName;
    ComPtr<MOMLOperations> operations;
};

class MOMLCategories final
    : public MOMLList<MOMLCategories, _MOMLCategories, MOMLCategory, _MOMLCategory> {
  public:
    static constexpr const char *sourceName = "kivMOML.MOMLCategories";
    static constexpr bool unnamedIsKey = false;
    static const DispatchTable &dispatchTable();
    HRESULT Add(BSTR sKey, _MOMLCategory **result) override;
};

// Our own object behind an interface that a client hands back, or null for
// an object of any other implementation.
template <class Implementation, class Interface> Implementation *implementationOf(Interface *p) {
    return dynamic_cast<Implementation *>(p);
}

// Refuses lists that are not this library's: the merge works on our own
// objects directly.
HRESULT foreignObject(const char *source);

} // namespace kiv::moml
