/*
 * Ties a control's child widget to the control that owns it, and gives a host the calls to drive
 * such a control. InPlaceWindow creates a ControlWindow, which hands posted messages and its own
 * destruction to the WindowHandler. The two point at each other, and the link is cut when either
 * goes, because a parent widget can delete the window at any time. ControlHost works from outside
 * through COM interfaces: create() comes first, then connect() and activate(). Registration adds
 * the control keys to the ordinary class keys.
 */
#include "kivui/control.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <string>
#include <utility>

namespace kiv::ui {

namespace {

// A message posted to a control's window. Each module links its own copy of
// this library, so poster and window always agree on the event type.
const QEvent::Type MessageEventType = QEvent::Type(QEvent::registerEventType());

// Carries one message through Qt's event queue, which owns the event once it is posted and deletes
// it after delivery or together with the window.
class MessageEvent final : public QEvent {
  public:
    MessageEvent(UINT message, WPARAM wParam, LPARAM lParam)
        : QEvent(MessageEventType), message(message), wParam(wParam), lParam(lParam) {}
    const UINT message;
    const WPARAM wParam;
    const LPARAM lParam;
};

} // namespace

class ControlWindow final : public QWidget {
  public:
    ControlWindow(InPlaceWindow *owner, QWidget *parent) : QWidget(parent), m_owner(owner) {}
    ~ControlWindow() override {
        // The pointer is cleared before the call, so nothing that reaches this half-destroyed
        // widget can call the handler again.
        if (InPlaceWindow *owner = std::exchange(m_owner, nullptr))
            owner->windowGoing();
    }

    // Cuts the window off its control: it neither reports nor draws any more.
    void detach() { m_owner = nullptr; }
    // A message of the control is being handled right now.
    bool dispatching() const { return m_dispatching > 0; }

  protected:
    bool event(QEvent *e) override {
        if (e->type() != MessageEventType)
            return QWidget::event(e);
        if (m_owner) {
            const auto *message = static_cast<MessageEvent *>(e);
            // The handler may destroy the host's widgets, this one with them.
            QPointer<ControlWindow> self(this);
            // A count rather than a flag, because a handler can run a nested event loop that
            // delivers another message: the count goes 1, 2, 1, and the window still counts as
            // dispatching until the outer handler returns.
            ++m_dispatching;
            m_owner->m_handler.windowMessage(message->message, message->wParam, message->lParam);
            // When the handler has deleted this widget, self is null and the member must not be
            // touched.
            if (self)
                --m_dispatching;
        }
        // Messages to a detached window are consumed here without reaching the control.
        return true;
    }
    void paintEvent(QPaintEvent *) override {
        if (m_owner && m_owner->m_background == Background::ButtonFace)
            QPainter(this).fillRect(rect(), palette().color(QPalette::Button));
    }

  private:
    // Null once the window is detached or its destruction has begun.
    InPlaceWindow *m_owner;
    int m_dispatching = 0;
};

InPlaceWindow::InPlaceWindow(WindowHandler &handler, Background background)
    : m_handler(handler), m_background(background) {}

InPlaceWindow::~InPlaceWindow() {
    deactivate();
}

HRESULT InPlaceWindow::activate(QWidget *parent) {
    if (!parent)
        return E_INVALIDARG;
    if (m_window)
        return S_OK;
    // Stored before windowCreated runs, so that the handler can already post messages and call
    // window().
    m_window = new ControlWindow(this, parent);
    m_handler.windowCreated(m_window);
    // The handler may have destroyed it again.
    if (m_window)
        m_window->show();
    return S_OK;
}

HRESULT InPlaceWindow::deactivate() {
    // Cleared first, so that during the teardown post() refuses messages and a repeated
    // deactivate() from the handler does nothing.
    ControlWindow *window = std::exchange(m_window, nullptr);
    if (!window)
        return S_OK;
    if (window->dispatching()) {
        // Destroyed from within its own message: the control hears of it now,
        // the widget goes once its handler has returned.
        window->detach();
        window->hide();
        m_handler.windowDestroyed();
        window->deleteLater();
    } else {
        // The destructor reports through windowGoing, so windowDestroyed is not called here as it
        // is in the other branch.
        delete window;
    }
    return S_OK;
}

HRESULT InPlaceWindow::getWindow(QWidget **window) const {
    if (!window)
        return E_POINTER;
    *window = m_window;
    return m_window ? S_OK : E_FAIL;
}

QWidget *InPlaceWindow::window() const {
    return m_window;
}

bool InPlaceWindow::post(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_window)
        return false;
    QCoreApplication::postEvent(m_window, new MessageEvent(message, wParam, lParam));
    return true;
}

// Reached from the widget's destructor, whether deactivate() or the parent deletes it. The pointer
// is cleared before the handler is told, so the handler may activate a new window without it being
// overwritten.
void InPlaceWindow::windowGoing() {
    m_window = nullptr;
    m_handler.windowDestroyed();
}

HRESULT registerControls(const kiv::com::ModuleInfo &info, std::span<const ControlEntry> controls,
                         const void *addressInModule) {
    // The class keys come first; if they fail, no control keys are written.
    HRESULT hr = kiv::com::moduleRegister(info, addressInModule);
    if (FAILED(hr))
        return hr;
    const std::string path = kiv::com::modulePath(addressInModule);
    namespace registry = kiv::com::registry;
    return registry::update([&](registry::Key &root) {
        registry::Key *hkcr = root.create(registry::ClassesRoot);
        for (const ControlEntry &c : controls) {
            registry::Key *k = hkcr->create("CLSID\\" + kiv::com::formatGuid(c.clsid));
            k->create("Control");
            k->create("Insertable");
            // The value is the module path, a comma, a blank and the resource number, such as
            // "/lib/x.so, 101".
            k->create("ToolboxBitmap32")
                ->setString("", path + ", " + std::to_string(c.toolboxBitmap));
            registry::Key *misc = k->create("MiscStatus");
            misc->setString("", c.miscStatus);
            misc->create("1")->setString("", c.miscStatus1);
            k->create("Version")->setString("", c.version);
        }
    });
}

ControlHost::~ControlHost() {
    release();
}

HRESULT ControlHost::create(std::string_view progIdOrClsid) {
    // A host can be reused: the previous control and its sink are let go before the new one is
    // made.
    release();
    return kiv::com::createInstance(progIdOrClsid, IID_IUnknown, m_control.putVoid());
}

HRESULT ControlHost::connect(REFIID events, EventHandler handler) {
    if (!m_control)
        return E_UNEXPECTED;
    // One sink per host; another can be connected only after release().
    if (m_point)
        return CONNECT_E_ADVISELIMIT;
    auto container = m_control.as<IConnectionPointContainer>();
    if (!container)
        return E_NOINTERFACE;
    kiv::com::ComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(events, point.put());
    if (FAILED(hr))
        return hr;
    auto sink = kiv::com::EventSink::create(events, std::move(handler));
    if (!sink)
        return E_OUTOFMEMORY;
    hr = point->Advise(sink.get(), &m_cookie);
    // m_point is kept only after a successful Advise, so release() never hands back a cookie it
    // was not given.
    if (SUCCEEDED(hr))
        m_point = point;
    return hr;
}

HRESULT ControlHost::activate(QWidget *parent) {
    auto control = m_control.as<IInPlaceControl>();
    return control ? control->InPlaceActivate(parent) : E_NOINTERFACE;
}

HRESULT ControlHost::deactivate() {
    auto control = m_control.as<IInPlaceControl>();
    return control ? control->InPlaceDeactivate() : E_NOINTERFACE;
}

void ControlHost::release() {
    // The sink goes first, so events the control raises while it is deactivated no longer reach
    // the handler. Deactivation in turn needs m_control, which is dropped last.
    if (m_point)
        m_point->Unadvise(std::exchange(m_cookie, 0));
    m_point = nullptr;
    if (m_control)
        deactivate();
    m_control = nullptr;
}

QWidget *ControlHost::window() const {
    auto control = m_control.as<IInPlaceControl>();
    // Starts as null and the HRESULT is not looked at: a control without a window gives null by
    // the contract of GetWindow.
    QWidget *window = nullptr;
    if (control)
        control->GetWindow(&window);
    return window;
}

} // namespace kiv::ui
