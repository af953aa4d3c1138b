/*
 * Drives a control's in-place window through activation, posted messages, painting and
 * destruction, and checks what registering a control writes. ToyControl passes the IInPlaceControl
 * calls on to the InPlaceWindow it holds; that window calls back into the same object, which adds
 * a line to `log`. The window tests compare the log to see which callbacks ran and in what order.
 * Posted messages reach it only when the event loop runs, so those tests wait for a log length
 * before comparing.
 */
#include "kivui/control.h"
#include "kivui/testing.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace kiv::com;
using kiv::ui::Background;
using kiv::ui::InPlaceWindow;
using kiv::ui::LPARAM;
using kiv::ui::WPARAM;

namespace {

// gtest must know an environment before RUN_ALL_TESTS, so this runs as a static initialiser. gtest
// owns and deletes the object; the variable exists only so that the call can stand at namespace
// scope.
const auto *const environment =
    ::testing::AddGlobalTestEnvironment(new kiv::test::GuiEnvironment({}));

// A control that writes down what its window procedure saw.
class ToyControl final : public ComObject<ToyControl, IInPlaceControl>,
                         public kiv::ui::WindowHandler {
  public:
    explicit ToyControl(Background background = Background::None) : m_window(*this, background) {}
    // Deactivates in the destructor body, while the members are still alive: destroying the window
    // calls windowDestroyed, which writes to `log` and posts through m_window.
    ~ToyControl() override { m_window.deactivate(); }

    HRESULT InPlaceActivate(QWidget *parent) override { return m_window.activate(parent); }
    HRESULT InPlaceDeactivate() override { return m_window.deactivate(); }
    HRESULT GetWindow(QWidget **window) override { return m_window.getWindow(window); }

    void windowCreated(QWidget *window) override {
        log.push_back("create");
        createdWindow = window;
    }
    void windowDestroyed() override {
        log.push_back("destroy");
        // As a window procedure sees it while WM_DESTROY runs.
        postWhileDestroying = m_window.post(1);
    }
    void windowMessage(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Numbers are logged in decimal and lParam keeps its sign, so post(0x3C3, 5, 0x643C90)
        // appears as "message 963 5 6569104".
        log.push_back("message " + std::to_string(message) + " " + std::to_string(wParam) + " " +
                      std::to_string(lParam));
        // Runs after the line is logged, so whatever the callback sets off, such as "destroy",
        // comes later in the log than its message.
        if (onMessage)
            onMessage(message);
    }

    InPlaceWindow &window() { return m_window; }

    std::vector<std::string> log;
    QWidget *createdWindow = nullptr;
    // Starts as true so that the false a test expects can only come from post() refusing during
    // windowDestroyed, not from a callback that never ran.
    bool postWhileDestroying = true;
    std::function<void(UINT)> onMessage;

  private:
    // Declared last, so it is constructed after `log` and `onMessage` and destroyed before them.
    InPlaceWindow m_window;
};

class ControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        parent = std::make_unique<QWidget>();
        parent->resize(200, 100);
    }
    // The control goes first, so its window is destroyed through the control and not by the
    // parent. DeferredDelete is then asked for by type, because processEvents outside a running
    // event loop leaves such events queued.
    void TearDown() override {
        control = nullptr;
        parent.reset();
        kiv::test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QWidget *windowOf(IInPlaceControl *c) {
        QWidget *w = nullptr;
        c->GetWindow(&w);
        return w;
    }

    std::unique_ptr<QWidget> parent;
    // gtest constructs a new fixture for each test, so every test starts with a control that has
    // an empty log and no window.
    ComPtr<ToyControl> control = makeCom<ToyControl>();
};

using Log = std::vector<std::string>;

TEST_F(ControlTest, ActivationMakesOneChildWindowUntilDeactivation) {
    // A non-null start value shows that GetWindow clears the pointer when it fails; it is never
    // dereferenced.
    QWidget *none = reinterpret_cast<QWidget *>(1);
    EXPECT_EQ(control->GetWindow(&none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(control->InPlaceActivate(nullptr), E_INVALIDARG);
    EXPECT_TRUE(control->log.empty());

    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    QWidget *window = windowOf(control.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window, control->createdWindow);
    EXPECT_EQ(window->parentWidget(), parent.get());
    EXPECT_TRUE(window->isVisibleTo(parent.get()));

    // Activating again keeps the window it has.
    auto other = std::make_unique<QWidget>();
    EXPECT_EQ(control->InPlaceActivate(other.get()), S_OK);
    EXPECT_EQ(windowOf(control.get()), window);
    EXPECT_EQ(control->log, Log{"create"});

    // QPointer becomes null when its widget is deleted, so this shows that the window is gone by
    // the time InPlaceDeactivate returns, not just scheduled to go.
    QPointer<QWidget> watch(window);
    EXPECT_EQ(control->InPlaceDeactivate(), S_OK);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(control->log, (Log{"create", "destroy"}));
    EXPECT_EQ(windowOf(control.get()), nullptr);
    EXPECT_FALSE(control->postWhileDestroying);
    // A second deactivation succeeds and must not log another "destroy".
    EXPECT_EQ(control->InPlaceDeactivate(), S_OK);
    EXPECT_EQ(control->log, (Log{"create", "destroy"}));
}

TEST_F(ControlTest, ParentGoingDestroysTheWindowAndANewParentMakesANewOne) {
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    // Deleting a QWidget deletes its children, so the window goes without InPlaceDeactivate being
    // called. The control must still report it and forget the pointer, or GetWindow would hand out
    // a dangling one.
    parent.reset();
    EXPECT_EQ(control->log, (Log{"create", "destroy"}));
    EXPECT_EQ(windowOf(control.get()), nullptr);
    EXPECT_FALSE(control->window().post(7));

    // A local, so it is deleted before TearDown releases the control: the window loses its parent
    // once more at the end of the test.
    QWidget second;
    ASSERT_EQ(control->InPlaceActivate(&second), S_OK);
    EXPECT_EQ(windowOf(control.get())->parentWidget(), &second);
    EXPECT_EQ(control->log, (Log{"create", "destroy", "create"}));
}

TEST_F(ControlTest, ReleasingTheControlDestroysItsWindow) {
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    QPointer<QWidget> watch(windowOf(control.get()));
    // Drops the fixture's reference, which runs ~ToyControl. The parent is still alive, so only
    // the control can have removed the child.
    control = nullptr;
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(parent->findChildren<QWidget *>().isEmpty());
}

TEST_F(ControlTest, PostedMessagesArriveInOrderThroughTheQueue) {
    // Without a window there is nothing to post to, so the message is refused rather than kept for
    // a later activation.
    EXPECT_FALSE(control->window().post(1, 2, 3));
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    EXPECT_TRUE(control->window().post(0x3C1));
    EXPECT_TRUE(control->window().post(0x3C3, 5, 0x643C90));
    EXPECT_TRUE(control->window().post(0x3C2, 0, -1));
    // Queued, not called at once.
    EXPECT_EQ(control->log, Log{"create"});
    // Four lines: "create" and the three messages.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return control->log.size() == 4; }));
    EXPECT_EQ(control->log,
              (Log{"create", "message 961 0 0", "message 963 5 6569104", "message 962 0 -1"}));
}

TEST_F(ControlTest, MessagesStillQueuedWhenTheWindowGoesAreDropped) {
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    // Messages 1 and 2 belong to the first window. The second window must not receive them,
    // although the same control handles both.
    control->window().post(1);
    control->window().post(2);
    control->InPlaceDeactivate();
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    control->window().post(3);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return control->log.size() == 4; }));
    // The wait ends as soon as the fourth line is there; draining gives a leftover message the
    // chance to show up as a fifth.
    kiv::test::drainEvents();
    EXPECT_EQ(control->log, (Log{"create", "destroy", "create", "message 3 0 0"}));
}

// A host may end the control from within an event the control fires while
// handling a message of its own window.
TEST_F(ControlTest, DeactivationFromWithinItsOwnMessage) {
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    QPointer<QWidget> watch(windowOf(control.get()));
    // Message 1 deactivates the control while message 2 is still queued, so message 2 must never
    // reach the log.
    control->onMessage = [&](UINT) { control->InPlaceDeactivate(); };
    control->window().post(1);
    control->window().post(2);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return control->log.size() == 3; }));
    EXPECT_EQ(control->log, (Log{"create", "message 1 0 0", "destroy"}));
    EXPECT_EQ(windowOf(control.get()), nullptr);
    // The window is still handling its own event when it is deactivated, so the test lets the
    // widget outlive the call and waits for its deletion. GetWindow must return null before that.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return watch.isNull(); }));
    kiv::test::drainEvents();
    EXPECT_EQ(control->log.size(), 3u);
}

TEST_F(ControlTest, HostDeletingTheParentFromWithinAMessage) {
    ASSERT_EQ(control->InPlaceActivate(parent.get()), S_OK);
    // Deletes the parent while its child's message is still being handled. TearDown later resets
    // an already empty pointer, which does nothing.
    control->onMessage = [&](UINT) { parent.reset(); };
    control->window().post(1);
    ASSERT_TRUE(kiv::test::waitUntil([&] { return control->log.size() == 3; }));
    EXPECT_EQ(control->log, (Log{"create", "message 1 0 0", "destroy"}));
}

struct PaintCase {
    Background background;
    bool buttonFace;
};

class ControlPaintTest : public ControlTest, public ::testing::WithParamInterface<PaintCase> {};

// The parent is painted red; a control that draws nothing lets it through.
TEST_P(ControlPaintTest, FillsItsRectangleOnlyWhenAskedTo) {
    QPalette red = parent->palette();
    red.setColor(QPalette::Window, Qt::red);
    // Child widgets inherit the parent's palette, so this colour reaches the control's window. It
    // differs from the red so that the two fills can be told apart.
    red.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
    parent->setPalette(red);
    parent->setAutoFillBackground(true);
    // The background is fixed at construction, so the fixture's own control cannot be used here
    // and stays inactive.
    auto painted = makeCom<ToyControl>(GetParam().background);
    ASSERT_EQ(painted->InPlaceActivate(parent.get()), S_OK);
    QWidget *window = windowOf(painted.get());
    // The window covers x 10 to 59 and y 10 to 49 of the 200 by 100 parent: (30, 30) lies inside
    // it and (100, 80) outside, where the parent's red must remain in both cases.
    window->setGeometry(10, 10, 50, 40);
    const QImage image = parent->grab().toImage();
    const QColor expected = GetParam().buttonFace ? QColor(0x12, 0x34, 0x56) : QColor(Qt::red);
    EXPECT_EQ(image.pixelColor(30, 30), expected);
    EXPECT_EQ(image.pixelColor(100, 80), QColor(Qt::red));
}

INSTANTIATE_TEST_SUITE_P(Backgrounds, ControlPaintTest,
                         ::testing::Values(PaintCase{Background::None, false},
                                           PaintCase{Background::ButtonFace, true}));

// An address inside this program, standing for the module being registered.
void moduleAnchor() {}

TEST(ControlRegistration, WritesTheControlKeysBesideTheClassKeys) {
    namespace registry = kiv::com::registry;
    static const CLSID clsid = guid("{3F4F7B1C-1D1B-4E53-9C5B-3A40F2B1E001}");
    static const GUID libid = guid("{3F4F7B1C-1D1B-4E53-9C5B-3A40F2B1E002}");
    static const ClassEntry classes[] = {
        {clsid, "KivUiToy.Toy", "KivUiToy.Toy.1", "Toy Class", nullptr}};
    static const TypeLibEntry typeLib{libid, "1.0", "toy 1.0"};
    const ModuleInfo info{classes, &typeLib};
    // The values come back below as the ", 101" suffix of ToolboxBitmap32, MiscStatus,
    // MiscStatus\1 and Version.
    const kiv::ui::ControlEntry controls[] = {{clsid, 101, "0", "131473", "1.0"}};
    ASSERT_EQ(
        kiv::ui::registerControls(info, controls, reinterpret_cast<const void *>(&moduleAnchor)),
        S_OK);

    const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + formatGuid(clsid);
    const std::string module = modulePath(reinterpret_cast<const void *>(&moduleAnchor));
    EXPECT_EQ(registry::readString(key + "\\ToolboxBitmap32"), module + ", 101");
    EXPECT_EQ(registry::readString(key + "\\MiscStatus"), "0");
    EXPECT_EQ(registry::readString(key + "\\MiscStatus\\1"), "131473");
    EXPECT_EQ(registry::readString(key + "\\Version"), "1.0");
    for (const char *sub : {"Control", "Insertable", "Programmable", "InprocServer32"})
        EXPECT_TRUE(registry::keyExists(key + "\\" + sub)) << sub;

    // Unregistering is given only the class entries, yet the whole class key must go, with the
    // subkeys added for the control.
    ASSERT_EQ(moduleUnregister(info, nullptr), S_OK);
    EXPECT_FALSE(registry::keyExists(key));
}

} // namespace
