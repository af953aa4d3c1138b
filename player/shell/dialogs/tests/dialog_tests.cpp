// The options and status information dialogs: the status text byte for
// byte, the port check, the options dialog driven through its control ids
// offscreen, and what accepting it writes.
#include "AppTestSupport.h"

#include "dialogs/DialogCommandTarget.h"
#include "dialogs/OptionDlg.h"
#include "dialogs/OptionValues.h"
#include "dialogs/StatusInfoDlg.h"
#include "dialogs/StatusText.h"

#include "settings/SettingsStore.h"

#include "kivtest/qtapp.h"
#include "kivtest/widgets.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// LeakSanitizer looks this function up by its plain C name, hence the extern "C". It returns one
// suppression per line, here for leaks whose stack passes through the audio or the font library.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libpulse.so\nleak:libfontconfig.so";
}

namespace {

using lumoratest::AppFixture;

// Creates the Qt application before the first test runs; widgets cannot be constructed without
// one.
class DialogEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { kiv::test::makeApplication("LumoraDialogs_tests"); }
};
// Registered during static initialisation, before the tests are run. GoogleTest takes ownership of
// the object, so nothing here deletes it, and the variable exists just to make the call happen.
[[maybe_unused]] auto *const environment =
    ::testing::AddGlobalTestEnvironment(new DialogEnvironment);

using Names = std::vector<std::string>;

// Compares whole strings, because the places without a line break matter as much as those with
// one. Each case varies one feature: missing link movies, empty lists, an empty list between two
// full ones, and translators that do not answer.
TEST(StatusText, LayoutByteForByte) {
    struct Case {
        const char *label;
        CStatusTargets targets;
        std::string text;
    };
    CStatusTargets full;
    full.playLists = {Names{"a", "b"}, Names{"c", "d"}};
    full.linkMovies = {{"e"}, {"f"}};
    full.onAirContents = Names{"g"};
    CStatusTargets noMovies = full;
    noMovies.linkMovies.clear();
    CStatusTargets empty;
    empty.playLists = {Names{}, Names{}};
    empty.onAirContents = Names{};
    CStatusTargets three = empty;
    three.linkMovies = {{"x"}, {}, {"y", "z"}};
    // onAirContents is left without a value here, like the second play list, so both must print as
    // "[Undefined]". The "[Undefined]" inside the first list is an ordinary name at this stage, as
    // the collecting code would have put it there.
    CStatusTargets undefined;
    undefined.playLists = {Names{"a", "[Undefined]"}, std::nullopt};
    const std::vector<Case> cases = {
        {"two of each", full,
         "PlayList(0):a,b\r\nPlayList(1):c,dLinkMovie(0):e\r\nLinkMovie(1):fOnAirContents:g\r\n"},
        {"no link movies", noMovies, "PlayList(0):a,b\r\nPlayList(1):c,dOnAirContents:g\r\n"},
        {"empty target lists", empty, "PlayList(0):\r\nPlayList(1):OnAirContents:\r\n"},
        {"three link movies", three,
         "PlayList(0):\r\nPlayList(1):LinkMovie(0):x\r\nLinkMovie(1):\r\nLinkMovie(2):y,z"
         "OnAirContents:\r\n"},
        {"translators that do not answer", undefined,
         "PlayList(0):a,[Undefined]\r\nPlayList(1):[Undefined]OnAirContents:[Undefined]\r\n"},
    };
    // The label goes into the failure message, since the loop would otherwise not tell which case
    // failed.
    for (const Case &c : cases)
        EXPECT_EQ(formatStatusText(c.targets), c.text) << c.label;
}

TEST(StatusInfoDialog, ShowsTheTextReadOnly) {
    CStatusInfoDlg dialog("PlayList(0):a\r\nPlayList(1):OnAirContents:\r\n");
    EXPECT_EQ(dialog.objectName(), "160");
    auto *text = dialog.findChild<QPlainTextEdit *>("1059");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());
    // The dialog turns each CR LF into a single line feed before it fills the control, so the text
    // read back has no carriage returns.
    EXPECT_EQ(text->toPlainText(), "PlayList(0):a\nPlayList(1):OnAirContents:\n");
    auto *close = dialog.findChild<QPushButton *>("2");
    ASSERT_NE(close, nullptr);
    dialog.show();
    kiv::test::expectNoClippedText(&dialog);
    close->click();
    EXPECT_FALSE(dialog.isVisible());
    // The visible button is wired to reject, so closing with it reports Rejected even though
    // nothing is being cancelled.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST(OptionValues, PortsAreWholeNumbersFromOneTo65535) {
    const std::vector<std::pair<std::string, int>> good = {
        {"1", 1}, {"2000", 2000}, {"65535", 65535}, {" 8080 ", 8080}, {"+80", 80}};
    for (const auto &[text, port] : good) {
        // Starts at -1, which is no port, so the comparison shows that parsePort really wrote the
        // result.
        std::int32_t value = -1;
        EXPECT_TRUE(COptionValues::parsePort(text, value)) << text;
        EXPECT_EQ(value, port) << text;
    }
    // The texts fail at different checks: the empty text and "abc" hold no number, "12ab" and
    // "1.5" leave characters over, and the rest are read whole but lie outside 1 to 65535.
    // 99999999999 would not fit the 32-bit port either, which is why the range is checked before
    // the conversion.
    for (const char *text :
         {"", "abc", "0", "-5", "65536", "70000", "12ab", "1.5", "99999999999"}) {
        // Starts at 7, a valid port, to show that a refused text leaves the caller's value alone.
        std::int32_t value = 7;
        EXPECT_FALSE(COptionValues::parsePort(text, value)) << text;
        EXPECT_EQ(value, 7) << text;
    }
}

// Supplies a fixed set of values and a messenger that records what the dialog says, so these tests
// need no application object or option store.
class OptionDialog : public ::testing::Test {
  protected:
    COptionValues values() const {
        COptionValues v;
        v.serverPort = 2000;
        v.repositoryPort = 2001;
        v.repositoryServiceName = "REPOSITORY";
        v.showStartupInfo = true;
        return v;
    }
    template <class T> T *control(QDialog &dialog, const char *id) {
        T *found = dialog.findChild<T *>(id);
        // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
        // function that returns one. The id in the message tells which control is missing.
        EXPECT_NE(found, nullptr) << id;
        return found;
    }
    std::vector<std::string> messages;
    // Refers to this fixture's messages, so a dialog using it must not outlive the test.
    COptionDlg::Messenger messenger = [this](const std::string &text) { messages.push_back(text); };
};

// Changes one port and the flag and leaves the other port alone, so the test shows both that edits
// are taken and that untouched fields come through unchanged.
TEST_F(OptionDialog, ShowsTheValuesAndTakesTheChangedOnes) {
    COptionDlg dialog(values(), messenger);
    EXPECT_EQ(dialog.objectName(), "145");
    EXPECT_EQ(control<QLineEdit>(dialog, "1053")->text(), "2000");
    EXPECT_EQ(control<QLineEdit>(dialog, "1054")->text(), "2001");
    EXPECT_EQ(control<QLineEdit>(dialog, "1055")->text(), "REPOSITORY");
    EXPECT_TRUE(control<QLineEdit>(dialog, "1055")->isReadOnly());
    EXPECT_TRUE(control<QCheckBox>(dialog, "1084")->isChecked());

    dialog.show();
    kiv::test::expectNoClippedText(&dialog);
    control<QLineEdit>(dialog, "1053")->setText("2100");
    control<QCheckBox>(dialog, "1084")->setChecked(false);
    // The click runs accept directly, so the result is there at once and no modal loop is needed.
    control<QPushButton>(dialog, "1")->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.values().serverPort, 2100);
    EXPECT_EQ(dialog.values().repositoryPort, 2001);
    EXPECT_FALSE(dialog.values().showStartupInfo);
    EXPECT_EQ(dialog.values().repositoryServiceName, "REPOSITORY");
    EXPECT_TRUE(messages.empty());
}

// Tries four bad texts in each port field. For field 1054 the server port is still valid, so the
// refusal has to come from the second check in accept.
TEST_F(OptionDialog, APortThatIsNoPortKeepsTheDialogOpen) {
    for (const char *field : {"1053", "1054"}) {
        for (const char *text : {"abc", "0", "70000", "-5"}) {
            // Cleared in each round, so the comparison below demands exactly one message per press
            // of OK.
            messages.clear();
            COptionDlg dialog(values(), messenger);
            dialog.show();
            control<QLineEdit>(dialog, field)->setText(text);
            control<QPushButton>(dialog, "1")->click();
            EXPECT_TRUE(dialog.isVisible()) << field << " " << text;
            EXPECT_EQ(messages, std::vector<std::string>{COptionValues::portMessage()})
                << field << " " << text;
            // Compares every field through the defaulted operator==, so a half-taken set of values
            // would show.
            EXPECT_EQ(dialog.values(), values());
        }
    }
}

// The edited text is a valid port, so the old values can only have survived because Cancel skips
// accept.
TEST_F(OptionDialog, CancelKeepsTheValues) {
    COptionDlg dialog(values(), messenger);
    dialog.show();
    control<QLineEdit>(dialog, "1053")->setText("3000");
    control<QPushButton>(dialog, "2")->click();
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.values(), values());
}

// Loads real settings with server port 2100 rather than the default 2000, so a load that ignored
// the store would be noticed.
class OptionStore : public AppFixture {
  protected:
    void SetUp() override {
        writeSettings("", "<SERVER_PORT>2100</SERVER_PORT>"
                          "<STARTUP_INFO_CHECK>True</STARTUP_INFO_CHECK>");
        ASSERT_TRUE(app->loadSettings());
    }
    std::string option(const char *key) const {
        // A marker that differs from the values under test, so a key that was not found stands out
        // in a failure.
        std::string value = "(none)";
        app->getOptionStore()->getString(key, value);
        return value;
    }
};

// Stores the flag alone, then the port alone, then no change; only the port step may ask for a
// restart.
TEST_F(OptionStore, WritesWhatChangedAndSaysWhenTheServersRestart) {
    const COptionValues before = COptionValues::load(*app);
    EXPECT_EQ(before.serverPort, 2100);
    EXPECT_TRUE(before.showStartupInfo);

    COptionValues after = before;
    after.showStartupInfo = false;
    EXPECT_FALSE(COptionValues::store(*app, before, after));
    EXPECT_EQ(option("STARTUP_INFO_CHECK"), "False");
    EXPECT_EQ(option("SERVER_PORT"), "2100");

    // Back to the loaded values, so this step differs from before in the port alone and store
    // leaves the flag it wrote earlier untouched.
    after = before;
    after.serverPort = 2345;
    EXPECT_TRUE(COptionValues::store(*app, before, after));
    EXPECT_EQ(option("SERVER_PORT"), "2345");

    EXPECT_FALSE(COptionValues::store(*app, before, before));
}

} // namespace
