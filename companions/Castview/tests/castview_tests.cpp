// The on-air window's command line, its refusal to start and its paths.
#include "CastviewApp.h"
#include "CastviewCommandLineInfo.h"

#include "output/FakeScreenSource.h"

#include "kivtest/qtapp.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    // GoogleTest runs this before the first test, so the Qt application already stands when a test
    // builds its CCastviewApp.
    void SetUp() override { kiv::test::makeApplication("Castview_tests"); }
};

// The call runs during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest owns the
// environment from then on and deletes it, so nothing here may.
auto *const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Lays the monitors side by side from the origin, each 1920 by 1080, with the flag set on the
// first alone. For a count of 2 the second spans x 1920 to 3840. A count of 0 gives a source with
// no monitor.
FakeScreenSource screens(int count) {
    std::vector<MonitorInfo> monitors;
    for (int i = 0; i < count; ++i)
        monitors.push_back(FakeScreenSource::monitor({i * 1920, 0, (i + 1) * 1920, 1080}, i == 0));
    return FakeScreenSource(monitors);
}

// One start: the command line, how many monitors there are, and what initInstance must return.
struct StartCase {
    std::vector<std::string> arguments;
    int monitors;
    bool starts;
};

class CastviewStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(CastviewStart, RefusesWithNothingToShowOrNoUsableDisplay) {
    CCastviewApp app("/app", "/data");
    EXPECT_EQ(app.initInstance(GetParam().arguments, screens(GetParam().monitors)),
              GetParam().starts);
}

// Display mode needs something to show: a page, a control page or a capture index, where 0 counts
// and -1 does not. An empty command line still starts. Without -p a single monitor is refused;
// with it, in either letter case, one is enough.
INSTANTIATE_TEST_SUITE_P(
    Cases, CastviewStart,
    ::testing::Values(StartCase{{"-mode", "display"}, 2, false},
                      StartCase{{"-mode", "display", "x.html"}, 2, true},
                      StartCase{{"-mode", "display", "-w", "ui.html"}, 2, true},
                      StartCase{{"-mode", "display", "-c", "0"}, 2, true},
                      StartCase{{"-mode", "display", "-c", "-1"}, 2, false},
                      StartCase{{"x.html"}, 1, false}, StartCase{{"-p", "x.html"}, 1, true},
                      StartCase{{"-P", "x.html"}, 1, true}, StartCase{{}, 2, true}));

TEST(CastviewCommandLine, ReadsEverySwitch) {
    CCastviewCommandLineInfo info;
    // Both - and / introduce a switch. -r and -p take no value, so the word after -p is a bare
    // file name; the first bare name, page.html, is kept over more.html. The port is read up to
    // the first character that is no digit, so 2001x gives 2001.
    info.parse({"-r", "/a", "127.0.0.1", "-o", "2001x", "-s", "VIEWIN", "-e", "_default", "-c", "3",
                "/W", "ui.html", "page.html", "-p", "more.html"});
    EXPECT_TRUE(info.m_reconnect);
    EXPECT_TRUE(info.m_usePrimaryDisplay);
    EXPECT_EQ(info.m_host, "127.0.0.1");
    EXPECT_EQ(info.m_port, 2001);
    EXPECT_EQ(info.m_service, "VIEWIN");
    EXPECT_EQ(info.m_entry, "_default");
    EXPECT_EQ(info.m_captureIndex, 3);
    EXPECT_EQ(info.m_controlPage, "ui.html");
    EXPECT_EQ(info.m_strFileName, "page.html");
    EXPECT_EQ(info.m_displayMode, CCastviewCommandLineInfo::Window);
}

struct ModeCase {
    std::vector<std::string> arguments;
    int mode;
    std::string file;
};

class CastviewMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CastviewMode, TakesOneWordInAnyCase) {
    CCastviewCommandLineInfo info;
    info.parse(GetParam().arguments);
    EXPECT_EQ(info.m_displayMode, GetParam().mode);
    EXPECT_EQ(info.m_strFileName, GetParam().file);
}

// An unknown word such as Kiosk is still used up by -mode: the mode stays Window and the word does
// not become the file. In the last case -mode goes on waiting across -p and takes the next bare
// word, so display is again no file name.
INSTANTIATE_TEST_SUITE_P(
    Cases, CastviewMode,
    ::testing::Values(
        ModeCase{{"-MODE", "FullScreen"}, CCastviewCommandLineInfo::FullScreen, ""},
        ModeCase{{"-mode", "Kiosk"}, CCastviewCommandLineInfo::Window, ""},
        ModeCase{{"-mode", "display", "x.html"}, CCastviewCommandLineInfo::Display, "x.html"},
        ModeCase{{"-mode", "-p", "display"}, CCastviewCommandLineInfo::Display, ""}));

// The order shows in the second value: only once the quotes are off do the blanks inside them
// stand at the ends, where they can be trimmed.
TEST(CastviewCommandLine, ControlPageLosesQuotesThenBlanks) {
    for (const std::string value :
         {"page.html", "\" page.html \"", " page.html ", "\"page.html\""}) {
        CCastviewApp app("/app", "/data");
        ASSERT_TRUE(app.initInstance({"-w", value}, screens(2))) << value;
        EXPECT_EQ(app.controlPagePath(), "/data/page.html") << value;
    }
}

TEST(CastviewStartState, CaptureIndexSelectsCaptureView) {
    CCastviewApp app("/app", "/data");
    // The capture index decides the view even though a page is named too, and the page's path is
    // still resolved. With no -o the port stays -1.
    ASSERT_TRUE(app.initInstance({"-c", "3", "a/b.html"}, screens(2)));
    EXPECT_EQ(app.viewMode(), CCastviewApp::CaptureView);
    EXPECT_EQ(app.captureIndex(), 3);
    EXPECT_EQ(app.contentPath(), "/data/a/b.html");
    EXPECT_EQ(app.port(), -1);
    EXPECT_EQ(app.controlBarMoviePath(), "/app/Resources/Castview/controlBar.swf");
}

struct PathCase {
    std::string path;
    int kind;
    std::string resolved;
};

class CastviewResolvePath : public ::testing::TestWithParam<PathCase> {};

TEST_P(CastviewResolvePath, JoinsEverythingButHttpToTheBaseFolder) {
    const CCastviewApp app("/app", "/home/u/data");
    EXPECT_EQ(app.resolvePath(GetParam().path, GetParam().kind), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CastviewResolvePath,
    ::testing::Values(PathCase{"http://host/a.html", 2, "http://host/a.html"},
                      PathCase{"HTTP://host/a.html", 2, "/home/u/data/HTTP:/host/a.html"},
                      PathCase{"https://host/a.html", 2, "/home/u/data/https:/host/a.html"},
                      PathCase{"Movies/a.html", 2, "/home/u/data/Movies/a.html"},
                      PathCase{".\\Movies\\a.html", 2, "/home/u/data/Movies/a.html"},
                      PathCase{"..\\Shared\\a.html", 2, "/home/u/Shared/a.html"},
                      PathCase{"/tmp/a.html", 2, "/home/u/data/tmp/a.html"},
                      PathCase{"Resources\\x.swf", 0, "/app/Resources/x.swf"},
                      PathCase{"Resources\\x.swf", 1, "/app/Resources/x.swf"},
                      PathCase{"a.html", 7, "/a.html"}));

TEST(CastviewResolvePath, WithoutFoldersResolvesAgainstTheRoot) {
    const CCastviewApp app("", "");
    EXPECT_EQ(app.resolvePath("Movies\\a.html", 2), "/Movies/a.html");
}

} // namespace
