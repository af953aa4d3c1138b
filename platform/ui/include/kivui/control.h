// Window controls: the least in-place activation that a host and a control
// need. The host creates the control by ProgID or CLSID, connects its event
// sink through the connection point and activates it in a parent widget; the
// control then makes its own child window (the moment of WM_CREATE) and loses
// it when the host deactivates it or the parent goes (WM_DESTROY). Messages
// for the window are queued on the thread that owns it, as PostMessage did.
//
// Control side:  InPlaceWindow (one member per control), WindowHandler, and
//                registerControls behind KIV_CONTROL_MODULE's entry points.
// Host side:     ControlHost.
#pragma once

#include "kivcom/com.h"

#include <cstdint>
#include <span>
#include <string_view>

class QWidget;

// What a window control answers besides its own interfaces: activation in a
// parent widget, where it makes its child window, and deactivation, which
// destroys that window. Called on the thread that owns the parent.
struct IInPlaceControl : IUnknown {
    static constexpr IID iid = kiv::com::guid("{E180E84C-DB64-4759-9472-C9A7ED87833C}");
    using Base = IUnknown;
    // Makes the control's window as a child of `parent` and shows it with its
    // parent. S_OK, with nothing changed, while the control has a window;
    // E_INVALIDARG for a null parent.
    virtual HRESULT InPlaceActivate(QWidget *parent) = 0;
    // Destroys the control's window; S_OK also when it has none.
    virtual HRESULT InPlaceDeactivate() = 0;
    // The control's window; E_FAIL and null while it has none.
    virtual HRESULT GetWindow(QWidget **window) = 0;
};

namespace kiv::ui {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;

// The window procedure of a control, called on the thread that owns its window.
class WindowHandler {
  public:
    // The window exists (WM_CREATE).
    virtual void windowCreated(QWidget *window) {}
    // The window is going (WM_DESTROY); messages can no longer be posted to it.
    virtual void windowDestroyed() {}
    // A message posted to the window, in the order of posting.
    virtual void windowMessage(UINT message, WPARAM wParam, LPARAM lParam) {}

  protected:
    ~WindowHandler() = default;
};

class ControlWindow;

// What a control's window draws: nothing (the parent shows through), or its
// rectangle filled with the style's button-face colour.
enum class Background { None, ButtonFace };

// The child window of one control. Declare it as the control's last member,
// so that it goes first; a control should still call deactivate() at the
// start of its destructor, while the rest of the object is whole.
class InPlaceWindow {
  public:
    explicit InPlaceWindow(WindowHandler &handler, Background background = Background::None);
    ~InPlaceWindow();
    InPlaceWindow(const InPlaceWindow &) = delete;
    InPlaceWindow &operator=(const InPlaceWindow &) = delete;

    HRESULT activate(QWidget *parent);
    HRESULT deactivate();
    HRESULT getWindow(QWidget **window) const;

    // The window while it exists and is not being destroyed (IsWindow).
    QWidget *window() const;
    // Queues a message for the window; false, and nothing queued, without one.
    // The message is dropped when the window goes before it is handled.
    bool post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  private:
    friend class ControlWindow;
    void windowGoing();

    WindowHandler &m_handler;
    Background m_background;
    ControlWindow *m_window = nullptr;
};

// Registration of a window control: what DllRegisterServer writes for a
// class besides the keys of every class ("Control", "Insertable",
// "ToolboxBitmap32", "MiscStatus" and "Version" under the class key).
struct ControlEntry {
    CLSID clsid;
    int toolboxBitmap;       // resource number in the module: 101
    const char *miscStatus;  // default value of "MiscStatus": "0"
    const char *miscStatus1; // value of "MiscStatus\1" (the content aspect): "131473"
    const char *version;     // "1.0"
};

// Registers the module's classes as kiv::com::moduleRegister does and marks
// `controls` as controls.
// Unregistering needs nothing more than kiv::com::moduleUnregister: the
// control's keys go with its class key.
HRESULT registerControls(const kiv::com::ModuleInfo &info, std::span<const ControlEntry> controls,
                         const void *addressInModule);

// The host side of one control: creates it, connects an event sink, and
// activates it in a parent widget. Destroying the host deactivates the
// control, disconnects the sink and releases it.
class ControlHost {
  public:
    using EventHandler = kiv::com::EventSink::Handler;

    ControlHost() = default;
    ~ControlHost();
    ControlHost(const ControlHost &) = delete;
    ControlHost &operator=(const ControlHost &) = delete;

    // Creates the control by ProgID or "{CLSID}" text.
    HRESULT create(std::string_view progIdOrClsid);
    // Connects `handler` to the control's outgoing interface `events`.
    HRESULT connect(REFIID events, EventHandler handler);
    HRESULT activate(QWidget *parent);
    HRESULT deactivate();
    // Disconnects the sink, deactivates and releases the control.
    void release();

    IUnknown *control() const { return m_control.get(); }
    template <class I> kiv::com::ComPtr<I> as() const { return m_control.as<I>(); }
    // The control's window, null while it has none.
    QWidget *window() const;

  private:
    kiv::com::ComPtr<IUnknown> m_control;
    kiv::com::ComPtr<IConnectionPoint> m_point;
    DWORD m_cookie = 0;
};

} // namespace kiv::ui

// Defines the four exported entry points of a module of window controls from
// a function returning its kiv::com::ModuleInfo and one returning its
// std::span<const kiv::ui::ControlEntry>.
#define KIV_CONTROL_MODULE(moduleInfoFunction, controlsFunction)                                   \
    extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(                   \
        REFCLSID rclsid, REFIID riid, void **ppv) {                                                \
        return kiv::com::moduleGetClassObject(moduleInfoFunction(), rclsid, riid, ppv,             \
                                              &kiv::com::moduleLockCount());                       \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                  \
        return kiv::com::moduleObjectCount() == 0 && kiv::com::moduleLockCount() == 0 ? S_OK       \
                                                                                      : S_FALSE;   \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                \
        return kiv::ui::registerControls(moduleInfoFunction(), controlsFunction(),                 \
                                         reinterpret_cast<const void *>(&DllRegisterServer));      \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {              \
        return kiv::com::moduleUnregister(moduleInfoFunction(),                                    \
                                          reinterpret_cast<const void *>(&DllUnregisterServer));   \
    }
