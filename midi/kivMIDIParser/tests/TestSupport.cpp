/*
 * Registers the four libraries for the whole test run and builds the streams, lists and parameters
 * the tests work on. Helpers that return a value check with EXPECT, so after a failure they still
 * return, possibly with null or empty text. registerStream uses ASSERT, which leaves only that
 * helper and not the calling test.
 */
#include "TestSupport.h"

namespace miditest {

// The initialiser runs before main, so the environment is known before the tests start. GoogleTest
// owns the object and deletes it; the variable exists only to make the call happen.
static auto *const environment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::RegistryEnvironment(
        {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so", "libkivMIDIParser.so"}));

std::string mopOf(_MOPStream *stream, _GenerateParameters *parameters) {
    auto hint = kiv::com::makeCom<MOPGenerateHint>();
    if (parameters) {
        EXPECT_EQ(hint->putref_parameters(parameters), S_OK);
    }
    Bstr text;
    EXPECT_EQ(stream->getMOP(hint.get(), text.put()), S_OK) << errorDescription();
    return text.utf8();
}

ComPtr<_MOPStream> directStream(const char *entryName, const char *mop) {
    return makeStream(skDirect, entryName, mop, "");
}

ComPtr<_MOPStream> makeStream(LONG kind, const char *entryName, const char *mop, const char *links,
                              _MOPLibrary *library, _MOPSignalGate *gate) {
    ComPtr<_MOPStream> stream;
    EXPECT_EQ(createStream(library, gate, bstr(entryName), kind, bstr(mop), bstr(links), &stream),
              S_OK);
    return stream;
}

ComPtr<_MOPStreams> streamList(std::initializer_list<ComPtr<_MOPStream>> streams) {
    auto list = kiv::com::makeCom<MOPStreams>();
    for (const auto &stream : streams)
        list->append(stream.get());
    return list.as<_MOPStreams>();
}

ComPtr<_GenerateParameters>
parametersOf(std::initializer_list<std::pair<const char *, const char *>> pairs) {
    auto parameters = kiv::com::makeCom<GenerateParameters>();
    for (const auto &[name, value] : pairs)
        EXPECT_EQ(parameters->add(bstr(name), bstr(value)), S_OK);
    return parameters.as<_GenerateParameters>();
}

// The map takes member and key by address, so both are copied to locals that outlive the call.
void registerStream(_MOPLibrary *library, const char *name, _MOPStream *stream) {
    ComPtr<_MOPStreamMap> map;
    ASSERT_EQ(library->get_streamMap(map.put()), S_OK);
    Bstr key = bstr(name);
    BSTR keyText = key;
    _MOPStream *member = stream;
    ComPtr<_MOPStream> added;
    ASSERT_EQ(map->add(&member, &keyText, added.put()), S_OK) << errorDescription();
}

} // namespace miditest
