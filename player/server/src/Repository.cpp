/*
 * Answers a client's get and put requests on the stored values of one connection. A parsed
 * document arrives in analyzeMOP, which finds the session repository by the connection's entry
 * name and runs the methods in document order. Puts write straight into that repository, while the
 * results of the gets are gathered and leave as a single reply through the sender. The session
 * repository is looked up in the context and is not owned here.
 */
#include "server/Repository.h"

#include "server/MOMLSender.h"
#include "server/SessionContextInterface.h"
#include "server/SessionRepository.h"
#include "server/VJComponent.h"

#include "kivMOP.h"
#include "kivcom/comptr.h"
#include "kivtext/values.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::throwIfFailed;
using kiv::text::XmlPlace;

namespace {

// The method through one interface; none when it lacks it.
template <class Method> ComPtr<Method> methodAs(IDispatch *method) {
    // Asking for the interface is how a method's kind is found out: E_NOINTERFACE means another
    // kind, and other failures throw.
    ComPtr<Method> typed;
    const HRESULT hr = method->QueryInterface(Method::iid, typed.putVoid());
    if (hr == E_NOINTERFACE)
        return nullptr;
    throwIfFailed(hr);
    return typed;
}

void appendAttribute(std::string &out, std::string_view name, const Bstr &value) {
    out += ' ';
    out += name;
    out += "=\"";
    kiv::text::appendEscapedXml(out, value.utf8(), XmlPlace::Attribute);
    out += '"';
}

} // namespace

CRepository::CRepository(CSessionContextInterface &context) : m_context(context) {}

CRepository::~CRepository() = default;

// Keeps a copy of the name. analyzeMOP does not use it; its lookup goes by the connection's entry
// name.
bool CRepository::setName(std::string_view name) {
    m_name = std::string(name);
    return true;
}

// Returns false when there is nothing to work on: no parser interface, no methods or no session
// repository for the entry. True means the methods were gone through, even if none was of a known
// kind and no reply went out.
bool CRepository::analyzeMOP(const CVJComponentConnection *connection, IUnknown *document,
                             CMOMLSender *sender) {
    if (!connection || !sender || !document)
        return false;
    ComPtr<_MOPParser> parser;
    const HRESULT hr = document->QueryInterface(_MOPParser::iid, parser.putVoid());
    if (hr == E_NOINTERFACE || !parser)
        return false;
    throwIfFailed(hr);
    ComPtr<_MOPMethods> methods;
    throwIfFailed(parser->get_methods(methods.put()));
    if (!methods)
        return false;
    LONG count = 0;
    throwIfFailed(methods->get_Count(&count));
    if (count <= 0)
        return false;

    CSessionRepository *repository = m_context.findSessionRepository(connection->getEntryName());
    if (!repository)
        return false;

    // Replies wait here until the loop is done. If a call throws midway, no reply is sent, but
    // puts already handed to the repository are not taken back.
    std::string replies;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IDispatch> method;
        throwIfFailed(methods->get_Item(i, method.put()));
        if (!method)
            continue;
        if (const auto get = methodAs<_MOPGetValueMethod>(method.get())) {
            Bstr tag, entry;
            throwIfFailed(get->get_tagID(tag.put()));
            throwIfFailed(get->get_entryID(entry.put()));
            // A request without an entry id names no entry: its value stays
            // empty.
            std::string value;
            if (!entry.isNull() && !repository->getValue(entry.utf8(), value))
                value.clear();
            // The ids go back inside attribute values: escaped, so that an id
            // holding a quote or "&" still makes a reply that parses.
            replies += "<requestResult";
            // The tag id is left out when empty, but the entry id is written in any case, so a
            // reply always has that attribute.
            if (!tag.empty())
                appendAttribute(replies, "tagID", tag);
            appendAttribute(replies, "entryID", entry);
            replies += " >";
            // The value goes in unescaped: a put hands over XML, and escaping it here would turn
            // its elements into plain text.
            replies += value;
            replies += "</requestResult>";
        } else if (const auto put = methodAs<_MOPPutValueMethod>(method.get())) {
            Bstr entry, xml;
            throwIfFailed(put->get_entryID(entry.put()));
            throwIfFailed(put->get_xml(xml.put()));
            if (!entry.isNull())
                repository->putValue(entry.utf8(), xml.utf8());
        }
    }
    // A document of puts alone gets no answer. Two gets and a put give one document with two
    // results, in the order of the gets.
    if (!replies.empty())
        sender->reply("<moml>" + replies + "</moml>");
    return true;
}
