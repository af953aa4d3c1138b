/*
 * Translates between the XML texts of the theme movie and plain C++ values, without keeping any
 * state. A call from the movie goes through parse, which accepts or rejects the text, and then
 * dispatch, which turns the call's name into an action and a profile file into its index. In the
 * other direction request builds one text, and fillRequests lines up a whole list fill from the
 * application's profiles.
 */
#include "ThemeMovieCalls.h"

#include "kivtext/values.h"
#include "msxml/msxml.h"

#include <algorithm>
#include <filesystem>

using kiv::com::Bstr;
using kiv::com::ComPtr;

namespace {

// Where setUrl sends the movie's "get new features" link.
const char *const AddOnAddress = "https://www.kiv.example/lumora/addons/";

// A failed read gives the same empty text as an empty node; callers cannot tell the two apart.
std::string textOf(IXMLDOMNode *node) {
    Bstr text;
    if (FAILED(node->get_text(text.put())))
        return {};
    return text.utf8();
}

std::string nameOf(IXMLDOMNode *node) {
    Bstr name;
    if (FAILED(node->get_nodeName(name.put())))
        return {};
    return name.utf8();
}

bool isElement(IXMLDOMNode *node) {
    DOMNodeType type = NODE_INVALID;
    return SUCCEEDED(node->get_nodeType(&type)) && type == NODE_ELEMENT;
}

// Keeps elements only, so white space and comments between them do not shift the argument
// positions. A node whose children cannot be read counts as having none.
std::vector<ComPtr<IXMLDOMNode>> childElements(IXMLDOMNode *node) {
    std::vector<ComPtr<IXMLDOMNode>> elements;
    ComPtr<IXMLDOMNodeList> children;
    if (FAILED(node->get_childNodes(children.put())) || !children)
        return elements;
    LONG count = 0;
    children->get_length(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        if (SUCCEEDED(children->get_item(i, child.put())) && child && isElement(child.get()))
            elements.push_back(child);
    }
    return elements;
}

// The match is exact, letter case included: for A.xml and B.xml, "B.xml" gives 1 and "b.xml" gives
// -1.
int indexOf(const std::vector<std::string> &profileFiles, const std::string &name) {
    const auto found = std::find(profileFiles.begin(), profileFiles.end(), name);
    return found == profileFiles.end() ? -1 : int(found - profileFiles.begin());
}

} // namespace

std::optional<MovieCall> ThemeMovieCalls::parse(const std::string &request) {
    ComPtr<IXMLDOMDocument> document;
    if (FAILED(createDOMDocument(&document)) || !document)
        return std::nullopt;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // An ill-formed text can leave loadXML with a success code and only the flag false, so both
    // are tested.
    if (FAILED(document->loadXML(Bstr::fromUtf8(request), &loaded)) || loaded != VARIANT_TRUE)
        return std::nullopt;
    ComPtr<IXMLDOMElement> root;
    if (FAILED(document->get_documentElement(root.put())) || !root)
        return std::nullopt;
    ComPtr<IXMLDOMAttribute> name;
    if (FAILED(root->getAttributeNode(Bstr::fromUtf8("name"), name.put())) || !name)
        return std::nullopt;
    MovieCall call;
    call.name = textOf(name.get());
    bool hasArguments = false;
    for (const ComPtr<IXMLDOMNode> &child : childElements(root.get())) {
        if (nameOf(child.get()) != "arguments")
            continue;
        hasArguments = true;
        for (const ComPtr<IXMLDOMNode> &argument : childElements(child.get()))
            call.arguments.push_back(textOf(argument.get()));
        // Only the first arguments element counts.
        break;
    }
    // An empty arguments element is enough to pass; the call then has no arguments.
    if (!hasArguments)
        return std::nullopt;
    return call;
}

MovieCallOutcome ThemeMovieCalls::dispatch(const MovieCall &call,
                                           const std::vector<std::string> &profileFiles) {
    using Action = MovieCallOutcome::Action;
    // -1 stands for a missing argument as well as for an unknown file. onOk passes it on and so
    // keeps the selection, while onRemoveItem turns it into no action yet still answers true.
    const int first = call.arguments.empty() ? -1 : indexOf(profileFiles, call.arguments[0]);
    if (call.name == "onInitialize")
        return {"<true/>", Action::Initialize, -1};
    if (call.name == "onOk")
        return {"<true/>", Action::Ok, first};
    if (call.name == "onCancel")
        return {"<true/>", Action::Cancel, -1};
    if (call.name == "onRemoveItem")
        return {"<true/>", first < 0 ? Action::None : Action::RemoveItem, first};
    return {"<false/>", Action::None, -1};
}

// Only the arguments are escaped; the function name goes in as it is and must be valid inside an
// attribute.
std::string ThemeMovieCalls::request(const std::string &function,
                                     const std::vector<std::string> &arguments,
                                     const std::vector<std::string> &extra) {
    // Titles and summaries are the user's own texts: "&" or "<" in them
    // would make the request ill-formed and the movie would drop it.
    std::string text = "<invoke name=\"" + function + "\" returntype=\"string\"><arguments>";
    for (const std::string &argument : arguments)
        text += "<string>" + kiv::text::escapeXml(argument) + "</string>";
    text += "</arguments>";
    for (const std::string &argument : extra)
        text += "<string>" + kiv::text::escapeXml(argument) + "</string>";
    return text + "</invoke>";
}

// The order matters: the old items go first, and the selection comes last because it names an item
// that must have been added. An index outside the list, such as -1, sends no selection.
std::vector<std::string> ThemeMovieCalls::fillRequests(const CQelProfileChangerApp &app,
                                                       int selected) {
    std::vector<std::string> requests;
    requests.push_back(request("removeAll", {}));
    requests.push_back(request("setUrl", {"新しい機能を入手", AddOnAddress}, {"#0099FF"}));
    const std::vector<std::string> &files = app.getProfileFiles();
    for (const std::string &file : files) {
        const ProfileInformation info = app.getProfileInfo(file);
        std::string icon = info.icon;
        std::error_code error;
        // The error_code form does not throw on a path that cannot be examined; such an icon falls
        // back to the default like a missing one.
        if (icon.empty() || !std::filesystem::exists(icon, error))
            icon = app.getDefaultIconPath();
        requests.push_back(
            request("addItem", {info.title, info.version, info.summary, file, icon}));
    }
    requests.push_back(request("invalidateControl", {}));
    if (selected >= 0 && std::size_t(selected) < files.size())
        requests.push_back(request("setSelectedItemFromID", {files[std::size_t(selected)]}));
    return requests;
}
