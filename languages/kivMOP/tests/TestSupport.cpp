/*
 * Gives the tests parsers, text dumps and DOM elements made from XML text, and hands GoogleTest
 * the registry environment that names the DOM and kivMOP libraries.
 */
#include "TestSupport.h"

namespace moptest {
namespace {

// Runs during static initialisation, so the environment is known before the first test starts;
// GoogleTest owns and deletes the object.
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libkivmsxml.so", "libkivMOP.so"}));

} // namespace

ComPtr<_MOPParser> parseText(std::string_view xml, VARIANT_BOOL *result) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    EXPECT_TRUE(parser);
    // EXPECT_TRUE records a failure but does not return, so a null parser must leave here before
    // loadXML is called on it.
    if (!parser)
        return parser;
    VARIANT_BOOL answer = VARIANT_FALSE;
    EXPECT_EQ(parser->loadXML(bstr(xml), &answer), S_OK);
    if (result)
        *result = answer;
    return parser;
}

std::string dump(std::string_view xml) {
    VARIANT_BOOL result = VARIANT_FALSE;
    auto parser = parseText(xml, &result);
    return parser ? kiv::mop::describeParser(parser.get(), result) : "no parser";
}

ComPtr<IXMLDOMElement> element(std::string_view xml) {
    ComPtr<IXMLDOMDocument> document;
    EXPECT_EQ(createDOMDocument(&document), S_OK);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    ComPtr<IXMLDOMElement> root;
    if (document && document->loadXML(bstr(xml), &loaded) == S_OK && loaded)
        document->get_documentElement(root.put());
    EXPECT_TRUE(root) << xml;
    return root;
}

} // namespace moptest
