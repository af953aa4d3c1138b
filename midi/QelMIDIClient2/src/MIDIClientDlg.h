// CMIDIClientDlg: the decisions of the MIDI client's main dialog, without a
// window: settings, the project in use, the MIDI input, the translation of
// every MIDI message into the output queue, the output timer, the connection
// to the player and the log. The window (IMIDIClientView) shows the controls
// and hands their events here.
#pragma once

#include "MIDIClientView.h"
#include "MIDIMessageTranslator.h"
#include "midimonitor/kivMidiMonitor.h"
#include "settings/SettingsStore.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <memory>
#include <string>

class CMIDIClientApp;
class CMIDIClientSocket;

class CMIDIClientDlg : public QObject, public CkivMidiMonitorEvents {
  public:
    CMIDIClientDlg(CMIDIClientApp &app, IMIDIClientView &view);
    ~CMIDIClientDlg() override;

    void onInitDialog();
    // The window is going: disconnect, close the input, stop the timer and
    // write Option.xml when an option changed.
    void onDestroy();

    // Control handlers.
    void onProjectSelected();    // combo 1011 and button 1016
    void onMidiPortChanged();    // combo 1012
    void onConnectClicked();     // button 1005
    void onStartClicked();       // button 1014
    void onSendClicked();        // button 1010
    void onTimerChecked();       // check box 1017
    void onIntervalChanged();    // edit 1018
    void onLogSuppressChecked(); // check box 1015
    void onCopyClicked();        // button 1019

    // The MIDI monitor's events.
    void onMidiInOpen() override;
    void onMidiInData(long status, long data1, long data2) override;
    void onMidiInClose() override;

    void loadProject(const std::string &name);
    void addLogLine(const std::string &line);
    void clearLog();
    void setConnectionState(int state);
    std::string getServiceName() const;
    std::string getEntry() const { return m_entry; }
    void disconnect();
    void onDisconnected();
    // Asks for onDisconnected through the event loop.
    void postDisconnected();
    void appendToQueue(std::string_view fragment) { m_outputQueue += fragment; }
    void flushQueue();
    void resetParameterState() { m_translator.resetParameterState(); }

    // State the tests look at.
    int connectionState() const { return m_connectionState; }
    const std::string &outputQueue() const { return m_outputQueue; }
    const std::deque<std::string> &logLines() const { return m_logLines; }
    bool settingsChanged() const { return m_settingsChanged; }
    bool timerRunning() const { return m_timer.isActive(); }
    int timerPeriod() const { return m_timer.interval(); }
    _MOPInstrument *instrument() const { return m_translator.instrument(); }
    const CMIDIMessageTranslator &translator() const { return m_translator; }
    CMIDIClientSocket *socket() const { return m_socket.get(); }
    unsigned port() const { return m_port; }
    const std::string &address() const { return m_address; }
    int serviceIndex() const { return m_serviceIndex; }
    int midiPortIndex() const { return m_midiPortIndex; }
    int projectIndex() const { return m_projectIndex; }
    unsigned timerInterval() const { return m_timerInterval; }
    bool usingTimer() const { return m_usingTimer; }
    bool logSuppressCheck() const { return m_logSuppressCheck; }

  private:
    // Controls into members (the exchange), in the dialog's order; a port or
    // interval that is no unsigned number shows the message and ends the
    // exchange there.
    void updateData();
    // Members into controls.
    void showData();
    void loadProfile();
    void loadOptions();
    void saveOptions();
    void onTimer();

    CMIDIClientApp &m_app;
    IMIDIClientView &m_view;

    std::string m_address = "localhost";
    std::string m_entry = "_default";
    int m_serviceIndex = 1;
    unsigned m_port = 2000;
    std::string m_manualText;
    int m_midiPortIndex = -1;
    bool m_logSuppressCheck = false;
    bool m_usingTimer = false;
    unsigned m_timerInterval = 250;
    int m_projectIndex = 0;
    bool m_settingsChanged = false;
    std::unique_ptr<CMIDIClientSocket> m_socket;
    int m_connectionState = 0;
    std::string m_outputQueue;
    CMIDIMessageTranslator m_translator;
    std::unique_ptr<CSettingsStore> m_profileStore;
    std::unique_ptr<CSettingsStore> m_optionStore;
    QTimer m_timer;
    std::deque<std::string> m_logLines;
};

// Button texts (strings 104-107).
namespace midiclient {
inline constexpr const char *ConnectText = "接続";
inline constexpr const char *DisconnectText = "切断";
using kiv::midi::StartText;
using kiv::midi::StopText;
} // namespace midiclient
