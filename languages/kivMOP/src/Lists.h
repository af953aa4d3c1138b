// The parameter and target entries, their lists, and the method list of a
// parsed document. Lists are 0-based, hold references only, and accept
// members of any implementation of the member interface.
#pragma once

#include "Values.h"
#include "kivMOP.h"

#include <vector>

namespace kiv::mop {

// Fails Item or Remove for an index outside the list: DISP_E_BADINDEX with
// error info naming the list.
HRESULT indexOutOfRange(const char16_t *source, REFIID iid);

class MOPListParameter final
    : public ComObject<MOPListParameter, _MOPListParameter, ISupportErrorInfo> {
  public:
    using DefaultInterface = _MOPListParameter;
    static constexpr IID errorInfoIid = _MOPListParameter::iid;
    static const DispatchTable &dispatchTable();

    MOPListParameter() = default;
    explicit MOPListParameter(Bstr key) : Key(std::move(key)) {}

    HRESULT put_Key(BSTR value) override { return writeText(&Key, value); }
    HRESULT get_Key(BSTR *value) override { return readText(Key, value); }

    Bstr Key;
};

class MOPListTarget final : public ComObject<MOPListTarget, _MOPListTarget, ISupportErrorInfo> {
  public:
    using DefaultInterface = _MOPListTarget;
    static constexpr IID errorInfoIid = _MOPListTarget::iid;
    static const DispatchTable &dispatchTable();

    HRESULT put_Target(BSTR value) override { return writeText(&Target, value); }
    HRESULT get_Target(BSTR *value) override { return readText(Target, value); }
    // The field TargetType hides the enum of the same name inside this class, so the type has to
    // be written ::TargetType. The value is stored as given, with no range check.
    HRESULT put_TargetType(::TargetType value) override {
        TargetType = value;
        return S_OK;
    }
    HRESULT get_TargetType(::TargetType *value) override { return readValue(TargetType, value); }

    // TargetType starts as TargetIndex, so an entry never given a type reads back that value.
    Bstr Target;
    ::TargetType TargetType = TargetIndex;
};

// Add, Item, Count and Remove over references to Member.
template <class Derived, class Interface, class Member>
class ObjectList : public ComObject<Derived, Interface, ISupportErrorInfo> {
  public:
    using DefaultInterface = Interface;
    static constexpr IID errorInfoIid = Interface::iid;

    // Appends obj and hands the same pointer back through result. A null obj adds nothing and
    // still succeeds with a null result, so S_OK alone does not prove that the list grew.
    HRESULT Add(Member *obj, Member **result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (!obj)
            return S_OK;
        m_members.emplace_back(obj);
        // This reference belongs to the caller that receives result; the vector's ComPtr keeps its
        // own.
        obj->AddRef();
        *result = obj;
        return S_OK;
    }
    HRESULT get_Item(LONG index, Member **result) override {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        // sourceName comes from the concrete list class, so a new list type must define it for
        // Item and Remove to compile.
        if (!inRange(index))
            return indexOutOfRange(Derived::sourceName, Interface::iid);
        return m_members[std::size_t(index)].copyTo(result);
    }
    HRESULT get_Count(LONG *result) override { return readValue(LONG(m_members.size()), result); }
    HRESULT Remove(LONG index) override {
        if (!inRange(index))
            return indexOutOfRange(Derived::sourceName, Interface::iid);
        // Later members move down: removing index 1 of three makes the old index 2 the new index
        // 1, so a loop that removes should run from the end.
        m_members.erase(m_members.begin() + index);
        return S_OK;
    }

    // For the readers: appends without the checks of Add.
    void append(ComPtr<Member> member) { m_members.push_back(std::move(member)); }
    std::size_t size() const { return m_members.size(); }
    // Borrowed pointer with no AddRef and no range check: index must be below size(), and the
    // pointer counts on the list keeping that member.
    Member *at(std::size_t index) const { return m_members[index].get(); }

  private:
    // With three members 0 to 2 pass and -1 and 3 fail; an empty list refuses every index.
    bool inRange(LONG index) const { return index >= 0 && std::size_t(index) < m_members.size(); }
    std::vector<ComPtr<Member>> m_members;
};

class MOPListParameters final
    : public ObjectList<MOPListParameters, _MOPListParameters, _MOPListParameter> {
  public:
    static constexpr const char16_t *sourceName = u"kivMOP.MOPListParameters";
    static const DispatchTable &dispatchTable();
};

class MOPListTargets final : public ObjectList<MOPListTargets, _MOPListTargets, _MOPListTarget> {
  public:
    static constexpr const char16_t *sourceName = u"kivMOP.MOPListTargets";
    static const DispatchTable &dispatchTable();
};

// Members are plain IDispatch because the kinds of method have different interfaces; the parser
// appends them in document order.
class MOPMethods final : public ObjectList<MOPMethods, _MOPMethods, IDispatch> {
  public:
    static constexpr const char16_t *sourceName = u"kivMOP.MOPMethods";
    static const DispatchTable &dispatchTable();
};

} // namespace kiv::mop
