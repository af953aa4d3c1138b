/*
 * Renders MOP method objects and a parser's outcome as plain text, one line per method.
 * describeParser prints a summary line and then walks the parser's method collection, passing each
 * item to describeMethod. That function gets the kind word and kind-specific fields from
 * kindAndFields and inserts the destination, which is read through the common _MOPMethod
 * interface. Small helpers turn strings, lists, flags and enums into text, and a failed string
 * getter or list item becomes an inline marker, so the rest of the dump still appears.
 */
#include "MethodDump.h"

namespace kiv::mop {

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// Wraps the UTF-8 text in quotes and escapes quotes, backslashes, newlines, carriage returns and
// tabs. This keeps a multi-line value such as an XML body on a single output line. Other
// characters, including the bytes of multi-byte sequences, pass through unchanged.
std::string quoted(const Bstr &text) {
    std::string out = "\"";
    for (char c : text.utf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            out += c;
        }
    }
    return out + "\"";
}

// Calls any BSTR getter through a member pointer, so one helper serves every interface. object
// must not be null.
template <class I> std::string text(I *object, HRESULT (I::*get)(BSTR *)) {
    Bstr value;
    // The marker carries no quotes, so a failed getter differs from a property whose text really
    // is <error>, which prints as "<error>" in quotes.
    if (FAILED((object->*get)(value.put())))
        return "<error>";
    return quoted(value);
}

// The leading space is the separator between fields, and describeMethod also relies on it to find
// where the kind word ends.
std::string field(const char *name, std::string value) {
    return std::string(" ") + name + "=" + value;
}

// VARIANT_TRUE is -1, so a getter that returns 1 prints as 1 and not as true. Non-standard values
// stay visible this way.
std::string boolean(VARIANT_BOOL value) {
    return value == VARIANT_TRUE    ? "true"
           : value == VARIANT_FALSE ? "false"
                                    : std::to_string(value);
}

// A missing list prints null and an empty one prints [], so the two can be told apart. Two
// parameters with keys a and b give ["a", "b"].
std::string parameterList(_MOPListParameters *list) {
    if (!list)
        return "null";
    LONG count = 0;
    list->get_Count(&count);
    std::string out = "[";
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_MOPListParameter> parameter;
        // A failed or null item ends the list early but keeps the items already read, for example
        // ["a"<error>].
        if (FAILED(list->get_Item(i, parameter.put())) || !parameter)
            return out + "<error>]";
        out += (i ? ", " : "") + text(parameter.get(), &_MOPListParameter::get_Key);
    }
    return out + "]";
}

// Follows the same null, empty and error conventions as parameterList, but prefixes each target
// with its type, for example [index:"0", key:"main"].
std::string targetList(_MOPListTargets *list) {
    if (!list)
        return "null";
    LONG count = 0;
    list->get_Count(&count);
    std::string out = "[";
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_MOPListTarget> target;
        if (FAILED(list->get_Item(i, target.put())) || !target)
            return out + "<error>]";
        TargetType type = TargetIndex;
        target->get_TargetType(&type);
        const char *typeName = type == TargetIndex       ? "index"
                               : type == TargetKey       ? "key"
                               : type == TargetOperation ? "operation"
                                                         : "?";
        // typeName is wrapped in std::string because adding two character pointers would not
        // compile.
        out += (i ? ", " : "") + std::string(typeName) + ":" +
               text(target.get(), &_MOPListTarget::get_Target);
    }
    return out + "]";
}

template <class I> std::string parametersOf(I *method) {
    ComPtr<_MOPListParameters> list;
    method->get_parameters(list.put());
    return field("parameters", parameterList(list.get()));
}

template <class I> std::string targetsOf(I *method) {
    ComPtr<_MOPListTargets> list;
    method->get_targets(list.put());
    return field("targets", targetList(list.get()));
}

template <class I> std::string tagOf(I *method) {
    return field("tagID", text(method, &I::get_tagID));
}

const char *currentName(CunnrentType current) {
    switch (current) {
    case CurrentMovie:
        return "CurrentMovie";
    case CurrentLinkMovie:
        return "CurrentLinkMovie";
    case CurrentEffect:
        return "CurrentEffect";
    case CurrentOnAirContents:
        return "CurrentOnAirContents";
    case CurrentUnknown:
        return "CurrentUnknown";
    }
    // Reached for a value outside the listed enumerators, so the dump shows a placeholder for it.
    return "?";
}

// Identifies the method by asking for one interface after another; the first that answers decides
// the kind, so order matters if an object supports several. The returned text must start with a
// kind word free of spaces, followed only by field() output, because describeMethod splits it at
// the first space.
std::string kindAndFields(IDispatch *method) {
    if (auto m = ComPtr<IDispatch>(method).as<_MOPSendMOML>()) {
        // Both kinds share one interface, so the send type picks the word: mstModerate gives
        // moderate and anything else gives send.
        MOMLSendType type = mstMOML;
        m->get_sendType(&type);
        return std::string(type == mstModerate ? "moderate" : "send") +
               field("Data", text(m.get(), &_MOPSendMOML::get_Data));
    }
    if (auto m = ComPtr<IDispatch>(method).as<_MOPLoadMethod>())
        return "load" + field("context", text(m.get(), &_MOPLoadMethod::get_context)) +
               targetsOf(m.get()) + parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPSetEffectMethod>())
        return "setEffect" + targetsOf(m.get()) + parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPResetEffectMethod>())
        return "resetEffect" + parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPSelectEffectMethod>())
        return "selectEffect" +
               field("effectNumber", text(m.get(), &_MOPSelectEffectMethod::get_effectNumber)) +
               parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPGetCurrentMethod>()) {
        CunnrentType current = CurrentUnknown;
        m->get_Current(&current);
        ComPtr<_MOPListParameter> parameter;
        m->get_parameter(parameter.put());
        // The parameter may be absent, and text() dereferences its object, so the pointer is
        // tested first and null is printed instead.
        return "getCurrent" + tagOf(m.get()) + field("Current", currentName(current)) +
               field("parameter",
                     parameter ? text(parameter.get(), &_MOPListParameter::get_Key) : "null");
    }
    if (auto m = ComPtr<IDispatch>(method).as<_MOPGetListMethod>())
        return "getList" + tagOf(m.get()) + targetsOf(m.get()) + parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPGetEnvMethod>())
        return "getEnvironment" + tagOf(m.get()) +
               field("VariableName", text(m.get(), &_MOPGetEnvMethod::get_VariableName));
    if (auto m = ComPtr<IDispatch>(method).as<_MOPSwapConnectMethod>())
        return "swapConnect" +
               field("context", text(m.get(), &_MOPSwapConnectMethod::get_context)) +
               parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPTrunOffMethod>())
        return "turnOff" + field("context", text(m.get(), &_MOPTrunOffMethod::get_context)) +
               parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPCommandMethod>())
        return "command" + field("ExecuteName", text(m.get(), &_MOPCommandMethod::get_ExecuteName));
    if (auto m = ComPtr<IDispatch>(method).as<_MOPGetCommandStateMethod>())
        return "getCommandState" + tagOf(m.get()) + parametersOf(m.get());
    if (auto m = ComPtr<IDispatch>(method).as<_MOPConnectionMethod>()) {
        // The HRESULTs below are not checked, so these starting values are what gets printed if a
        // getter leaves its output untouched.
        VARIANT_BOOL state = VARIANT_FALSE, result = VARIANT_FALSE;
        EncodingType encoding = etShiftJIS;
        m->get_notifyState(&state);
        m->get_notifyResult(&result);
        m->get_Encoding(&encoding);
        return "connection" + tagOf(m.get()) +
               field("ServiceName", text(m.get(), &_MOPConnectionMethod::get_ServiceName)) +
               field("EntryName", text(m.get(), &_MOPConnectionMethod::get_EntryName)) +
               field("Encoding", encoding == etUTF8              ? "etUTF8"
                                 : encoding == etUnknownEncoding ? "etUnknownEncoding"
                                                                 : "etShiftJIS") +
               field("notifyState", boolean(state)) + field("notifyResult", boolean(result));
    }
    if (auto m = ComPtr<IDispatch>(method).as<_MOPGetValueMethod>())
        return "getValue" + tagOf(m.get()) +
               field("entryID", text(m.get(), &_MOPGetValueMethod::get_entryID));
    if (auto m = ComPtr<IDispatch>(method).as<_MOPPutValueMethod>())
        return "putValue" + tagOf(m.get()) +
               field("entryID", text(m.get(), &_MOPPutValueMethod::get_entryID)) +
               field("xml", text(m.get(), &_MOPPutValueMethod::get_xml));
    return "unknown";
}

} // namespace

std::string describeMethod(IDispatch *method) {
    if (!method)
        return "null";
    std::string line = kindAndFields(method);
    // Splits at the first space so the destination can go directly after the kind: load
    // context="x" becomes load destination="d" context="x". With no space, as for unknown, find
    // returns npos, kind takes the whole line and rest is empty.
    std::string kind = line.substr(0, line.find(' '));
    std::string rest = line.substr(kind.size());
    auto base = ComPtr<IDispatch>(method).as<_MOPMethod>();
    return kind +
           field("destination",
                 base ? text(base.get(), &_MOPMethod::get_destination) : "<no _MOPMethod>") +
           rest;
}

// result is the value supplied by the caller, while parsed is read from the parser, so the summary
// shows both side by side. parser must not be null.
std::string describeParser(_MOPParser *parser, VARIANT_BOOL result) {
    VARIANT_BOOL parsed = VARIANT_FALSE;
    parser->get_parsed(&parsed);
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    // Stays 0 when there is no collection, so the loop below never touches the null pointer. The
    // summary then says methods=none, as opposed to methods=0 for an empty collection.
    LONG count = 0;
    if (methods)
        methods->get_Count(&count);
    std::string out = "result=" + boolean(result) + " parsed=" + boolean(parsed) +
                      " version=" + text(parser, &_MOPParser::get_version) +
                      " methods=" + (methods ? std::to_string(count) : "none") + "\n";
    for (LONG i = 0; i < count; ++i) {
        // Declared inside the loop so each item starts with an empty pointer. A failed get_Item
        // prints its HRESULT, while a successful call that yields no object prints null through
        // describeMethod.
        ComPtr<IDispatch> method;
        HRESULT hr = methods->get_Item(i, method.put());
        out += std::to_string(i) + ": " +
               (FAILED(hr) ? "<error " + kiv::com::formatHresult(hr) + ">"
                           : describeMethod(method.get())) +
               "\n";
    }
    return out;
}

} // namespace kiv::mop
