/*
 * Creates the monitor control, forwards its events to the host and turns the host's calls into
 * dispatch calls. Create connects the events first and activates the control after that. The open,
 * start and close calls then go through call(), which answers false while there is no control, and
 * destroy() releases the control through m_host.
 */
#include "midimonitor/kivMidiMonitor.h"

#include "kivMMCtrl.h"
#include "kivmidi/midiin.h"

#include "kivcom/com.h"

using kiv::com::Variant;

CkivMidiMonitor::~CkivMidiMonitor() {
    destroy();
}

bool CkivMidiMonitor::Create(QWidget *parent, const QRect &geometry, int controlId,
                             CkivMidiMonitorEvents *events) {
    // A second Create replaces the control made by the first.
    destroy();
    if (FAILED(m_host.create(kiv::com::formatGuid(CLSID_kivMidiMonitor))))
        return false;
    // The handler keeps the plain events pointer, so the receiver has to outlive the connection.
    const HRESULT connected = m_host.connect(
        DIID__IkivMidiMonitorEvents, [events](DISPID id, const std::vector<Variant> &arguments) {
            switch (id) {
            case DISPID_kivMidiMonitor_MidiInOpen:
                events->onMidiInOpen();
                break;
            case DISPID_kivMidiMonitor_MidiInData:
                // Data with another number of arguments is dropped, since the three are read by
                // index.
                if (arguments.size() == 3)
                    events->onMidiInData(arguments[0].toLong(), arguments[1].toLong(),
                                         arguments[2].toLong());
                break;
            case DISPID_kivMidiMonitor_MidiInClose:
                events->onMidiInClose();
                break;
            default:
                break;
            }
            return S_OK;
        });
    // A control without a window counts as failed, and a half-made one is released again.
    if (FAILED(connected) || FAILED(m_host.activate(parent)) || !m_host.window()) {
        destroy();
        return false;
    }
    m_host.window()->setGeometry(geometry);
    m_host.window()->setObjectName(QString::number(controlId));
    return true;
}

void CkivMidiMonitor::destroy() {
    m_host.release();
}

bool CkivMidiMonitor::openMidiIn(long deviceId) {
    return call(DISPID_kivMidiMonitor_openMidiIn, {deviceId});
}

bool CkivMidiMonitor::startMidiIn() {
    return call(DISPID_kivMidiMonitor_startMidiIn, {});
}

bool CkivMidiMonitor::closeMidiIn() {
    return call(DISPID_kivMidiMonitor_closeMidiIn, {});
}

bool CkivMidiMonitor::call(long dispid, const std::vector<long> &arguments) {
    const kiv::com::ComPtr<IDispatch> control = m_host.as<IDispatch>();
    if (!control)
        return false;
    // DISPPARAMS holds the last argument first.
    std::vector<Variant> reversed;
    for (auto it = arguments.rbegin(); it != arguments.rend(); ++it)
        reversed.push_back(Variant::fromLong(LONG(*it)));
    DISPPARAMS params{reversed.data(), nullptr, UINT(reversed.size()), 0};
    Variant result;
    if (FAILED(control->Invoke(DISPID(dispid), IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                               &params, &result, nullptr, nullptr)))
        return false;
    // False can also be the control's own answer to a call that went through.
    return result.toBool();
}

std::vector<std::string> midiInputNames() {
    return kiv::midi::midiInBackend().devices();
}
