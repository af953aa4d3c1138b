/*
 * Pins how parameter text and single values become an argument list: text is split at blanks
 * outside quotes, a value is kept whole, and the flag of each add call says whether it joins the
 * argument before it.
 */
#include "process/ArgumentBuilder.h"
#include "process/Process.h"

#include <gtest/gtest.h>

using KIVProcess::CArgumentBuilder;
using KIVProcess::CProcessCommandLineImpl;
using Args = std::vector<std::string>;

namespace {

TEST(ParameterText, SplitsAtBlanksAndKeepsAQuotedStretchTogether) {
    struct Case {
        std::string text;
        Args arguments;
    };
    // Quotes group and vanish while backslashes stay literal; a bare pair of quotes is one empty
    // argument, whereas blanks alone give none.
    const Case cases[] = {
        {"", {}},
        {"   ", {}},
        {"-a 1", {"-a", "1"}},
        {"  -a\t 1  ", {"-a", "1"}},
        {"\"two words\" x", {"two words", "x"}},
        {"-o\"C:\\Program Files\\x\"", {"-oC:\\Program Files\\x"}},
        {"\"\"", {""}},
        {"a\"b c\"d", {"ab cd"}},
    };
    for (const Case &c : cases) {
        CProcessCommandLineImpl line(c.text);
        // The old entry must be replaced, not added to.
        Args arguments{"left over"};
        EXPECT_TRUE(line.getArguments(arguments)) << c.text;
        EXPECT_EQ(arguments, c.arguments) << c.text;
        EXPECT_EQ(line.getCommandLine(), c.text);
    }
}

TEST(ParameterText, ANulRefusesTheArguments) {
    // The explicit length keeps the NUL and the b after it, which a plain C string would lose.
    CProcessCommandLineImpl line(std::string("-a\0b", 4));
    Args arguments;
    EXPECT_FALSE(line.getArguments(arguments));
}

TEST(ArgumentBuilder, AValueIsOneArgumentWithWhatAJoinGluesToIt) {
    CArgumentBuilder builder;
    builder.addText("-x", false);
    builder.addText("1", true);
    builder.addValue("2000", false);
    EXPECT_EQ(builder.arguments(), (Args{"-x1", "2000"}));

    CArgumentBuilder device;
    device.addText("--device", false);
    device.addValue("cam \"x\"; rm -rf ~", false);
    // Joined text is still split: -q sticks to the value's end and z stands alone.
    device.addText("-q z", true);
    EXPECT_EQ(device.arguments(), (Args{"--device", "cam \"x\"; rm -rf ~-q", "z"}));
    EXPECT_TRUE(device.isValid());
}

TEST(ArgumentBuilder, AnEmptyValueAddsNoArgumentButEndsTheOneBefore) {
    CArgumentBuilder builder;
    builder.addText("a", false);
    // Unjoined, it closes a, so the joined b has nothing to stick to.
    builder.addValue("", false);
    builder.addText("b", true);
    EXPECT_EQ(builder.arguments(), (Args{"a", "b"}));

    CArgumentBuilder joined;
    joined.addText("a", false);
    joined.addValue("", true);
    joined.addText("b", true);
    EXPECT_EQ(joined.arguments(), (Args{"ab"}));

    CArgumentBuilder nul;
    nul.addValue(std::string("x\0y", 3), false);
    EXPECT_FALSE(nul.isValid());
}

} // namespace
