// The Qt dialog over the real MIDI monitor control on the fake inputs.
#include "MIDIClientWindow.h"
#include "TestSupport.h"
#include "kivui/icons.h"

#include "kivmidi/fake.h"
#include "kivtest/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace midiclienttest {

using namespace midiclient;

// Runs the real window against fake MIDI inputs, from start-up to closing. It first checks the
// texts and controls the window shows after loading a project, then starts listening and follows
// one note from the fake port through the monitor into the dialog's output queue. Stopping, and
// later closing the window while listening, must each release the input. The steps build on each
// other: the log counts and the start button's state depend on the clicks before them.
TEST(MIDIClientWindow, ControlsCarryTheirIdsAndTheMonitorDeliversToTheDialog) {
    ClientWorld world;
    world.writeProject("p", "a.xml",
                       effectorFile(effector("note", "60", {{"127", "<mop><on/></mop>"}})));
    // The project file has to exist by now, since the window is expected to come up with "p"
    // chosen and its instrument loaded.
    world.app.initInstance({}, kiv::com::makeCom<FakeDataFolder>(installedAppFolder().string(),
                                                                 world.dataFolder().string()));
    CMIDIClientWindow window(world.app);
    EXPECT_EQ(window.windowTitle(), "QelMIDIClient2");
    window.show();
    kiv::test::expectNoClippedText(&window);
    kiv::test::expectNoTextUnderControls(&window);
    EXPECT_EQ(window.windowIcon().pixmap(32).toImage(),
              kiv::ui::programIcon(kiv::ui::ProgramIcon::MidiClient).pixmap(32).toImage());
    for (const char *id : {"1001", "1002", "1003", "1004", "1005", "1008", "1009", "1010", "1011",
                           "1012", "1013", "1014", "1015", "1016", "1017", "1018", "1019"})
        EXPECT_TRUE(window.findChild<QWidget *>(id)) << id;
    auto *ports = window.findChild<QComboBox *>("1012");
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(1), "Fake MIDI In 2");
    EXPECT_EQ(window.findChild<QComboBox *>("1011")->currentText(), "p");
    EXPECT_EQ(window.findChild<QPushButton *>("1005")->text(), ConnectText);
    EXPECT_EQ(window.findChild<QLineEdit *>("1002")->text(), "2000");
    EXPECT_EQ(window.findChild<QLineEdit *>("1018")->text(), "250");
    EXPECT_TRUE(window.findChild<QLineEdit *>("1009")->isHidden());
    ASSERT_TRUE(window.dialog().instrument());

    auto *start = window.findChild<QPushButton *>("1014");
    EXPECT_EQ(start->text(), StartText);
    start->click();
    EXPECT_EQ(start->text(), StopText);
    EXPECT_FALSE(ports->isEnabled());
    auto *log = window.findChild<QListWidget *>("1008");
    // The log line may arrive after click returns, so the test waits for it; the assertion also
    // keeps item(0) from being null below.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log->count() == 1; }));
    EXPECT_EQ(log->item(0)->text(), "MIDIIN OPEN");

    // Sets the state directly, without a real connection, because notes are ignored while it is 0.
    window.dialog().setConnectionState(1);
    kiv::midi::fake::send(0, kiv::midi::packShortMessage(0x90, 60, 100));
    ASSERT_TRUE(kiv::test::waitUntil([&] { return !window.dialog().outputQueue().empty(); }));
    EXPECT_EQ(window.dialog().outputQueue(), "<on/>");
    window.dialog().setConnectionState(0);

    start->click();
    EXPECT_EQ(start->text(), StartText);
    EXPECT_TRUE(ports->isEnabled());
    EXPECT_EQ(kiv::midi::fake::openInputs(0), 0);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return log->count() == 2; }));
    EXPECT_EQ(log->item(1)->text(), "MIDIIN CLOSE");

    // Closing while listening closes the input.
    start->click();
    // Proves that the input is open again, so the 0 after close comes from closing the window.
    ASSERT_EQ(kiv::midi::fake::openInputs(0), 1);
    window.close();
    EXPECT_EQ(kiv::midi::fake::openInputs(0), 0);
}

} // namespace midiclienttest
