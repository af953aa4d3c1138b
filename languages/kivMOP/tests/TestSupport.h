// Shared set-up of the kivMOP tests: one temporary registry per test run
// with the DOM and kivMOP registered, and helpers to parse documents.
#pragma once

#include "MethodDump.h"
#include "kivMOP.h"
#include "kivtest/errors.h"
#include "kivtest/registry.h"
#include "msxml/msxml.h"

#include <string>

namespace moptest {

using kiv::com::Bstr;
using kiv::com::ComPtr;

using kiv::test::create;
using kiv::test::errorDescription;
using kiv::test::errorSource;
using kiv::test::tempDir;

inline Bstr bstr(std::string_view utf8) {
    return Bstr::fromUtf8(utf8);
}

// A new parser that has read `xml` with loadXML; `result` gets its answer.
ComPtr<_MOPParser> parseText(std::string_view xml, VARIANT_BOOL *result = nullptr);

// describeParser of a new parser after loadXML(xml).
std::string dump(std::string_view xml);

// The element `xml` (one element) in a document of its own.
ComPtr<IXMLDOMElement> element(std::string_view xml);

// The method at `index` of a parsed document, as interface I.
template <class I> ComPtr<I> methodAt(_MOPParser *parser, LONG index) {
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ComPtr<IDispatch> method;
    if (methods)
        methods->get_Item(index, method.put());
    return method.as<I>();
}

} // namespace moptest
