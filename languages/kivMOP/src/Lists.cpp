#include "Lists.h"

#include "Dispatch.h"

namespace kiv::mop {

HRESULT indexOutOfRange(const char16_t *source, REFIID iid) {
    return reportError(u"インデックスが有効範囲にありません。", source, iid, DISP_E_BADINDEX);
}

const DispatchTable &MOPListParameter::dispatchTable() {
    using C = MOPListParameter;
    static const DispatchTable table{
        put(u"Key", 1, &C::put_Key),
        get(u"Key", 1, &C::get_Key),
    };
    return table;
}

const DispatchTable &MOPListTarget::dispatchTable() {
    using C = MOPListTarget;
    static const DispatchTable table{
        put(u"Target", 1, &C::put_Target),
        get(u"Target", 1, &C::get_Target),
        put(u"TargetType", 2, &C::put_TargetType),
        get(u"TargetType", 2, &C::get_TargetType),
    };
    return table;
}

// The four members of every list; Item is the default member.
template <class C> const DispatchTable &listTable() {
    static const DispatchTable table{
        call(u"Add", 1, DISPATCH_METHOD, &C::Add),
        call(u"Item", DISPID_VALUE, kGet, &C::get_Item),
        get(u"Count", 2, &C::get_Count),
        command(u"Remove", 3, &C::Remove),
    };
    return table;
}

const DispatchTable &MOPListParameters::dispatchTable() {
    return listTable<MOPListParameters>();
}

const DispatchTable &MOPListTargets::dispatchTable() {
    return listTable<MOPListTargets>();
}

const DispatchTable &MOPMethods::dispatchTable() {
    return listTable<MOPMethods>();
}

} // namespace kiv::mop
