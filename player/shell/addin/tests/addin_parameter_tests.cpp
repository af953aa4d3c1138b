// The parameters of an add-in: the parameter text and the argument vector
// built from fixed texts, profile values and option values.
#include "AddInTestSupport.h"

#include "addin/ProcessCommandLineAddIn.h"

#include <gtest/gtest.h>

using addintest::FakeHost;
using addintest::parameter;
using addintest::parameters;
using Args = std::vector<std::string>;

namespace {

// Each case checks two results from the same records: the parameter text, and the argument vector
// a program would receive.
TEST(AddInParameters, TextsProfileAndOptionValuesMakeTheTextAndTheArguments) {
    struct Case {
        const char *what;
        std::string records;
        std::string text;
        Args arguments;
    };
    // A record not marked as joined is set off by a blank, so "-x", joined "1" and 2000 give "-x1
    // 2000". Quotes in a fixed text group words and vanish from the argument, but profile and
    // option values are not split or unquoted: My Show.txt stays one argument though the text
    // shows a bare blank. A missing profile value still brings its blank, which is why the joined
    // "b" after it stands apart from "a".
    const Case cases[] = {
        {"joined text and an option",
         parameter("text", "-x") + parameter("text", "1", true) +
             parameter("option", "SERVER_PORT"),
         "-x1 2000",
         {"-x1", "2000"}},
        {"a skipped record keeps its neighbours' joins",
         parameter("text", "a") + parameter("text", "b", true, "False") +
             parameter("text", "c", true),
         "ac",
         {"ac"}},
        {"Text counts as text, an empty instruction adds nothing",
         parameter("Text", "-v") + parameter("text", "") + parameter("TEXT", "\"a b\""),
         "-v \"a b\"",
         {"-v", "a b"}},
        {"a profile value is one argument",
         parameter("text", "--title") + parameter("profile", "TITLE") +
             parameter("text", ".txt", true),
         "--title My Show.txt",
         {"--title", "My Show.txt"}},
        {"a missing profile value adds a blank only inside its run",
         parameter("text", "a") + parameter("profile", "MISSING") + parameter("text", "b", true),
         "a b",
         {"a", "b"}},
        {"an unknown or empty option adds nothing",
         parameter("text", "a") + parameter("option", "NO_SUCH") +
             parameter("option", "EMPTY", true) + parameter("text", "b"),
         "a b",
         {"a", "b"}},
        {"the device name stays one argument",
         parameter("text", "--device") + parameter("option", "CAPTURE_PREVIEW_USING_DEVICE_NAME"),
         "--device cam \"x\"; rm -rf ~",
         {"--device", "cam \"x\"; rm -rf ~"}},
        {"no records", "", "", {}},
    };
    for (const Case &c : cases) {
        // A new host and a new line for each case, so no records or values carry over.
        FakeHost host;
        host.profile["TITLE"] = "My Show";
        host.options = {{"SERVER_PORT", "2000"},
                        {"EMPTY", ""},
                        {"CAPTURE_PREVIEW_USING_DEVICE_NAME", "cam \"x\"; rm -rf ~"}};
        CProcessCommandLineAddIn line(host);
        ASSERT_TRUE(line.initialize(parameters(c.records))) << c.what;
        EXPECT_EQ(line.getCommandLine(), c.text) << c.what;
        Args arguments;
        EXPECT_TRUE(line.getArguments(arguments)) << c.what;
        EXPECT_EQ(arguments, c.arguments) << c.what;
    }
}

// The option is looked up on each call and not kept from initialize, so the change to 2100 reaches
// the arguments. The count of 2 is one save for getCommandLine and one for getArguments;
// initialize makes none.
TEST(AddInParameters, AnOptionIsReadAtEveryStartAfterTheCaptureChoiceIsSaved) {
    FakeHost host;
    host.options["SERVER_PORT"] = "2000";
    CProcessCommandLineAddIn line(host);
    ASSERT_TRUE(line.initialize(parameters(parameter("option", "SERVER_PORT"))));
    EXPECT_EQ(line.getCommandLine(), "2000");
    host.options["SERVER_PORT"] = "2100";
    Args arguments;
    ASSERT_TRUE(line.getArguments(arguments));
    EXPECT_EQ(arguments, Args{"2100"});
    EXPECT_EQ(host.captureChoicesSaved, 2);
}

TEST(AddInParameters, AValueHoldingNulRefusesTheStartWithALogLine) {
    FakeHost host;
    // The explicit length is needed, as the literal would otherwise end at the NUL and the value
    // would be just "a".
    host.options["NAME"] = std::string("a\0b", 3);
    CProcessCommandLineAddIn line(host);
    ASSERT_TRUE(line.initialize(parameters(parameter("option", "NAME"))));
    // Preset to show that a refused call leaves the caller's vector as it was.
    Args arguments{"kept"};
    EXPECT_FALSE(line.getArguments(arguments));
    EXPECT_EQ(arguments, Args{"kept"});
    ASSERT_EQ(host.log.size(), 1u);
    EXPECT_NE(host.log[0].find("NUL"), std::string::npos);
}

// A good list is loaded first in each case, so the empty text at the end proves that a failed
// initialize drops the earlier records instead of keeping them. In the last case the valid "a" is
// discarded along with the bad record.
TEST(AddInParameters, AListThatCannotBeReadFailsWhole) {
    struct Case {
        std::string list;
        std::string why;
    };
    const Case cases[] = {
        {"", "empty"},
        {"not xml <", "not a list"},
        {parameters(parameter("text", "a") + parameter("script", "b")), "unknown type"},
    };
    for (const Case &c : cases) {
        FakeHost host;
        CProcessCommandLineAddIn line(host);
        ASSERT_TRUE(line.initialize(parameters(parameter("text", "earlier"))));
        std::string failure;
        // The reason is handed back through the optional second argument; the other tests leave it
        // out.
        EXPECT_FALSE(line.initialize(c.list, &failure)) << c.list;
        EXPECT_NE(failure.find(c.why), std::string::npos) << failure;
        EXPECT_EQ(line.getCommandLine(), "");
    }
}

} // namespace
