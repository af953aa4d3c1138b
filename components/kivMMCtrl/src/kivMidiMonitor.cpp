#include "kivMidiMonitor.h"

#include "kivcom/dispatch.h"
#include "kivtext/text.h"

#include <string>

using kiv::com::Variant;
using namespace kiv::midi;

namespace {

// The ProgID the class is registered under, as the error source.
std::u16string registeredProgId() {
    LPOLESTR progId = nullptr;
    if (FAILED(ProgIDFromCLSID(CLSID_kivMidiMonitor, &progId)) || !progId)
        return kiv::text::utf8ToUtf16(kivMMCtrl::ProgIdMidiMonitorVersion1);
    std::u16string text(progId);
    CoTaskMemFree(progId);
    return text;
}

} // namespace

const kiv::com::DispatchTable &CkivMidiMonitor::dispatchTable() {
    namespace disp = kiv::com::disp;
    static const kiv::com::DispatchTable table{
        disp::call(u"openMidiIn", DISPID_kivMidiMonitor_openMidiIn, disp::Method,
                   &IkivMidiMonitor::openMidiIn),
        disp::call(u"startMidiIn", DISPID_kivMidiMonitor_startMidiIn, disp::Method,
                   &IkivMidiMonitor::startMidiIn),
        disp::call(u"closeMidiIn", DISPID_kivMidiMonitor_closeMidiIn, disp::Method,
                   &IkivMidiMonitor::closeMidiIn),
    };
    return table;
}

CkivMidiMonitor::~CkivMidiMonitor() {
    // The input is closed with the window, but nobody is told any more: the
    // object is past its last reference.
    m_finalRelease = true;
    m_window.deactivate();
    m_input.reset();
}

HRESULT CkivMidiMonitor::openMidiIn(LONG DeviceID, VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    *bResult = VARIANT_FALSE;
    if (!m_window.window())
        return kiv::com::reportError(u"ウィンドウハンドルが無効です。", registeredProgId());
    if (m_input)
        return S_OK;
    std::unique_ptr<MidiIn> input;
    // A negative number is a device number far beyond the last one.
    if (midiInBackend().open(
            UINT(DeviceID), [this](UINT message, DWORD param) { deliver(message, param); },
            &input) == MMSYSERR_NOERROR) {
        m_input = std::move(input);
        *bResult = VARIANT_TRUE;
    }
    return S_OK;
}

HRESULT CkivMidiMonitor::startMidiIn(VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    *bResult = kiv::com::toVariantBool(m_input && m_input->start() == MMSYSERR_NOERROR);
    return S_OK;
}

HRESULT CkivMidiMonitor::closeMidiIn(VARIANT_BOOL *bResult) {
    if (!bResult)
        return E_POINTER;
    *bResult = kiv::com::toVariantBool(closeInput());
    return S_OK;
}

bool CkivMidiMonitor::closeInput() {
    if (!m_input || m_input->reset() != MMSYSERR_NOERROR || m_input->stop() != MMSYSERR_NOERROR ||
        m_input->close() != MMSYSERR_NOERROR)
        return false;
    m_input.reset();
    return true;
}

void CkivMidiMonitor::windowDestroyed() {
    m_windowGoing = true;
    closeInput();
    m_windowGoing = false;
}

void CkivMidiMonitor::deliver(UINT message, DWORD param) {
    if (m_window.post(message, 0, kiv::ui::LPARAM(param)))
        return;
    // Closed because the window is going: its close message can no longer be
    // queued there, so the host hears of it at once.
    if (message == MM_MIM_CLOSE && m_windowGoing && !m_finalRelease)
        windowMessage(message, 0, 0);
}

void CkivMidiMonitor::windowMessage(UINT message, kiv::ui::WPARAM, kiv::ui::LPARAM lParam) {
    switch (message) {
    case MM_MIM_OPEN:
        fire(DISPID_kivMidiMonitor_MidiInOpen, {});
        break;
    case MM_MIM_CLOSE:
        fire(DISPID_kivMidiMonitor_MidiInClose, {});
        break;
    case MM_MIM_DATA: {
        const DWORD packed = DWORD(lParam);
        fire(DISPID_kivMidiMonitor_MidiInData,
             {Variant::fromLong(LONG(packed & 0xFF)), Variant::fromLong(LONG(packed >> 8 & 0xFF)),
              Variant::fromLong(LONG(packed >> 16 & 0xFF))});
        break;
    }
    default:
        break;
    }
}

void CkivMidiMonitor::fire(DISPID id, std::initializer_list<Variant> args) {
    // A sink may release the host's last reference while it is being called.
    kiv::com::ComPtr<IUnknown> self(identity());
    m_points.point(DIID__IkivMidiMonitorEvents)->fire(id, args);
}
