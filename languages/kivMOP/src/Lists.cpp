/*
 * Supplies the name-to-member tables through which the lists and their two entry types answer
 * late-bound calls, along with the shared bad-index error. Each dispatchTable returns a
 * function-local static, built on the first call and then shared by every object of that class.
 * The three list classes take theirs from one template.
 */
#include "Lists.h"

#include "kivcom/dispatch.h"

namespace kiv::mop {

HRESULT indexOutOfRange(const char16_t *source, REFIID iid) {
    return reportError(u"インデックスが有効範囲にありません。", source, iid, DISP_E_BADINDEX);
}

const DispatchTable &MOPListParameter::dispatchTable() {
    using I = _MOPListParameter;
    static const DispatchTable table{
        disp::put(u"Key", 1, &I::put_Key),
        disp::call(u"Key", 1, disp::Get, &I::get_Key),
    };
    return table;
}

const DispatchTable &MOPListTarget::dispatchTable() {
    using I = _MOPListTarget;
    static const DispatchTable table{
        disp::put(u"Target", 1, &I::put_Target),
        disp::call(u"Target", 1, disp::Get, &I::get_Target),
        disp::put(u"TargetType", 2, &I::put_TargetType),
        disp::call(u"TargetType", 2, disp::Get, &I::get_TargetType),
    };
    return table;
}

// The four members of every list; Item is the default member.
template <class I> const DispatchTable &listTable() {
    static const DispatchTable table{
        disp::call(u"Add", 1, disp::Method, &I::Add),
        disp::call(u"Item", DISPID_VALUE, disp::Get, &I::get_Item),
        disp::call(u"Count", 2, disp::Get, &I::get_Count),
        disp::command(u"Remove", 3, &I::Remove),
    };
    return table;
}

const DispatchTable &MOPListParameters::dispatchTable() {
    return listTable<_MOPListParameters>();
}

const DispatchTable &MOPListTargets::dispatchTable() {
    return listTable<_MOPListTargets>();
}

const DispatchTable &MOPMethods::dispatchTable() {
    return listTable<_MOPMethods>();
}

} // namespace kiv::mop
