#include "Methods.h"

#include "Dispatch.h"

namespace kiv::mop {

// Dispatch ids follow the slot order of each interface. Classes whose own
// interface has no `destination` still answer it by name, as _MOPMethod does.

const DispatchTable &MOPConnectionMethod::dispatchTable() {
    using C = MOPConnectionMethod;
    static const DispatchTable table{
        put(u"notifyResult", 1, &C::put_notifyResult),
        get(u"notifyResult", 1, &C::get_notifyResult),
        put(u"notifyState", 2, &C::put_notifyState),
        get(u"notifyState", 2, &C::get_notifyState),
        put(u"Encoding", 3, &C::put_Encoding),
        get(u"Encoding", 3, &C::get_Encoding),
        put(u"tagID", 4, &C::put_tagID),
        get(u"tagID", 4, &C::get_tagID),
        get(u"ServiceName", 5, &C::get_ServiceName),
        get(u"EntryName", 6, &C::get_EntryName),
        put(u"destination", 7, &C::put_destination),
        get(u"destination", 7, &C::get_destination),
    };
    return table;
}

const DispatchTable &MOPSendMOML::dispatchTable() {
    using C = MOPSendMOML;
    static const DispatchTable table{
        put(u"sendType", 1, &C::put_sendType),
        get(u"sendType", 1, &C::get_sendType),
        put(u"destination", 2, &C::put_destination),
        get(u"destination", 2, &C::get_destination),
        get(u"Data", 3, &C::get_Data),
    };
    return table;
}

const DispatchTable &MOPCommandMethod::dispatchTable() {
    using C = MOPCommandMethod;
    static const DispatchTable table{
        put(u"destination", 1, &C::put_destination),
        get(u"destination", 1, &C::get_destination),
        put(u"ExecuteName", 2, &C::put_ExecuteName),
        get(u"ExecuteName", 2, &C::get_ExecuteName),
    };
    return table;
}

const DispatchTable &MOPGetListMethod::dispatchTable() {
    using C = MOPGetListMethod;
    static const DispatchTable table{
        put(u"destination", 1, &C::put_destination),
        get(u"destination", 1, &C::get_destination),
        put(u"tagID", 2, &C::put_tagID),
        get(u"tagID", 2, &C::get_tagID),
        put(u"parameters", 3, &C::putref_parameters),
        get(u"parameters", 3, &C::get_parameters),
        put(u"targets", 4, &C::putref_targets),
        get(u"targets", 4, &C::get_targets),
    };
    return table;
}

const DispatchTable &MOPGetEnvMethod::dispatchTable() {
    using C = MOPGetEnvMethod;
    static const DispatchTable table{
        put(u"VariableName", 1, &C::put_VariableName),
        get(u"VariableName", 1, &C::get_VariableName),
        put(u"tagID", 2, &C::put_tagID),
        get(u"tagID", 2, &C::get_tagID),
        put(u"destination", 3, &C::put_destination),
        get(u"destination", 3, &C::get_destination),
    };
    return table;
}

const DispatchTable &MOPGetCommandStateMethod::dispatchTable() {
    using C = MOPGetCommandStateMethod;
    static const DispatchTable table{
        put(u"destination", 1, &C::put_destination),
        get(u"destination", 1, &C::get_destination),
        put(u"tagID", 2, &C::put_tagID),
        get(u"tagID", 2, &C::get_tagID),
        put(u"parameters", 3, &C::putref_parameters),
        get(u"parameters", 3, &C::get_parameters),
    };
    return table;
}

const DispatchTable &MOPGetValueMethod::dispatchTable() {
    using C = MOPGetValueMethod;
    static const DispatchTable table{
        put(u"tagID", 1, &C::put_tagID),
        get(u"tagID", 1, &C::get_tagID),
        put(u"entryID", 2, &C::put_entryID),
        get(u"entryID", 2, &C::get_entryID),
        get(u"destination", 3, &C::get_destination),
        put(u"destination", 3, &C::put_destination),
    };
    return table;
}

const DispatchTable &MOPPutValueMethod::dispatchTable() {
    using C = MOPPutValueMethod;
    static const DispatchTable table{
        put(u"xml", 1, &C::put_xml),
        get(u"xml", 1, &C::get_xml),
        put(u"tagID", 2, &C::put_tagID),
        get(u"tagID", 2, &C::get_tagID),
        put(u"entryID", 3, &C::put_entryID),
        get(u"entryID", 3, &C::get_entryID),
        get(u"destination", 4, &C::get_destination),
        put(u"destination", 4, &C::put_destination),
    };
    return table;
}

const DispatchTable &MOPLoadMethod::dispatchTable() {
    using C = MOPLoadMethod;
    static const DispatchTable table{
        put(u"context", 1, &C::put_context),          get(u"context", 1, &C::get_context),
        put(u"destination", 2, &C::put_destination),  get(u"destination", 2, &C::get_destination),
        put(u"parameters", 3, &C::putref_parameters), get(u"parameters", 3, &C::get_parameters),
        put(u"targets", 4, &C::putref_targets),       get(u"targets", 4, &C::get_targets),
    };
    return table;
}

const DispatchTable &MOPSetEffectMethod::dispatchTable() {
    using C = MOPSetEffectMethod;
    static const DispatchTable table{
        put(u"destination", 1, &C::put_destination),  get(u"destination", 1, &C::get_destination),
        put(u"parameters", 2, &C::putref_parameters), get(u"parameters", 2, &C::get_parameters),
        put(u"targets", 3, &C::putref_targets),       get(u"targets", 3, &C::get_targets),
    };
    return table;
}

const DispatchTable &MOPResetEffectMethod::dispatchTable() {
    using C = MOPResetEffectMethod;
    static const DispatchTable table{
        put(u"parameters", 1, &C::putref_parameters),
        get(u"parameters", 1, &C::get_parameters),
        put(u"destination", 2, &C::put_destination),
        get(u"destination", 2, &C::get_destination),
    };
    return table;
}

const DispatchTable &MOPSelectEffectMethod::dispatchTable() {
    using C = MOPSelectEffectMethod;
    static const DispatchTable table{
        put(u"effectNumber", 1, &C::put_effectNumber),
        get(u"effectNumber", 1, &C::get_effectNumber),
        put(u"parameters", 2, &C::putref_parameters),
        get(u"parameters", 2, &C::get_parameters),
        put(u"destination", 3, &C::put_destination),
        get(u"destination", 3, &C::get_destination),
    };
    return table;
}

const DispatchTable &MOPGetCurrentMethod::dispatchTable() {
    using C = MOPGetCurrentMethod;
    static const DispatchTable table{
        put(u"destination", 1, &C::put_destination),
        get(u"destination", 1, &C::get_destination),
        put(u"tagID", 2, &C::put_tagID),
        get(u"tagID", 2, &C::get_tagID),
        put(u"Current", 3, &C::put_Current),
        get(u"Current", 3, &C::get_Current),
        put(u"parameter", 4, &C::putref_parameter),
        get(u"parameter", 4, &C::get_parameter),
    };
    return table;
}

// Swap and turn-off share one interface shape.
template <class C> const DispatchTable &linkMethodTable() {
    static const DispatchTable table{
        put(u"context", 1, &C::put_context),          get(u"context", 1, &C::get_context),
        put(u"destination", 2, &C::put_destination),  get(u"destination", 2, &C::get_destination),
        put(u"parameters", 3, &C::putref_parameters), get(u"parameters", 3, &C::get_parameters),
    };
    return table;
}

const DispatchTable &MOPSwapConnectMethod::dispatchTable() {
    return linkMethodTable<MOPSwapConnectMethod>();
}

const DispatchTable &MOPTrunOffMethod::dispatchTable() {
    return linkMethodTable<MOPTrunOffMethod>();
}

} // namespace kiv::mop
