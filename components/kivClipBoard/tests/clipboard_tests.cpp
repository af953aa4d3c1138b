/*
 * Tests the clipboard control from the outside: its registration, its interfaces, and the Update
 * event it sends while its window exists. Most tests build a Host, which creates the control by
 * ProgID and connects a recording sink, then activate it, change the clipboard and count the
 * recorded calls. Within this process the event arrives during the clipboard call itself, so
 * counts are checked straight afterwards. The last test uses separate processes on an X server to
 * cover changes made by another program.
 */
#include "kivClipBoard.h"

#include "kivcom/com.h"
#include "kivtest/process.h"
#include "kivui/control.h"
#include "kivui/testing.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::com;
using kiv::test::RecordingSink;

namespace {

const auto *const environment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::GuiEnvironment({"libkivClipBoard.so"}));

QClipboard *clipboard() {
    return QGuiApplication::clipboard();
}

// One host: a parent widget with a seeker created through the registry and
// a recording sink connected to it.
struct Host {
    Host() : Host(makeCom<RecordingSink>(DIID__IKIVClipBoardSeekerEvents)) {}
    // A null sink is allowed and leaves the control without a listener. The constructor cannot
    // return a failure, so a missing seeker shows up only when a test goes on to use it.
    explicit Host(ComPtr<RecordingSink> firstSink) : sink(std::move(firstSink)) {
        parent = std::make_unique<QWidget>();
        createInstance(kivClipBoard::ProgIdSeeker, &seeker);
        if (seeker && sink)
            kiv::test::advise(seeker.get(), DIID__IKIVClipBoardSeekerEvents, sink.get());
    }
    // Deactivates while the parent widget is still there: members are destroyed after this body,
    // in reverse order, with the parent last. Some tests have already destroyed the parent by now,
    // and the control must accept that too.
    ~Host() {
        if (auto control = seeker.as<IInPlaceControl>())
            control->InPlaceDeactivate();
    }
    HRESULT activate() { return seeker.as<IInPlaceControl>()->InPlaceActivate(parent.get()); }
    // Needs a sink, so it must not be called on a Host made with a null one.
    std::size_t updates() const { return sink->calls.size(); }

    std::unique_ptr<QWidget> parent;
    ComPtr<IKIVClipBoardSeeker> seeker;
    ComPtr<RecordingSink> sink;
};

class ClipboardTest : public ::testing::Test {
  protected:
    // Runs before a test creates its hosts, so this change is never counted, and each test starts
    // from the same text.
    void SetUp() override { clipboard()->setText("before the test"); }
    // Deferred deletions are asked for by type, so that objects left to deleteLater() are gone
    // before the next test begins.
    void TearDown() override {
        kiv::test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The descriptions are spelled out here and not shared with the module, so a change to them in
// module.cpp must be made here as well.
TEST(ClipboardRegistration, WritesEveryKeyOfTheControl) {
    kiv::test::expectControlRegistered({CLSID_kivClipBoardSeeker, kivClipBoard::ProgIdSeeker,
                                        kivClipBoard::ProgIdSeekerVersion1,
                                        "kivClipBoardSeeker Class", LIBID_KIVCLIPBOARDLib,
                                        "kivClipBoard 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ", "libkivClipBoard.so"});
}

TEST(ClipboardRegistration, RegistrationToolListsTheControl) {
    std::string out;
    ASSERT_EQ(kiv::test::runProgram({KIV_REGSVR, "-l"}, &out), 0);
    // Picks the line of the versioned ProgID and looks for the class id in it; the full listing is
    // printed if the check fails.
    const std::string line = kiv::test::listedLine(out, kivClipBoard::ProgIdSeekerVersion1);
    EXPECT_NE(line.find(formatGuid(CLSID_kivClipBoardSeeker)), std::string::npos) << out;
}

TEST(ClipboardObject, AnswersItsInterfacesByEveryName) {
    // The third name is the text form of CLSID_kivClipBoardSeeker, so creation by class id is
    // covered along with both ProgIDs.
    for (const char *name : {kivClipBoard::ProgIdSeeker, kivClipBoard::ProgIdSeekerVersion1,
                             "{DE9ED3C3-AA98-4D7D-B415-3815760A87E8}"}) {
        SCOPED_TRACE(name);
        auto seeker = kiv::test::create<IKIVClipBoardSeeker>(name);
        ASSERT_TRUE(seeker);
        EXPECT_TRUE(seeker.as<IDispatch>());
        EXPECT_TRUE(seeker.as<IInPlaceControl>());
        auto container = seeker.as<IConnectionPointContainer>();
        ASSERT_TRUE(container);
        ComPtr<IConnectionPoint> point;
        EXPECT_EQ(container->FindConnectionPoint(DIID__IKIVClipBoardSeekerEvents, point.put()),
                  S_OK);
        auto errors = seeker.as<ISupportErrorInfo>();
        ASSERT_TRUE(errors);
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IKIVClipBoardSeeker), S_OK);
    }
}

TEST(ClipboardObject, ModuleCanUnloadOnlyWithoutObjects) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so this examines
    // the loaded module and does not bring in a new one. It still adds a reference, which the
    // dlclose at the end gives back.
    void *module = ::dlopen(KIV_TEST_MODULE_DIR "/libkivClipBoard.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(module, nullptr);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(module, "DllCanUnloadNow"));
    ASSERT_NE(canUnload, nullptr);
    {
        auto seeker = kiv::test::create<IKIVClipBoardSeeker>(kivClipBoard::ProgIdSeeker);
        ASSERT_TRUE(seeker);
        EXPECT_EQ(canUnload(), S_FALSE);
    }
    // The seeker was released at the end of the block above. The answer covers the whole module,
    // so an object leaked by an earlier test would also make this fail.
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(module);
}

TEST_F(ClipboardTest, UpdateIsAPlainMethodCallWithoutArguments) {
    Host host;
    ASSERT_EQ(host.activate(), S_OK);
    clipboard()->setText("one");
    // Fatal on purpose, because the next line reads the first recorded call.
    ASSERT_EQ(host.updates(), 1u);
    const RecordingSink::Call &call = host.sink->calls[0];
    EXPECT_EQ(call.id, DISPID_KIVClipBoardSeeker_Update);
    EXPECT_EQ(call.riid, IID_NULL);
    EXPECT_EQ(call.lcid, LOCALE_USER_DEFAULT);
    EXPECT_EQ(call.flags, DISPATCH_METHOD);
    EXPECT_TRUE(call.rawArgs.empty());
    EXPECT_EQ(call.namedArgs, 0u);
}

TEST_F(ClipboardTest, TwoHostsBothHearEveryChange) {
    Host first;
    Host second;
    ASSERT_EQ(first.activate(), S_OK);
    ASSERT_EQ(second.activate(), S_OK);
    // "second text" is set twice in a row: setting the same text again still counts as a change,
    // so the counts run 1, 2, 3, 4 and the clear below makes 5.
    const char *texts[] = {"first text", "second text", "second text", "third"};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        clipboard()->setText(texts[i]);
        kiv::test::drainEvents();
        EXPECT_EQ(first.updates(), i + 1);
        EXPECT_EQ(second.updates(), i + 1);
    }
    // Emptying the clipboard is a change too.
    clipboard()->clear();
    EXPECT_EQ(first.updates(), 5u);
    EXPECT_EQ(second.updates(), 5u);
}

// Destroying one viewer must not cut the others off.
TEST_F(ClipboardTest, AViewerThatGoesLeavesTheOthersNotified) {
    Host first;
    Host middle;
    Host last;
    for (Host *h : {&first, &middle, &last})
        ASSERT_EQ(h->activate(), S_OK);
    // Destroying the parent takes the control's window with it, while the control object itself
    // lives on through `middle.seeker`. It then hears nothing, although it was never deactivated
    // by a call.
    middle.parent.reset();
    clipboard()->setText("after the middle one went");
    EXPECT_EQ(first.updates(), 1u);
    EXPECT_EQ(middle.updates(), 0u);
    EXPECT_EQ(last.updates(), 1u);
}

TEST_F(ClipboardTest, OnlyWhileTheWindowExists) {
    Host host;
    clipboard()->setText("before activation");
    EXPECT_EQ(host.updates(), 0u);

    ASSERT_EQ(host.activate(), S_OK);
    clipboard()->setText("while active");
    EXPECT_EQ(host.updates(), 1u);

    ASSERT_EQ(host.seeker.as<IInPlaceControl>()->InPlaceDeactivate(), S_OK);
    clipboard()->setText("after deactivation");
    EXPECT_EQ(host.updates(), 1u);

    ASSERT_EQ(host.activate(), S_OK);
    clipboard()->setText("active again");
    // One more than before: a connection left over from the first activation would fire a second
    // time and give 3.
    EXPECT_EQ(host.updates(), 2u);

    // The window can also end through its parent, without InPlaceDeactivate. Neither setting nor
    // clearing the clipboard may then be reported.
    host.parent.reset();
    clipboard()->setText("after the parent went");
    clipboard()->clear();
    EXPECT_EQ(host.updates(), 2u);
}

TEST_F(ClipboardTest, AControlWithoutSinksTakesChangesQuietly) {
    Host silent(nullptr);
    ASSERT_EQ(silent.activate(), S_OK);
    // The silent host has no sink to count with, so this one proves that the changes happened: one
    // for the text and one for the clear.
    Host listening;
    ASSERT_EQ(listening.activate(), S_OK);
    clipboard()->setText("nobody listens to the first");
    clipboard()->clear();
    EXPECT_EQ(listening.updates(), 2u);
}

// Sinks are called in the order they were connected, whatever the earlier ones return. The second
// change shows that a sink that failed stays connected: two changes for three sinks give six
// entries.
TEST_F(ClipboardTest, AFailingSinkDoesNotStopTheNext) {
    std::vector<std::string> order;
    auto failing = makeCom<RecordingSink>(DIID__IKIVClipBoardSeekerEvents, "failing", E_FAIL);
    auto second = makeCom<RecordingSink>(DIID__IKIVClipBoardSeekerEvents, "second");
    auto third =
        makeCom<RecordingSink>(DIID__IKIVClipBoardSeekerEvents, "third", DISP_E_MEMBERNOTFOUND);
    // The Host constructor connects the failing sink, which puts it ahead of the two added below.
    Host host(failing);
    kiv::test::advise(host.seeker.get(), DIID__IKIVClipBoardSeekerEvents, second.get());
    kiv::test::advise(host.seeker.get(), DIID__IKIVClipBoardSeekerEvents, third.get());
    for (RecordingSink *s : {failing.get(), second.get(), third.get()})
        s->onCall = [&order, s](const RecordingSink::Call &) { order.push_back(s->name); };
    ASSERT_EQ(host.activate(), S_OK);
    clipboard()->setText("changed");
    clipboard()->setText("changed again");
    EXPECT_EQ(order, (std::vector<std::string>{"failing", "second", "third", "failing", "second",
                                               "third"}));
}

// A host may end the control from within the event.
TEST_F(ClipboardTest, ASinkMayReleaseTheControl) {
    auto host = std::make_unique<Host>();
    ASSERT_EQ(host->activate(), S_OK);
    // A reference of the test's own: the callback destroys the Host and with it the Host's
    // reference, while the sink is still running and its count is read afterwards. The control is
    // kept alive during the event by the reference that fireUpdate holds.
    ComPtr<RecordingSink> sink = host->sink;
    sink->onCall = [&host](const RecordingSink::Call &) { host.reset(); };
    clipboard()->setText("the host goes");
    EXPECT_EQ(host, nullptr);
    EXPECT_EQ(sink->calls.size(), 1u);
    clipboard()->setText("nobody left");
    EXPECT_EQ(sink->calls.size(), 1u);
}

// The host helper of platform/ui, as the programs that place the control use it.
TEST_F(ClipboardTest, AControlHostCreatesConnectsActivatesAndReleases) {
    QWidget parent;
    int updates = 0;
    kiv::ui::ControlHost host;
    // The calls up to the activation pin down the order: a failed create leaves the host empty but
    // usable, connect before a successful create is E_UNEXPECTED, and an interface that is not an
    // event source is refused with CONNECT_E_NOCONNECTION.
    EXPECT_EQ(host.create("KivClipBoard.NoSuchControl"), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(host.connect(DIID__IKIVClipBoardSeekerEvents, nullptr), E_UNEXPECTED);
    ASSERT_EQ(host.create(kivClipBoard::ProgIdSeeker), S_OK);
    EXPECT_EQ(host.connect(IID_IDispatch, nullptr), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(host.connect(DIID__IKIVClipBoardSeekerEvents,
                           [&updates](DISPID id, const std::vector<Variant> &args) {
                               // Adds 1 only for the right event without arguments, so a wrong id
                               // or a stray argument leaves the count at 0 and fails the check
                               // below.
                               updates += id == DISPID_KIVClipBoardSeeker_Update && args.empty();
                               return S_OK;
                           }),
              S_OK);
    EXPECT_EQ(host.window(), nullptr);
    ASSERT_EQ(host.activate(&parent), S_OK);
    ASSERT_NE(host.window(), nullptr);
    EXPECT_EQ(host.window()->parentWidget(), &parent);
    clipboard()->setText("through the host");
    EXPECT_EQ(updates, 1);

    // The extra reference keeps the control alive through release(), and the QPointer turns null
    // when the widget is destroyed. Together they show that release() ends the window and the
    // connection even if the control itself survives.
    ComPtr<IKIVClipBoardSeeker> kept = host.as<IKIVClipBoardSeeker>();
    QPointer<QWidget> window(host.window());
    host.release();
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(host.control(), nullptr);
    // The control kept alive elsewhere no longer reaches the released host.
    ASSERT_EQ(kept.as<IInPlaceControl>()->InPlaceActivate(&parent), S_OK);
    clipboard()->setText("after the release");
    EXPECT_EQ(updates, 1);
}

// Reads one line of a process's output, waiting for it at most `timeoutMs`.
QByteArray readLine(QProcess &process, int timeoutMs = 10000) {
    // Output can arrive in pieces, so it waits until a whole line is buffered. An empty result
    // means that no line came, through a timeout or the end of the process.
    while (!process.canReadLine()) {
        if (!process.waitForReadyRead(timeoutMs))
            return {};
    }
    return process.readLine().trimmed();
}

// The offscreen platform keeps its clipboard inside the process, so a change
// made by another program is tried on an X server of the test's own: one
// process hosts the control, another puts text on the clipboard.
TEST(ClipboardOtherProcess, AChangeMadeByAnotherProgramReachesTheControl) {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty())
        GTEST_SKIP() << "Xvfb is not installed: a change by another program needs an X server";
    QProcess server;
    // With -displayfd 1 the server picks a free display number itself and writes it to its
    // standard output once it is ready. Reading that line therefore both waits for the server and
    // yields the number: "99" becomes DISPLAY ":99".
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "320x240x24"});
    const QByteArray display = readLine(server);
    ASSERT_FALSE(display.isEmpty())
        << "Xvfb did not start: " << server.readAllStandardError().data();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", ":" + QString::fromLatin1(display));
    // Set explicitly so that the probes use the X server whatever platform the test process was
    // given.
    env.insert("QT_QPA_PLATFORM", "xcb");
    QProcess host;
    host.setProcessEnvironment(env);
    host.start(KIV_CLIPBOARD_PROBE, {"host"});
    // The host must report ready before the setter starts, or the text could be set before the
    // control is watching.
    ASSERT_EQ(readLine(host), "ready") << host.readAllStandardError().data();

    QProcess setter;
    setter.setProcessEnvironment(env);
    setter.start(KIV_CLIPBOARD_PROBE, {"set", "text of another program"});
    ASSERT_EQ(readLine(setter), "set") << setter.readAllStandardError().data();
    EXPECT_EQ(readLine(host), "Update");

    for (QProcess *p : {&setter, &host}) {
        // The end of standard input is what makes a probe quit. Both are finished before the
        // server is stopped, because they are still connected to its display.
        p->closeWriteChannel();
        EXPECT_TRUE(p->waitForFinished(10000));
    }
    server.terminate();
    server.waitForFinished(10000);
}

} // namespace
