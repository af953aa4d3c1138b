// A page template from outside (a template project someone made) expanded
// by MultiText as the player fills its pages: the input holds the value for
// "format" markers, a line "%%", and the template document. Every element
// of the first ones is read with a fixed environment answering the
// "environment" markers; the text written back as markup must read the same.
#include "FuzzSupport.h"

#include "kivXML.h"
#include "kivcom/object.h"
#include "msxml/msxml.h"

#include <map>
#include <string>

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::com::EventSink;
using kiv::com::Variant;

namespace {

constexpr LONG maxElements = 32;

// The environment of a page as the player offers it.
const std::map<std::u16string, std::u16string> &environment() {
    static const std::map<std::u16string, std::u16string> values{
        {u"PAGENAME", u"Page 1"},      {u"PAGENUMBER", u"1"},         {u"PROFILE", u"Default"},
        {u"TITLE", u"表示 & <title>"}, {u"URL", u"http://a/b?c=d e"}, {u"EMPTY", u""},
    };
    return values;
}

ComPtr<EventSink> &sink() {
    static ComPtr<EventSink> s;
    return s;
}

// Line ends: text written back turns CR LF, a lone CR and a lone LF each
// into one "return" marker, which reads as CR LF again.
std::u16string oneLineEnd(std::u16string_view text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += u'\n';
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kivfuzz::setUp("page_template", {"libkivmsxml.so", "libkivXML.so"});
    sink() = EventSink::create(DIID___MultiText, [](DISPID id, const std::vector<Variant> &args) {
        if (id != DISPID_MultiText_QueryEnvironment || args.size() != 3 || args[0].vt != VT_BSTR ||
            args[2].vt != VT_DISPATCH || !args[2].pdispVal)
            __builtin_trap();
        auto found = environment().find(std::u16string(Bstr::copyOf(args[0].bstrVal).view()));
        if (found == environment().end())
            return S_OK;
        ComPtr<_PlaneTextStream> stream;
        if (FAILED(args[2].pdispVal->QueryInterface(_PlaneTextStream::iid, stream.putVoid())))
            __builtin_trap();
        VARIANT_BOOL ignored;
        return stream->writeText(Bstr(found->second), &ignored);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    auto parts = kivfuzz::split(data, size, 2);
    std::string_view value = parts.size() == 2 ? parts[0] : std::string_view();
    std::string_view markup = parts.back();

    ComPtr<IXMLDOMDocument> document;
    if (FAILED(createDOMDocument(&document)) || !document)
        std::abort();
    VARIANT_BOOL ok = VARIANT_FALSE;
    document->loadXML(Bstr::fromUtf8(markup), &ok);
    if (!ok)
        return 0;
    ComPtr<IXMLDOMNodeList> elements;
    LONG count = 0;
    if (FAILED(document->getElementsByTagName(Bstr(u"*"), elements.put())) || !elements ||
        FAILED(elements->get_length(&count)))
        return 0;

    for (LONG i = 0; i < count && i < maxElements; ++i) {
        ComPtr<IXMLDOMNode> node;
        if (FAILED(elements->get_item(i, node.put())) || !node)
            continue;
        ComPtr<_MultiText> multiText = kivfuzz::create<_MultiText>("kivXML.MultiText");
        auto container = multiText.as<IConnectionPointContainer>();
        ComPtr<IConnectionPoint> point;
        DWORD cookie = 0;
        if (!container || FAILED(container->FindConnectionPoint(DIID___MultiText, point.put())) ||
            FAILED(point->Advise(sink().get(), &cookie)))
            __builtin_trap();
        multiText->put_expressionFormat(Bstr::fromUtf8(value));
        if (FAILED(multiText->putref_elementNode(node.get())))
            __builtin_trap();
        Bstr text;
        if (FAILED(multiText->get_elementText(text.put()))) {
            point->Unadvise(cookie);
            continue; // e.g. a "space" marker with a negative length
        }
        // Written back in place of the element (not possible for the root),
        // the plain text must read the same.
        if (i > 0 && SUCCEEDED(multiText->put_elementText(text.get()))) {
            Bstr again;
            if (FAILED(multiText->get_elementText(again.put())) ||
                oneLineEnd(again.view()) != oneLineEnd(text.view()))
                __builtin_trap();
        }
        point->Unadvise(cookie);
    }
    return 0;
}
