// The display check: its answer over monitors and capture devices given by
// the test, and the program's exit codes as its caller reads them.
#include "ScreenprobeCheck.h"
#include "ScreenprobeCommandLineInfo.h"

#include "kivtest/process.h"
#include "output/FakeCaptureBackend.h"
#include "output/FakeScreenSource.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Lays the monitors side by side from the left with only the first as primary: a count of 2 gives
// edges 0 to 1920 and 1920 to 3840.
FakeScreenSource screens(int count) {
    std::vector<MonitorInfo> monitors;
    for (int i = 0; i < count; ++i)
        monitors.push_back(FakeScreenSource::monitor({i * 1920, 0, (i + 1) * 1920, 1080}, i == 0));
    return FakeScreenSource(monitors);
}

struct AnswerCase {
    std::vector<std::string> arguments;
    int monitors;
    int devices;
    bool usable;
};

class ScreenprobeAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(ScreenprobeAnswer, NeedsTheNamedDeviceAndAPlaceForTheOutput) {
    const AnswerCase &c = GetParam();
    std::vector<std::string> names;
    for (int i = 0; i < c.devices; ++i)
        names.push_back("Cam " + std::to_string(i));
    // Has to be in place before screenprobeAnswer runs, because the check fetches the device list
    // itself instead of taking it as an argument.
    ScopedCaptureBackend backend(std::make_shared<FakeCaptureBackend>(names));
    CScreenprobeCommandLineInfo info;
    info.parse(c.arguments);
    EXPECT_EQ(screenprobeAnswer(info, screens(c.monitors)), c.usable);
}

// A single monitor will do only with the primary display switch; two will do without it. Indexes
// count from zero, so with two devices 1 passes and 2 fails. The case with index 1, two devices
// and one monitor fails on the monitor alone. A closing "-c" never gets its value, so the index
// stays -1 and no device is looked for.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenprobeAnswer,
                         ::testing::Values(AnswerCase{{}, 1, 0, false}, AnswerCase{{}, 2, 0, true},
                                           AnswerCase{{"-p"}, 1, 0, true},
                                           AnswerCase{{"/P"}, 1, 0, true},
                                           AnswerCase{{"-c", "0"}, 2, 0, false},
                                           AnswerCase{{"-p", "-c", "0"}, 1, 0, false},
                                           AnswerCase{{"-c", "1"}, 2, 2, true},
                                           AnswerCase{{"-c", "2"}, 2, 2, false},
                                           AnswerCase{{"-c", "1"}, 1, 2, false},
                                           AnswerCase{{"-p", "-c", "-1"}, 1, 0, true},
                                           AnswerCase{{"-p", "-c"}, 1, 0, true},
                                           AnswerCase{{"-x", "plain", "-c", "0"}, 2, 1, true}));

TEST(ScreenprobeCommandLine, ValueSwitchTakesTheNextParameterAsANumber) {
    CScreenprobeCommandLineInfo info;
    // The switch name is lower-cased before it is compared, and the number is read up to the first
    // character that does not fit, so "3x" gives 3.
    info.parse({"-C", "3x", "-p"});
    EXPECT_EQ(info.m_captureIndex, 3);
    EXPECT_TRUE(info.m_usePrimaryDisplay);

    CScreenprobeCommandLineInfo word;
    // A word reads as 0, which is a real index: the check then asks for the first device instead
    // of skipping the device test.
    word.parse({"-c", "cam"});
    EXPECT_EQ(word.m_captureIndex, 0);
}

struct ExitCase {
    std::vector<std::string> arguments;
    int code;
};

class ScreenprobeProgram : public ::testing::TestWithParam<ExitCase> {};

// Offscreen there is one screen and no camera.
TEST_P(ScreenprobeProgram, AnswersThroughItsExitCodeAlone) {
    std::vector<std::string> argv{std::string(KIV_TEST_BIN_DIR) + "/Screenprobe"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    std::string out;
    EXPECT_EQ(kiv::test::runProgram(argv, &out), GetParam().code);
    EXPECT_EQ(out, "");
}

// The codes run against the usual habit: 1 means usable and 0 means not. The lone screen needs
// "-p", index 0 fails for want of a camera, and -1 or a missing value skips the device test.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenprobeProgram,
                         ::testing::Values(ExitCase{{}, 0}, ExitCase{{"-p"}, 1},
                                           ExitCase{{"-P"}, 1}, ExitCase{{"-p", "-c", "0"}, 0},
                                           ExitCase{{"-p", "-c", "-1"}, 1},
                                           ExitCase{{"-p", "-c"}, 1}));

} // namespace
