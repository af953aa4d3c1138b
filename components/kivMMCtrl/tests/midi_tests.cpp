/*
 * Drives the MIDI monitor control on fake devices, mostly through the MidiTest fixture, which
 * selects the fake backend and resets it around each test. The usual path is to activate the host,
 * open a device, start it, inject messages with fake::send or a feed, and run the event loop until
 * the sink has recorded enough calls. Notices normally wait in the queue of the control's window,
 * so the sink sees nothing until events are processed, and the open notice comes first, which puts
 * the first data at index 1. The last tests cover the fake backend's device list and the feed that
 * it reads.
 */
#include "midi_test_support.h"

#include "kivtest/dispatch.h"
#include "kivtest/errors.h"
#include "kivtest/files.h"
#include "kivtest/process.h"

#include <QImage>
#include <QPointer>

#include <dlfcn.h>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace miditest {

namespace fake = kiv::midi::fake;
using kiv::midi::packShortMessage;

// The constant exists only so that the environment is registered during static initialisation,
// before the tests run. GoogleTest takes ownership of the object, so it must not be deleted here.
const auto *const environment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::GuiEnvironment({"libkivMMCtrl.so"}));

constexpr DISPID Open = DISPID_kivMidiMonitor_MidiInOpen;
constexpr DISPID Data = DISPID_kivMidiMonitor_MidiInData;
constexpr DISPID Close = DISPID_kivMidiMonitor_MidiInClose;
using Ids = std::vector<DISPID>;

// Status, Data1, Data2 of a MidiInData call, read from DISPPARAMS order.
std::vector<LONG> dataOf(const RecordingSink::Call &call) {
    std::vector<LONG> natural;
    // An argument of another type becomes -1, which no message byte can equal, so a wrong type
    // fails the comparison.
    for (auto it = call.rawArgs.rbegin(); it != call.rawArgs.rend(); ++it)
        natural.push_back(it->vt == VT_I4 ? it->lVal : -1);
    return natural;
}

TEST(MidiRegistration, WritesEveryKeyOfTheControl) {
    kiv::test::expectControlRegistered({CLSID_kivMidiMonitor, kivMMCtrl::ProgIdMidiMonitor,
                                        kivMMCtrl::ProgIdMidiMonitorVersion1,
                                        "kivMidiMonitor Class", LIBID_KIVMMCTRLLib,
                                        "kivMMCtrl 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ", "libkivMMCtrl.so"});
}

// Runs the tool as a separate program and looks for the class id on the line of the versioned
// ProgID, so that an id listed elsewhere in the output does not count.
TEST(MidiRegistration, RegistrationToolListsTheControl) {
    std::string out;
    ASSERT_EQ(kiv::test::runProgram({KIV_REGSVR, "-l"}, &out), 0);
    const std::string line = kiv::test::listedLine(out, kivMMCtrl::ProgIdMidiMonitorVersion1);
    EXPECT_NE(line.find(formatGuid(CLSID_kivMidiMonitor)), std::string::npos) << out;
}

TEST(MidiObject, AnswersItsInterfacesByEveryName) {
    for (const char *name : {kivMMCtrl::ProgIdMidiMonitor, kivMMCtrl::ProgIdMidiMonitorVersion1,
                             "{D425AEFD-CCE4-44D0-BFAD-0627042BD328}"}) {
        SCOPED_TRACE(name);
        auto monitor = kiv::test::create<IkivMidiMonitor>(name);
        ASSERT_TRUE(monitor);
        EXPECT_TRUE(monitor.as<IInPlaceControl>());
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(monitor.as<IConnectionPointContainer>()->FindConnectionPoint(
                      DIID__IkivMidiMonitorEvents, point.put()),
                  S_OK);
        EXPECT_EQ(monitor.as<ISupportErrorInfo>()->InterfaceSupportsErrorInfo(IID_IkivMidiMonitor),
                  S_OK);
    }
}

// Plain TEST on purpose: the monitor held by the MidiTest fixture would keep the module in use and
// the last check could not succeed.
TEST(MidiObject, ModuleCanUnloadOnlyWithoutObjects) {
    // RTLD_NOLOAD gives a handle only when the library is already loaded, so the question goes to
    // the copy that creates the objects. The handle still adds a reference, which dlclose gives
    // back.
    void *module = ::dlopen(KIV_TEST_MODULE_DIR "/libkivMMCtrl.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    {
        // The block ends the monitor's life before the second question is asked.
        auto monitor = kiv::test::create<IkivMidiMonitor>(kivMMCtrl::ProgIdMidiMonitor);
        ASSERT_TRUE(monitor);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(module);
}

// Covers three ways to have no window: never activated, deactivated, and destroyed along with the
// parent. In each of them the call itself fails, unlike a device that cannot be opened, which
// gives S_OK with a false result.
TEST_F(MidiTest, WithoutAWindowOpeningFailsWithTheMessage) {
    auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        // Clears the error left by an earlier round, so the description read below must come from
        // this call.
        SetErrorInfo(0, nullptr);
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(host.monitor->openMidiIn(0, &result), DISP_E_EXCEPTION);
        EXPECT_EQ(result, VARIANT_FALSE);
        EXPECT_EQ(kiv::test::errorDescription(), "ウィンドウハンドルが無効です。");
        EXPECT_EQ(kiv::test::errorSource(), kivMMCtrl::ProgIdMidiMonitorVersion1);
        EXPECT_EQ(fake::openInputs(0), 0);
    };
    check("never activated");
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_EQ(host.control()->InPlaceDeactivate(), S_OK);
    check("deactivated");
    ASSERT_EQ(host.activate(), S_OK);
    host.parent.reset();
    check("parent destroyed");

    // Late-bound callers get the failure through Invoke.
    Variant result;
    // The same failure has to come out of Invoke as its own return value, not just as a false
    // result.
    EXPECT_EQ(kiv::test::invoke(host.monitor.as<IDispatch>().get(), u"openMidiIn", DISPATCH_METHOD,
                                {Variant::fromLong(0)}, &result),
              DISP_E_EXCEPTION);
    EXPECT_TRUE(host.sink->calls.empty());
}

TEST_F(MidiTest, ANoteOnArrivesAsStatusData1Data2) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForEvents(1));
    // fake::send returns how many inputs took the message: 0 before the start, 1 here, 2 when two
    // monitors listen.
    EXPECT_EQ(fake::send(0, packShortMessage(0x90, 60, 100)), 1);
    ASSERT_TRUE(waitForEvents(2));
    const RecordingSink::Call &call = host.sink->calls[1];
    EXPECT_EQ(call.id, Data);
    EXPECT_EQ(call.riid, IID_NULL);
    EXPECT_EQ(call.lcid, LOCALE_USER_DEFAULT);
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_EQ(call.namedArgs, 0u);
    // DISPPARAMS holds the last argument first: Data2, Data1, Status.
    ASSERT_EQ(call.rawArgs.size(), 3u);
    EXPECT_EQ(call.rawArgs[0].vt, VT_I4);
    EXPECT_EQ(call.rawArgs[0].lVal, 100);
    EXPECT_EQ(call.rawArgs[1].lVal, 60);
    // Status is the first parameter and therefore the last element: 0x90 is 144.
    EXPECT_EQ(call.rawArgs[2].lVal, 144);
}

TEST_F(MidiTest, ShortMessagesAreSplitIntoTheirBytes) {
    struct Case {
        DWORD message;
        std::vector<LONG> expected;
    };
    // Bytes that a message does not have arrive as 0, as with 0xC0 and 5, which give 192, 5, 0. In
    // the last case 0x90, 0x7F and 0x80 become 144, 127 and 128, so the data bytes are not cut to
    // seven bits, and the top byte 0xAB is dropped.
    const Case cases[] = {
        {packShortMessage(0x90, 60, 100), {144, 60, 100}},
        {packShortMessage(0xF8), {248, 0, 0}},
        {packShortMessage(0xB3, 7, 127), {179, 7, 127}},
        {packShortMessage(0xC0, 5), {192, 5, 0}},
        {packShortMessage(0xE0, 0, 0x40), {224, 0, 64}},
        // Only the low three bytes are the message.
        {0xAB807F90u, {144, 127, 128}},
    };
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    for (const Case &c : cases)
        EXPECT_EQ(fake::send(0, c.message), 1);
    // The added one is the open notice.
    ASSERT_TRUE(waitForEvents(1 + std::size(cases)));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(host.sink->calls[1 + i].id, Data);
        EXPECT_EQ(dataOf(host.sink->calls[1 + i]), cases[i].expected);
    }
}

// The messages travel through the window's queue, as posted window messages
// did, and keep their order up to the close.
TEST_F(MidiTest, MessagesKeepTheirOrderThroughTheQueue) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    EXPECT_TRUE(host.sink->calls.empty()) << "the open message is queued, not sent";
    // Before starting, the device delivers nothing.
    EXPECT_EQ(fake::send(0, packShortMessage(0x90, 1, 1)), 0);
    ASSERT_TRUE(start());
    // No events are processed from the open to the wait below, so the notices pile up in the queue
    // and their order there is what the test sees.
    for (BYTE note = 10; note < 15; ++note)
        fake::send(0, packShortMessage(0x90, note, 64));
    // Closing succeeds while five messages are still queued; they must be delivered, and before
    // the close notice.
    EXPECT_TRUE(close());
    EXPECT_TRUE(host.sink->calls.empty());
    ASSERT_TRUE(waitForEvents(7));
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Data, Data, Data, Data, Data, Close}));
    for (BYTE i = 0; i < 5; ++i)
        EXPECT_EQ(dataOf(host.sink->calls[1 + i]), (std::vector<LONG>{144, 10 + i, 64}));
}

TEST_F(MidiTest, ADeviceThatDoesNotExistLeavesTheControlClosed) {
    ASSERT_EQ(host.activate(), S_OK);
    // The fake has devices 0 and 1, so 2 is the first number past the end. The failed close after
    // each attempt shows that no input was kept.
    for (LONG device : {2, 100, -1}) {
        SCOPED_TRACE(device);
        EXPECT_FALSE(open(device));
        EXPECT_FALSE(close());
    }
    EXPECT_TRUE(open(1));
    EXPECT_EQ(fake::openInputs(1), 1);
    ASSERT_TRUE(waitForEvents(1));
    // A failed open posts no notice, so the only one recorded belongs to device 1.
    EXPECT_EQ(host.sink->ids(), Ids{Open});
}

TEST_F(MidiTest, OpeningTwiceKeepsTheFirstInput) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    // An open input refuses a second open whether it names the same device or another one, and the
    // device already held goes on delivering.
    EXPECT_FALSE(open(0));
    EXPECT_FALSE(open(1));
    EXPECT_EQ(fake::openInputs(0), 1);
    EXPECT_EQ(fake::openInputs(1), 0);
    ASSERT_TRUE(start());
    EXPECT_EQ(fake::send(0, packShortMessage(0x80, 60, 0)), 1);
    ASSERT_TRUE(waitForEvents(2));
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Data}));
}

TEST_F(MidiTest, StartAndCloseNeedAnOpenInput) {
    ASSERT_EQ(host.activate(), S_OK);
    EXPECT_FALSE(start());
    EXPECT_FALSE(close());
    ASSERT_TRUE(open(0));
    EXPECT_TRUE(close());
    EXPECT_FALSE(close());
    EXPECT_FALSE(start());
    EXPECT_EQ(fake::openInputs(0), 0);
    ASSERT_TRUE(waitForEvents(2));
    // The refused calls leave no trace: only the successful open and close are reported.
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Close}));
    // Closed, it opens again.
    EXPECT_TRUE(open(0));
}

TEST_F(MidiTest, AFailingStartAnswersFalse) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    // The failure applies to the next start step alone. The input stays open after it, so the
    // second start succeeds without another open.
    fake::failNext(fake::Step::Start);
    EXPECT_FALSE(start());
    EXPECT_EQ(fake::startedInputs(0), 0);
    EXPECT_TRUE(start());
}

TEST_F(MidiTest, AFailingOpenAnswersFalse) {
    ASSERT_EQ(host.activate(), S_OK);
    fake::failNext(fake::Step::Open, kiv::midi::MMSYSERR_ALLOCATED);
    EXPECT_FALSE(open(0));
    // A false answer here shows that the failed open left nothing half open.
    EXPECT_FALSE(close());
    EXPECT_TRUE(open(0));
}

// Closing resets, stops and closes in that order and stops at the first step
// that fails, keeping the input; the next close can then succeed.
TEST_F(MidiTest, CloseStopsAtTheFirstFailingStep) {
    struct Case {
        fake::Step failing;
        int startedAfter; // reset is the step that ends input
    };
    // When reset fails, nothing has been done yet and the input is still started, hence 1. When
    // stop or close fails, the reset before it has already ended the input, hence 0.
    const Case cases[] = {{fake::Step::Reset, 1}, {fake::Step::Stop, 0}, {fake::Step::Close, 0}};
    ASSERT_EQ(host.activate(), S_OK);
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.failing));
        ASSERT_TRUE(open(0));
        ASSERT_TRUE(start());
        fake::failNext(c.failing);
        EXPECT_FALSE(close());
        EXPECT_EQ(fake::openInputs(0), 1);
        EXPECT_EQ(fake::startedInputs(0), c.startedAfter);
        EXPECT_FALSE(open(0)) << "the input is still held";
        // The failure was used up by the first attempt. This close must succeed also because the
        // next round opens the same device again.
        EXPECT_TRUE(close());
        EXPECT_EQ(fake::openInputs(0), 0);
    }
}

TEST_F(MidiTest, DestroyingTheHostWindowWhileStartedClosesTheInput) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    // Gets the open notice out of the queue first; otherwise it would be lost together with the
    // data when the window goes.
    ASSERT_TRUE(waitForEvents(1));
    fake::send(0, packShortMessage(0x90, 60, 100));
    // The window goes before its queue is handled: the data dies with it,
    // the close is reported at once.
    host.parent.reset();
    EXPECT_EQ(fake::openInputs(0), 0);
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Close}));
    // Running the loop afterwards proves that neither the lost data nor a second close notice
    // turns up late.
    kiv::test::drainEvents();
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Close}));
    VARIANT_BOOL result = VARIANT_TRUE;
    // Unlike opening, closing without a window is no error: it returns S_OK and answers false
    // because the input is already gone.
    EXPECT_EQ(host.monitor->closeMidiIn(&result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
}

TEST_F(MidiTest, DeactivationClosesTheInputToo) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForEvents(1));
    ASSERT_EQ(host.control()->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(fake::openInputs(0), 0);
    // Checked without running the event loop: deactivation reports the close directly, since the
    // queue goes away with the window.
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Close}));
}

TEST_F(MidiTest, AWindowThatCannotCloseItsInputKeepsIt) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(waitForEvents(1));
    fake::failNext(fake::Step::Close);
    host.parent.reset();
    // A failed close keeps the input even though its window is gone, and no close notice is sent,
    // because nothing was closed.
    EXPECT_EQ(fake::openInputs(0), 1);
    EXPECT_EQ(host.sink->ids(), Ids{Open});
    // Closed later, without a window to report to.
    EXPECT_TRUE(close());
    EXPECT_EQ(fake::openInputs(0), 0);
}

TEST_F(MidiTest, ReleasingTheStartedControlClosesTheInputSilently) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForEvents(1));
    ComPtr<RecordingSink> sink = host.sink;
    host.monitor = nullptr;
    EXPECT_EQ(fake::openInputs(0), 0);
    // The release also removes the control's window from its parent, which is still alive here.
    EXPECT_TRUE(host.parent->findChildren<QWidget *>().isEmpty());
    kiv::test::drainEvents();
    // A release sends no close notice, whereas destroying the window or deactivating the control
    // does.
    EXPECT_EQ(sink->ids(), Ids{Open});
}

TEST_F(MidiTest, AFailingSinkDoesNotStopTheNext) {
    std::vector<std::string> order;
    auto failing = makeCom<RecordingSink>(DIID__IkivMidiMonitorEvents, "failing", E_FAIL);
    auto next = makeCom<RecordingSink>(DIID__IkivMidiMonitorEvents, "next");
    kiv::test::advise(host.monitor.get(), DIID__IkivMidiMonitorEvents, failing.get());
    kiv::test::advise(host.monitor.get(), DIID__IkivMidiMonitorEvents, next.get());
    // Each callback writes into one shared list, which shows the order across the three sinks and
    // not just within each one. The sink pointer is copied because the loop variable changes.
    for (RecordingSink *s : {host.sink.get(), failing.get(), next.get()})
        s->onCall = [&order, s](const RecordingSink::Call &c) {
            order.push_back(s->name + " " + std::to_string(c.id));
        };
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    fake::send(0, packShortMessage(0xF8));
    ASSERT_TRUE(waitForEvents(2));
    // The number after each name is the DISPID, 1 for the open notice and 2 for data. Sinks are
    // called in the order they were connected, and each notice reaches all three before the next
    // one starts.
    EXPECT_EQ(order, (std::vector<std::string>{"host 1", "failing 1", "next 1", "host 2",
                                               "failing 2", "next 2"}));
    EXPECT_EQ(dataOf(next->calls[1]), (std::vector<LONG>{248, 0, 0}));
}

TEST_F(MidiTest, ASinkMayReleaseTheControlWhileItIsCalled) {
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    ComPtr<RecordingSink> sink = host.sink;
    sink->onCall = [&](const RecordingSink::Call &c) {
        if (c.id == Data) {
            // Drops the host's reference and then destroys the window while the control is still
            // delivering a message. The control must therefore stay alive until this call returns,
            // and the close notice arrives nested inside it.
            host.monitor = nullptr;
            host.parent.reset();
        }
    };
    fake::send(0, packShortMessage(0x90, 60, 100));
    fake::send(0, packShortMessage(0x80, 60, 0));
    ASSERT_TRUE(kiv::test::waitUntil([&] { return sink->calls.size() == 3; }));
    kiv::test::drainEvents();
    // The window went inside the first message: the close is reported from
    // there, the second message goes with the window.
    EXPECT_EQ(sink->ids(), (Ids{Open, Data, Close}));
    EXPECT_EQ(fake::openInputs(0), 0);
}

TEST_F(MidiTest, LateBoundCallsReachTheSameMethods) {
    ASSERT_EQ(host.activate(), S_OK);
    auto dispatch = host.monitor.as<IDispatch>();
    struct Call {
        const char16_t *name;
        std::vector<Variant> args;
        bool expected;
    };
    // The order matters, as each call depends on the state left by the one before: start fails
    // while nothing is open, the second open is refused, and the second close finds nothing to
    // close.
    const Call calls[] = {{u"startMidiIn", {}, false},
                          {u"openMidiIn", {Variant::fromLong(0)}, true},
                          {u"openMidiIn", {Variant::fromLong(0)}, false},
                          {u"startMidiIn", {}, true},
                          {u"closeMidiIn", {}, true},
                          {u"closeMidiIn", {}, false}};
    for (const Call &c : calls) {
        SCOPED_TRACE(kiv::text::utf16ToUtf8(c.name));
        Variant result;
        // A refused action is still a successful call; the refusal is only in the boolean result.
        ASSERT_EQ(kiv::test::invoke(dispatch.get(), c.name, DISPATCH_METHOD, c.args, &result),
                  S_OK);
        EXPECT_EQ(result.vt, VT_BOOL);
        EXPECT_EQ(result.boolVal, c.expected ? VARIANT_TRUE : VARIANT_FALSE);
    }
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"closeMidiIn")};
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    EXPECT_EQ(id, DISPID_kivMidiMonitor_closeMidiIn);
}

TEST_F(MidiTest, TheWindowIsFilledWithTheButtonFace) {
    QPalette palette = host.parent->palette();
    // Window and button colours differ, so the picture tells which of the two palette roles filled
    // an area.
    palette.setColor(QPalette::Window, Qt::red);
    palette.setColor(QPalette::Button, QColor(0x21, 0x43, 0x65));
    host.parent->setPalette(palette);
    host.parent->setAutoFillBackground(true);
    host.parent->resize(100, 100);
    ASSERT_EQ(host.activate(), S_OK);
    QWidget *window = nullptr;
    ASSERT_EQ(host.control()->GetWindow(&window), S_OK);
    // The window covers only the top left 40 by 40 of the parent's 100 by 100, so the pixel at
    // 20,20 belongs to the control and the one at 80,80 to the parent.
    window->setGeometry(0, 0, 40, 40);
    const QImage image = host.parent->grab().toImage();
    EXPECT_EQ(image.pixelColor(20, 20), QColor(0x21, 0x43, 0x65));
    EXPECT_EQ(image.pixelColor(80, 80), QColor(Qt::red));
}

// Hosts in the same program each get their own input of a device.
TEST_F(MidiTest, TwoMonitorsOnOneDevice) {
    MonitorHost second;
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_EQ(second.activate(), S_OK);
    ASSERT_TRUE(open(0));
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(second.monitor->openMidiIn(0, &result), S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    ASSERT_EQ(second.monitor->startMidiIn(&result), S_OK);
    ASSERT_TRUE(start());
    // Two inputs on one device both take the message, so the count is 2.
    EXPECT_EQ(fake::send(0, packShortMessage(0x90, 1, 2)), 2);
    ASSERT_TRUE(kiv::test::waitUntil(
        [&] { return host.sink->calls.size() == 2 && second.sink->calls.size() == 2; }));
    EXPECT_EQ(dataOf(second.sink->calls[1]), (std::vector<LONG>{144, 1, 2}));
}

} // namespace miditest

namespace miditest {

TEST(MidiFake, ACountAfterFakeNamesThatManyDevices) {
    // Done by hand because this test does not use the fixture that resets the fake.
    fake::restore();
    struct Case {
        const char *backend;
        std::vector<std::string> devices;
    };
    // A count of 0 is valid and gives an empty list, which differs from text that is not a count
    // and leaves the two default devices in place.
    const Case cases[] = {
        {"fake", {"Fake MIDI In 1", "Fake MIDI In 2"}},
        {"fake:0", {}},
        {"fake:3", {"Fake MIDI In 1", "Fake MIDI In 2", "Fake MIDI In 3"}},
        // Not a count: the devices set in the process stay.
        {"fake:x", {"Fake MIDI In 1", "Fake MIDI In 2"}},
        {"fake:-1", {"Fake MIDI In 1", "Fake MIDI In 2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.backend);
        kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", c.backend);
        // Compares addresses: each of these values must select the one fake backend object, even
        // when the part after the colon is unusable.
        EXPECT_EQ(&kiv::midi::midiInBackend(), &kiv::midi::fakeBackend());
        EXPECT_EQ(kiv::midi::midiInBackend().devices(), c.devices);
    }
}

TEST(MidiFake, FeedLinesAreShortMessagesOrNothing) {
    struct Case {
        const char *line;
        std::optional<DWORD> message;
    };
    // A line holds one to three numbers, and missing ones become 0. The first must fit a byte, so
    // 0x1FF is refused, and the others must fit seven bits, so 128 is refused. Numbers are decimal
    // or 0x hexadecimal; a leading zero does not mean octal, so 010 is 10. Blanks, tabs and a
    // trailing carriage return are ignored.
    const Case cases[] = {
        {"144 60 100", packShortMessage(0x90, 60, 100)},
        {"0x90 0x3C 0x64", packShortMessage(0x90, 60, 100)},
        {"  0xF8 ", packShortMessage(0xF8)},
        {"0xB0\t7\t64\r", packShortMessage(0xB0, 7, 64)},
        {"", std::nullopt},
        {"note on", std::nullopt},
        {"0x1FF 0 0", std::nullopt},
        {"144 300 1", std::nullopt},
        {"144 128 1", std::nullopt},
        {"-1 60 100", std::nullopt},
        {"144 60 100 1", std::nullopt},
        {"0x 1 1", std::nullopt},
        {"010 1 1", packShortMessage(10, 1, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        DWORD message = 0;
        const bool parsed = fake::parseFeedLine(c.line, &message);
        EXPECT_EQ(parsed, c.message.has_value());
        // Keeps the comparison from reading an empty optional when the two disagree; that mismatch
        // is already reported above.
        if (parsed && c.message) {
            EXPECT_EQ(message, *c.message);
        }
    }
}

TEST_F(MidiTest, AStartedInputDeliversTheLinesOfAFeedFile) {
    kiv::test::TempFolder folder;
    const auto feed = folder / "feed.txt";
    // Three of the six lines are messages. The words, the empty line and the value 300 are skipped
    // without ending the feed, and the last line counts although no newline follows it.
    kiv::test::writeFile(feed, "144 60 100\nwords\n0x80 60 0\n\n0xB0 7 300\n0xB0 7 64");
    kiv::test::ScopedEnv path("KIV_MIDI_FEED", feed.c_str());
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    ASSERT_TRUE(start());
    // The open notice and the three valid lines make four.
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(host.sink->ids(), (Ids{Open, Data, Data, Data}));
    EXPECT_EQ(dataOf(host.sink->calls[1]), (std::vector<LONG>{0x90, 60, 100}));
    EXPECT_EQ(dataOf(host.sink->calls[2]), (std::vector<LONG>{0x80, 60, 0}));
    EXPECT_EQ(dataOf(host.sink->calls[3]), (std::vector<LONG>{0xB0, 7, 64}));
    EXPECT_TRUE(close());
}

TEST_F(MidiTest, AFifoFeedDeliversLinesAsTheyArriveFromSeveralWriters) {
    kiv::test::TempFolder folder;
    const auto fifo = folder / "feed";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    kiv::test::ScopedEnv path("KIV_MIDI_FEED", fifo.c_str());
    ASSERT_EQ(host.activate(), S_OK);
    ASSERT_TRUE(open(0));
    // Starting does not wait for a writer.
    ASSERT_TRUE(start());
    ASSERT_TRUE(waitForEvents(1));
    auto write = [&](const std::string &text) {
        // A non-blocking open for writing fails on a FIFO that nobody reads, so its success shows
        // that the started input holds the reading end. Every call is a new writer, so the feed
        // must also survive the previous writer closing.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
    };
    // Ends in the middle of a line. The input has to keep the piece until the next writer
    // completes it to 144 2 2; taken too early, 144 2 would be a valid message with 0 as its last
    // byte.
    write("144 1 1\n144 2");
    ASSERT_TRUE(waitForEvents(2));
    write(" 2\n");
    ASSERT_TRUE(waitForEvents(3));
    EXPECT_EQ(dataOf(host.sink->calls[1]), (std::vector<LONG>{0x90, 1, 1}));
    EXPECT_EQ(dataOf(host.sink->calls[2]), (std::vector<LONG>{0x90, 2, 2}));
    // Closing must work while the FIFO still exists and no writer has it open.
    EXPECT_TRUE(close());
    ASSERT_TRUE(waitForEvents(4));
    EXPECT_EQ(host.sink->calls[3].id, Close);
}

} // namespace miditest
