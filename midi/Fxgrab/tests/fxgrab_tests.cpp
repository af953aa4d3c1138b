// The capture tool: MIDI messages shown in effector terms, through the plain
// dialog class and through the Qt dialog on the fake MIDI inputs.
#include "FxgrabApp.h"
#include "FxgrabDlg.h"
#include "FxgrabWindow.h"
#include "kivui/icons.h"

#include "kivmidi/fake.h"
#include "kivtest/files.h"
#include "kivtest/scopedenv.h"
#include "kivtest/widgets.h"
#include "kivui/testing.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <array>
#include <map>

namespace {

using namespace fxgrab;
namespace fake = kiv::midi::fake;

// Registered while statics are initialised, thus before the tests run; googletest takes ownership
// of the environment.
const auto *const environment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::GuiEnvironment({"libkivMMCtrl.so"}));

using Fields = std::array<std::string, 4>; // type, entry name, value, previous

// Stands in for the window: what the dialog class writes is kept in public members that a test can
// read, or change as a user would. The MIDI calls are noted in order and answer true, so no
// control or device is needed.
class FakeView : public IFxgrabView {
  public:
    std::string fieldText(Field field) const override {
        auto it = fields.find(field);
        return it == fields.end() ? "" : it->second;
    }
    void setFieldText(Field field, const std::string &text) override { fields[field] = text; }
    void showLog(const std::deque<std::string> &lines) override {
        log.assign(lines.begin(), lines.end());
    }
    void setMidiInputItems(const std::vector<std::string> &names) override { items = names; }
    void setMidiPortSelection(int index) override { selection = index; }
    int midiPortSelection() const override { return selection; }
    void setMidiPortEnabled(bool enabled) override { portEnabled = enabled; }
    void setStartText(const std::string &text) override { start = text; }
    std::string startText() const override { return start; }
    bool openMidiIn(int device) override {
        calls.push_back("open " + std::to_string(device));
        return true;
    }
    bool startMidiIn() override {
        calls.push_back("start");
        return true;
    }
    bool closeMidiIn() override {
        calls.push_back("close");
        return true;
    }

    Fields shown() const {
        return {fieldText(TypeField), fieldText(EntryField), fieldText(ValueField),
                fieldText(PreviousField)};
    }

    std::map<Field, std::string> fields;
    std::vector<std::string> log;
    std::vector<std::string> items;
    int selection = -1;
    bool portEnabled = true;
    std::string start;
    std::vector<std::string> calls;
};

// The order of the members matters: the dialog works on app and view, so it is made last and
// destroyed first.
struct Capture {
    CFxgrabApp app;
    FakeView view;
    CFxgrabDlg dialog{app, view};
};

struct Step {
    const char *what;
    long status, data1, data2;
    Fields expected;
};

// Each step's message and the four fields after it.
void run(const std::vector<Step> &steps) {
    // One capture serves the whole list, so each step starts from the fields and the parameter
    // selection that the steps before it left.
    Capture capture;
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        capture.dialog.onMidiInData(step.status, step.data1, step.data2);
        EXPECT_EQ(capture.view.shown(), step.expected);
    }
}

// The previous value is filled when type and entry name stay the same, and empty when either
// changes. Note 60 at 90 followed by its note off gives value 0 and previous 90; the 33 is
// dropped. Controller 7 on channel 2 starts with an empty previous value because note 60 was shown
// before it, and channel 16 then continues from 12. Pitch bend ignores data 1, so 5 and 0 there
// make no difference.
TEST(FxgrabClassification, ControllersNotesAndTheValueBefore) {
    run({
        {"controller 7 at 10", 0xB0, 7, 10, {"control", "7", "10", ""}},
        {"controller 7 at 11", 0xB0, 7, 11, {"control", "7", "11", "10"}},
        {"note 60 at 90", 0x90, 60, 90, {"note", "60", "90", ""}},
        {"note 60 off", 0x80, 60, 33, {"note", "60", "0", "90"}},
        {"note 60 on at 0", 0x90, 60, 0, {"note", "60", "0", "0"}},
        {"channel 2 shares the entry", 0xB1, 7, 12, {"control", "7", "12", ""}},
        {"channel 16 too", 0xBF, 7, 13, {"control", "7", "13", "12"}},
        {"controller 64", 0xB0, 64, 127, {"control", "64", "127", ""}},
        {"pitch bend", 0xE0, 5, 64, {"pitchbend", "", "64", ""}},
        {"pitch bend again", 0xE2, 0, 70, {"pitchbend", "", "70", "64"}},
    });
}

// The entry number is the high part times 128 plus the low part: 1 and 2 give NRPN:130. Controller
// 101 also clears the low part, so 3 alone gives RPN:384 although the low part was 127 before.
// Status -0x70 would turn into the note on 0x90 if it were cut to a byte; it has to be ignored as
// it stands.
TEST(FxgrabClassification, ParameterNumbersAndMessagesThatChangeNothing) {
    const Fields rpn0{"control", "RPN:0", "12", ""};
    run({
        {"RPN high part", 0xB0, 101, 0, {"", "", "", ""}},
        {"RPN low part", 0xB0, 100, 0, {"", "", "", ""}},
        {"data entry", 0xB0, 6, 12, rpn0},
        {"timing clock", 0xF8, 0, 0, rpn0},
        {"active sensing", 0xFE, 0, 0, rpn0},
        {"data entry low part", 0xB0, 38, 5, rpn0},
        {"bank select low part", 0xB0, 32, 5, rpn0},
        {"program change", 0xC0, 5, 0, rpn0},
        {"status out of range", 0x1FF, 60, 100, rpn0},
        {"negative status", -0x70, 60, 100, rpn0},
        {"NRPN high part", 0xB0, 99, 1, rpn0},
        {"NRPN low part", 0xB0, 98, 2, rpn0},
        {"NRPN data entry", 0xB0, 6, 5, {"control", "NRPN:130", "5", ""}},
        {"null RPN high", 0xB0, 101, 127, {"control", "NRPN:130", "5", ""}},
        {"null RPN low", 0xB0, 100, 127, {"control", "NRPN:130", "5", ""}},
        {"data entry without a parameter", 0xB0, 6, 9, {"control", "NRPN:130", "5", ""}},
        {"RPN high part alone", 0xB0, 101, 3, {"control", "NRPN:130", "5", ""}},
        {"RPN 384", 0xB0, 6, 1, {"control", "RPN:384", "1", ""}},
    });
}

// Without the open in between, the data entry would show as RPN:0 with value 1.
TEST(FxgrabClassification, TheOpeningOfAnInputResetsTheSelection) {
    Capture capture;
    capture.dialog.onMidiInData(0xB0, 101, 0);
    capture.dialog.onMidiInData(0xB0, 100, 0);
    capture.dialog.onMidiInOpen();
    capture.dialog.onMidiInData(0xB0, 6, 1);
    EXPECT_EQ(capture.view.shown(), (Fields{"", "", "", ""}));
    EXPECT_EQ(capture.view.log, (std::vector<std::string>{"MIDIIN OPEN"}));
}

// The comparison is with the text in the fields, not with a remembered key. "Control" differs from
// "control" in case, so the previous value comes out empty; "typed" is taken over as the previous
// value though it is no number.
TEST(FxgrabClassification, TheFieldsAreReadAsTheUserLeftThem) {
    Capture capture;
    capture.dialog.onMidiInData(0xB0, 7, 10);
    capture.view.fields[IFxgrabView::TypeField] = "Control";
    capture.dialog.onMidiInData(0xB0, 7, 11);
    EXPECT_EQ(capture.view.shown(), (Fields{"control", "7", "11", ""}));
    capture.view.fields[IFxgrabView::ValueField] = "typed";
    capture.dialog.onMidiInData(0xB0, 7, 12);
    EXPECT_EQ(capture.view.shown(), (Fields{"control", "7", "12", "typed"}));
}

// The oldest line goes when a sixteenth arrives. The limit of 511 counts code page bytes; an x
// takes one, so 600 of them are cut to 511 characters.
TEST(FxgrabLog, FifteenLinesAtMost) {
    Capture capture;
    for (int i = 1; i <= 16; ++i)
        capture.app.log("line " + std::to_string(i));
    ASSERT_EQ(capture.view.log.size(), 15u);
    EXPECT_EQ(capture.view.log.front(), "line 2");
    EXPECT_EQ(capture.view.log.back(), "line 16");
    capture.app.log(std::string(600, 'x'));
    EXPECT_EQ(capture.view.log.back(), std::string(511, 'x'));
}

class FxgrabWindowTest : public ::testing::Test {
  protected:
    void SetUp() override { fake::restore(); }
    void TearDown() override {
        kiv::test::drainEvents();
        fake::restore();
    }
    // A control that is missing or of another class is reported with its id and comes back as
    // null. EXPECT_TRUE is used because the ASSERT_ macros do not work in a function that returns
    // a value.
    template <class W> W *control(CFxgrabWindow &window, const char *id) {
        auto *found = window.findChild<W *>(id);
        EXPECT_TRUE(found) << id;
        return found;
    }
    std::string text(CFxgrabWindow &window, const char *id) {
        return control<QLineEdit>(window, id)->text().toStdString();
    }
};

TEST_F(FxgrabWindowTest, StartsListensAndStops) {
    // Declared before app and window, so the choice of backend is in place when they are made and
    // still is when they are destroyed.
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", "fake:2");
    CFxgrabApp app;
    app.initInstance();
    CFxgrabWindow window(app);
    EXPECT_EQ(window.windowTitle(), "Fxgrab");
    window.show();
    kiv::test::expectNoClippedText(&window);
    kiv::test::expectNoTextUnderControls(&window);
    // QIcon has no comparison, so both icons are rendered and compared as images.
    EXPECT_EQ(window.windowIcon().pixmap(32).toImage(),
              kiv::ui::programIcon(kiv::ui::ProgramIcon::Fxgrab).pixmap(32).toImage());
    // 1000 is the monitor control, which gets this name only once it is activated and has a
    // window.
    for (const char *id :
         {"1", "2", "1000", "1001", "1002", "1003", "1004", "1008", "1012", "1014"})
        EXPECT_TRUE(window.findChild<QWidget *>(id)) << id;
    auto *ports = control<QComboBox>(window, "1012");
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(0), "Fake MIDI In 1");
    EXPECT_EQ(ports->itemText(1), "Fake MIDI In 2");
    auto *start = control<QPushButton>(window, "1014");
    auto *log = control<QListWidget>(window, "1008");
    EXPECT_EQ(start->text(), StartText);

    // Leftovers that the start has to clear: neither the field text nor the old log line may
    // survive the click.
    control<QLineEdit>(window, "1001")->setText("old");
    window.dialog().addLogLine("old line");
    start->click();
    EXPECT_EQ(text(window, "1001"), "");
    EXPECT_EQ(start->text(), StopText);
    EXPECT_FALSE(ports->isEnabled());
    EXPECT_EQ(fake::startedInputs(0), 1);
    // The open event may arrive after the click has returned, so the log is waited for.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log->count() == 1; }));
    EXPECT_EQ(log->item(0)->text(), "MIDIIN OPEN");

    fake::send(0, kiv::midi::packShortMessage(0xB0, 7, 10));
    fake::send(0, kiv::midi::packShortMessage(0xB0, 7, 11));
    // Waiting for the second value makes sure that both messages were handled before the previous
    // value is read.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return text(window, "1003") == "11"; }));
    EXPECT_EQ(text(window, "1004"), "10");

    start->click();
    EXPECT_EQ(start->text(), StartText);
    EXPECT_TRUE(ports->isEnabled());
    EXPECT_EQ(fake::openInputs(0), 0);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log->count() == 2; }));
    EXPECT_EQ(log->item(1)->text(), "MIDIIN CLOSE");

    // A failing start still clears the log first, so "Err" is its one line. It is logged within
    // the click, so nothing has to be waited for.
    fake::failNext(fake::Step::Open);
    start->click();
    EXPECT_EQ(start->text(), StartText);
    ASSERT_EQ(log->count(), 1);
    EXPECT_EQ(log->item(0)->text(), "Err");

    // Closing the window while listening closes the input.
    ports->setCurrentIndex(1);
    start->click();
    ASSERT_EQ(fake::openInputs(1), 1);
    // There is no stop click here: the window's closing steps release the control, and the input
    // has to be closed when close() returns.
    window.close();
    EXPECT_EQ(fake::openInputs(1), 0);
}

// The capture tool keeps no settings: on a machine where the player never
// ran it listens all the same, and leaves the data home as it found it.
TEST_F(FxgrabWindowTest, WorksWithoutADataFolderAndMakesNone) {
    const kiv::test::TempFolder home;
    kiv::test::ScopedEnv data("XDG_DATA_HOME", home.path().c_str());
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", "fake:1");
    CFxgrabApp app;
    app.initInstance();
    CFxgrabWindow window(app);
    auto *log = control<QListWidget>(window, "1008");
    control<QPushButton>(window, "1014")->click();
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log->count() == 1; }));
    EXPECT_EQ(log->item(0)->text(), "MIDIIN OPEN");
    window.close();
    // Checked after the close, so that a folder made while closing would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(home.path()));
}

// No open is tried without a port: a failed one would have logged "Err", and the log stays empty.
TEST_F(FxgrabWindowTest, WithoutInputsTheButtonDoesNothing) {
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", "fake:0");
    CFxgrabApp app;
    app.initInstance();
    CFxgrabWindow window(app);
    EXPECT_EQ(control<QComboBox>(window, "1012")->count(), 0);
    auto *start = control<QPushButton>(window, "1014");
    start->click();
    EXPECT_EQ(start->text(), StartText);
    EXPECT_EQ(control<QListWidget>(window, "1008")->count(), 0);
}

TEST_F(FxgrabWindowTest, AHostileFeedChangesOnlyWhatItsValidLinesSay) {
    kiv::test::TempFolder folder;
    const auto feed = folder / "feed.txt";
    kiv::test::writeFile(feed, "0xB0 7 10\n"
                               "0x1FF 7 20\n"
                               "0xB0 300 20\n"
                               "0xB0 7 300\n"
                               "-1 7 20\n"
                               "0xB0 -7 20\n"
                               "note on\n"
                               "\n"
                               "0xB0 7\n"
                               "0xF8\n"
                               "0xF3 1 1\n"
                               "0xA0 60 60\n"
                               "0xB0 7 11\n");
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", "fake:1");
    kiv::test::ScopedEnv path("KIV_MIDI_FEED", feed.c_str());
    CFxgrabApp app;
    app.initInstance();
    CFxgrabWindow window(app);
    control<QPushButton>(window, "1014")->click();
    // "0xB0 7" is controller 7 at 0; the last line moves it to 11.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return text(window, "1003") == "11"; }));
    EXPECT_EQ(text(window, "1001"), "control");
    EXPECT_EQ(text(window, "1002"), "7");
    // The 0 shows that the lines after "0xB0 7" changed nothing: 0xF8, 0xF3 and 0xA0 drive no
    // effector. Another entry shown in between would have left this field empty.
    EXPECT_EQ(text(window, "1004"), "0");
    window.close();
}

} // namespace
