#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

namespace moptest {
namespace {

std::filesystem::path makeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kivmop-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

HRESULT registerModule(const char *fileName) {
    std::string path = (std::filesystem::path(KIV_TEST_MODULE_DIR) / fileName).string();
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return E_FAIL;
    auto registerServer =
        reinterpret_cast<DllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    return registerServer ? registerServer() : E_FAIL;
}

class RegistryEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        ASSERT_FALSE(tempDir().empty());
        ::setenv("KIV_REGISTRY", (tempDir() / "registry.xml").c_str(), 1);
        for (const char *name : {"libkivmsxml.so", "libkivMOP.so"})
            ASSERT_EQ(registerModule(name), S_OK) << name;
        CoInitialize(nullptr);
    }
    void TearDown() override {
        CoUninitialize();
        std::error_code ec;
        std::filesystem::remove_all(tempDir(), ec);
    }
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new RegistryEnvironment);

std::string errorText(HRESULT (IErrorInfo::*get)(BSTR *)) {
    ComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {};
    Bstr text;
    (info.get()->*get)(text.put());
    // GetErrorInfo hands the error over; put it back for the second reader.
    SetErrorInfo(0, info.get());
    return text.utf8();
}

} // namespace

const std::filesystem::path &tempDir() {
    static const std::filesystem::path dir = makeTempDir();
    return dir;
}

ComPtr<_MOPParser> parseText(std::string_view xml, VARIANT_BOOL *result) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    EXPECT_TRUE(parser);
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

std::string errorDescription() {
    return errorText(&IErrorInfo::GetDescription);
}

std::string errorSource() {
    return errorText(&IErrorInfo::GetSource);
}

} // namespace moptest
