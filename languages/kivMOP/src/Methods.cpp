/*
 * Builds one dispatch table per method class, tying property names and ids to interface members so
 * that late-bound callers can reach them. Each table is a function-local static, made on the first
 * call and then shared by every object of the class. A read-write property takes two entries with
 * the same name and id, one for put and one for get; a name with only a get entry is read-only to
 * those callers. Ids hold within one class only: parameters is 3 on MOPGetListMethod, 2 on
 * MOPSetEffectMethod and 1 on MOPResetEffectMethod.
 */
#include "Methods.h"

#include "kivcom/dispatch.h"

namespace kiv::mop {

// Dispatch ids follow the slot order of each interface. Classes whose own
// interface has no `destination` still answer it by name, as _MOPMethod does.

const DispatchTable &MOPConnectionMethod::dispatchTable() {
    using I = _MOPConnectionMethod;
    // ServiceName and EntryName have no put entry. destination is bound through _MOPMethod and,
    // being virtual, lands in this class's override, which works on EntryName: after destination
    // is set to "a", EntryName reads "a" too. Its id 7 is the next after the interface's own 1 to
    // 6.
    static const DispatchTable table{
        disp::put(u"notifyResult", 1, &I::put_notifyResult),
        disp::call(u"notifyResult", 1, disp::Get, &I::get_notifyResult),
        disp::put(u"notifyState", 2, &I::put_notifyState),
        disp::call(u"notifyState", 2, disp::Get, &I::get_notifyState),
        disp::put(u"Encoding", 3, &I::put_Encoding),
        disp::call(u"Encoding", 3, disp::Get, &I::get_Encoding),
        disp::put(u"tagID", 4, &I::put_tagID),
        disp::call(u"tagID", 4, disp::Get, &I::get_tagID),
        disp::call(u"ServiceName", 5, disp::Get, &I::get_ServiceName),
        disp::call(u"EntryName", 6, disp::Get, &I::get_EntryName),
        disp::put(u"destination", 7, &_MOPMethod::put_destination),
        disp::call(u"destination", 7, disp::Get, &_MOPMethod::get_destination),
    };
    return table;
}

const DispatchTable &MOPSendMOML::dispatchTable() {
    using I = _MOPSendMOML;
    // Data is the one property here without a put entry, so late-bound callers can read the
    // content but not replace it.
    static const DispatchTable table{
        disp::put(u"sendType", 1, &I::put_sendType),
        disp::call(u"sendType", 1, disp::Get, &I::get_sendType),
        disp::put(u"destination", 2, &I::put_destination),
        disp::call(u"destination", 2, disp::Get, &I::get_destination),
        disp::call(u"Data", 3, disp::Get, &I::get_Data),
    };
    return table;
}

const DispatchTable &MOPCommandMethod::dispatchTable() {
    using I = _MOPCommandMethod;
    static const DispatchTable table{
        disp::put(u"destination", 1, &I::put_destination),
        disp::call(u"destination", 1, disp::Get, &I::get_destination),
        disp::put(u"ExecuteName", 2, &I::put_ExecuteName),
        disp::call(u"ExecuteName", 2, disp::Get, &I::get_ExecuteName),
    };
    return table;
}

const DispatchTable &MOPGetListMethod::dispatchTable() {
    using I = _MOPGetListMethod;
    // parameters and targets are object properties: their setters are the putref_ members, yet
    // they register through disp::put just like the text ones.
    static const DispatchTable table{
        disp::put(u"destination", 1, &I::put_destination),
        disp::call(u"destination", 1, disp::Get, &I::get_destination),
        disp::put(u"tagID", 2, &I::put_tagID),
        disp::call(u"tagID", 2, disp::Get, &I::get_tagID),
        disp::put(u"parameters", 3, &I::putref_parameters),
        disp::call(u"parameters", 3, disp::Get, &I::get_parameters),
        disp::put(u"targets", 4, &I::putref_targets),
        disp::call(u"targets", 4, disp::Get, &I::get_targets),
    };
    return table;
}

const DispatchTable &MOPGetEnvMethod::dispatchTable() {
    using I = _MOPGetEnvMethod;
    // destination is added after the interface's own ids 1 and 2. The calls reach the overrides in
    // MOPGetEnvMethod, so a put succeeds without storing anything and a get yields empty text.
    static const DispatchTable table{
        disp::put(u"VariableName", 1, &I::put_VariableName),
        disp::call(u"VariableName", 1, disp::Get, &I::get_VariableName),
        disp::put(u"tagID", 2, &I::put_tagID),
        disp::call(u"tagID", 2, disp::Get, &I::get_tagID),
        disp::put(u"destination", 3, &_MOPMethod::put_destination),
        disp::call(u"destination", 3, disp::Get, &_MOPMethod::get_destination),
    };
    return table;
}

const DispatchTable &MOPGetCommandStateMethod::dispatchTable() {
    using I = _MOPGetCommandStateMethod;
    // Ids 1 to 3 match those of MOPGetListMethod, but there is no targets entry, so id 4 has no
    // meaning here.
    static const DispatchTable table{
        disp::put(u"destination", 1, &I::put_destination),
        disp::call(u"destination", 1, disp::Get, &I::get_destination),
        disp::put(u"tagID", 2, &I::put_tagID),
        disp::call(u"tagID", 2, disp::Get, &I::get_tagID),
        disp::put(u"parameters", 3, &I::putref_parameters),
        disp::call(u"parameters", 3, disp::Get, &I::get_parameters),
    };
    return table;
}

const DispatchTable &MOPGetValueMethod::dispatchTable() {
    using I = _MOPGetValueMethod;
    // The two destination entries share id 3 although the get stands before the put, the reverse
    // of the pairs above.
    static const DispatchTable table{
        disp::put(u"tagID", 1, &I::put_tagID),
        disp::call(u"tagID", 1, disp::Get, &I::get_tagID),
        disp::put(u"entryID", 2, &I::put_entryID),
        disp::call(u"entryID", 2, disp::Get, &I::get_entryID),
        disp::call(u"destination", 3, disp::Get, &I::get_destination),
        disp::put(u"destination", 3, &I::put_destination),
    };
    return table;
}

const DispatchTable &MOPPutValueMethod::dispatchTable() {
    using I = _MOPPutValueMethod;
    // The leading xml shifts the rest by one against MOPGetValueMethod: tagID is 2 instead of 1,
    // entryID 3 instead of 2, destination 4 instead of 3.
    static const DispatchTable table{
        disp::put(u"xml", 1, &I::put_xml),
        disp::call(u"xml", 1, disp::Get, &I::get_xml),
        disp::put(u"tagID", 2, &I::put_tagID),
        disp::call(u"tagID", 2, disp::Get, &I::get_tagID),
        disp::put(u"entryID", 3, &I::put_entryID),
        disp::call(u"entryID", 3, disp::Get, &I::get_entryID),
        disp::call(u"destination", 4, disp::Get, &I::get_destination),
        disp::put(u"destination", 4, &I::put_destination),
    };
    return table;
}

const DispatchTable &MOPLoadMethod::dispatchTable() {
    using I = _MOPLoadMethod;
    // context takes id 1 and destination 2, while parameters and targets keep the 3 and 4 they
    // have on MOPGetListMethod.
    static const DispatchTable table{
        disp::put(u"context", 1, &I::put_context),
        disp::call(u"context", 1, disp::Get, &I::get_context),
        disp::put(u"destination", 2, &I::put_destination),
        disp::call(u"destination", 2, disp::Get, &I::get_destination),
        disp::put(u"parameters", 3, &I::putref_parameters),
        disp::call(u"parameters", 3, disp::Get, &I::get_parameters),
        disp::put(u"targets", 4, &I::putref_targets),
        disp::call(u"targets", 4, disp::Get, &I::get_targets),
    };
    return table;
}

const DispatchTable &MOPSetEffectMethod::dispatchTable() {
    using I = _MOPSetEffectMethod;
    // With no tagID or context in this interface, the two lists move up to ids 2 and 3.
    static const DispatchTable table{
        disp::put(u"destination", 1, &I::put_destination),
        disp::call(u"destination", 1, disp::Get, &I::get_destination),
        disp::put(u"parameters", 2, &I::putref_parameters),
        disp::call(u"parameters", 2, disp::Get, &I::get_parameters),
        disp::put(u"targets", 3, &I::putref_targets),
        disp::call(u"targets", 3, disp::Get, &I::get_targets),
    };
    return table;
}

const DispatchTable &MOPResetEffectMethod::dispatchTable() {
    using I = _MOPResetEffectMethod;
    // Here parameters comes first and destination second, the opposite of MOPSetEffectMethod, so
    // an id cached from one must not be used on the other: id 1 there is destination.
    static const DispatchTable table{
        disp::put(u"parameters", 1, &I::putref_parameters),
        disp::call(u"parameters", 1, disp::Get, &I::get_parameters),
        disp::put(u"destination", 2, &I::put_destination),
        disp::call(u"destination", 2, disp::Get, &I::get_destination),
    };
    return table;
}

const DispatchTable &MOPSelectEffectMethod::dispatchTable() {
    using I = _MOPSelectEffectMethod;
    static const DispatchTable table{
        disp::put(u"effectNumber", 1, &I::put_effectNumber),
        disp::call(u"effectNumber", 1, disp::Get, &I::get_effectNumber),
        disp::put(u"parameters", 2, &I::putref_parameters),
        disp::call(u"parameters", 2, disp::Get, &I::get_parameters),
        disp::put(u"destination", 3, &I::put_destination),
        disp::call(u"destination", 3, disp::Get, &I::get_destination),
    };
    return table;
}

const DispatchTable &MOPGetCurrentMethod::dispatchTable() {
    using I = _MOPGetCurrentMethod;
    // parameter, in the singular, carries one entry object rather than a list, so code that walks
    // parameters on other methods does not fit here.
    static const DispatchTable table{
        disp::put(u"destination", 1, &I::put_destination),
        disp::call(u"destination", 1, disp::Get, &I::get_destination),
        disp::put(u"tagID", 2, &I::put_tagID),
        disp::call(u"tagID", 2, disp::Get, &I::get_tagID),
        disp::put(u"Current", 3, &I::put_Current),
        disp::call(u"Current", 3, disp::Get, &I::get_Current),
        disp::put(u"parameter", 4, &I::putref_parameter),
        disp::call(u"parameter", 4, disp::Get, &I::get_parameter),
    };
    return table;
}

// Swap and turn-off share one interface shape.
template <class I> const DispatchTable &linkMethodTable() {
    static const DispatchTable table{
        disp::put(u"context", 1, &I::put_context),
        disp::call(u"context", 1, disp::Get, &I::get_context),
        disp::put(u"destination", 2, &I::put_destination),
        disp::call(u"destination", 2, disp::Get, &I::get_destination),
        disp::put(u"parameters", 3, &I::putref_parameters),
        disp::call(u"parameters", 3, disp::Get, &I::get_parameters),
    };
    return table;
}

const DispatchTable &MOPSwapConnectMethod::dispatchTable() {
    return linkMethodTable<_MOPSwapConnectMethod>();
}

const DispatchTable &MOPTrunOffMethod::dispatchTable() {
    return linkMethodTable<_MOPTrunOffMethod>();
}

} // namespace kiv::mop
