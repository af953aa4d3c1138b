// The merged display state of an entry, kept through the MOML parser
// module.
#include "TestSupport.h"

#include "server/MOMLParser.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

namespace {

// A new state is not empty. The play element is there before any parse and stands first in the
// later results of these tests.
TEST(MOMLState, StartsFromThePrimingPlayOperation) {
    CMOMLParser state;
    EXPECT_EQ(state.getMOML(), "<play />");
}

TEST(MOMLState, ParseMergesIntoThePrimedModel) {
    CMOMLParser state;
    // The expected text has no moml element around it: getMOML() gives the merged operations
    // without the wrapper that parse() takes.
    state.parse(R"(<moml><selectEffect target="0" >3</selectEffect></moml>)");
    EXPECT_EQ(state.getMOML(), R"(<play /><selectEffect target="0" >3</selectEffect>)");

    // A later document for the same target replaces its value in place.
    state.parse(R"(<moml><selectEffect target="0" >7</selectEffect></moml>)");
    EXPECT_EQ(state.getMOML(), R"(<play /><selectEffect target="0" >7</selectEffect>)");
}

TEST(MOMLState, TextsTheParserRefusesLeaveTheStateAsItWas) {
    CMOMLParser state;
    state.parse(R"(<moml><selectEffect target="1" >2</selectEffect></moml>)");
    // Taken after a parse that worked, so the loop can tell a state left alone from one reset to
    // "<play />".
    const std::string before = state.getMOML();
    for (std::string_view bad : {"not xml", "<moml><selectEffect>", ""}) {
        state.parse(bad);
        EXPECT_EQ(state.getMOML(), before) << bad;
    }
}

TEST(MOMLState, KeepsTextsBeyondAsciiAsUtf8) {
    CMOMLParser state;
    // The three escaped bytes are one character in UTF-8, and the same bytes must come back.
    state.parse("<moml><selectEffect target=\"\xE6\x98\xA0\" >2</selectEffect></moml>");
    EXPECT_EQ(state.getMOML(), "<play /><selectEffect target=\"\xE6\x98\xA0\" >2</selectEffect>");
}

TEST(MOMLState, WithoutTheParserModuleTheConstructorThrows) {
    kiv::test::ScopedEnv emptyRegistry("KIV_REGISTRY",
                                       (kiv::test::tempDir() / "no-moml.xml").c_str());
    // Written as try and catch because the error code is checked too, not only the exception type.
    try {
        CMOMLParser state;
        FAIL() << "a state without a parser was made";
    } catch (const kiv::com::ComError &error) {
        EXPECT_EQ(error.hr(), E_POINTER);
    }
}

} // namespace
