/*
 * Turns control events and MIDI events into settings changes, log lines and messages to the
 * player. updateData copies the controls into members before a handler uses them, and showData
 * writes the members back. MIDI messages are translated into text that gathers in m_outputQueue;
 * flushQueue sends it as one message, on the timer or, with the timer off, on each MIDI clock. The
 * connection state gates this path: at 0, MIDI data is dropped. onInitDialog comes before the
 * other handlers, and onDestroy ends the connection and the input before it saves the options.
 */
#include "MIDIClientDlg.h"

#include "MIDIClientApp.h"
#include "MIDIClientSocket.h"

#include "kivLogging.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <QPointer>

#include <charconv>
#include <climits>
#include <optional>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using namespace midiclient;

namespace {

constexpr const char *ProfileScheme = "Settings\\MIDIClient\\Profile_scheme.xml";
constexpr const char *ProfileData = "Settings\\MIDIClient\\Profile.xml";
constexpr const char *OptionScheme = "Settings\\MIDIClient\\Option_scheme.xml";
constexpr const char *OptionData = "Settings\\MIDIClient\\Option.xml";

constexpr const char *KeyAddress = "MIDICLIENT_ADDRESS";
constexpr const char *KeyPort = "MIDICLIENT_PORT";
constexpr const char *KeyService = "MIDICLIENT_SERVICE";
constexpr const char *KeyEntry = "MIDICLIENT_ENTRY";
constexpr const char *KeyActiveProject = "MIDICLIENT_ACTIVE_PROJECT";
constexpr const char *KeyActiveMidiPort = "MIDICLIENT_ACTIVE_MIDIPORT";
constexpr const char *KeyLogControl = "MIDICLIENT_LOG_CONTROL";
constexpr const char *KeyUsingTimer = "MIDICLIENT_USING_TIMER";
constexpr const char *KeyTimerInterval = "MIDICLIENT_TIMER_INTERVAL";

constexpr const char *NotAPositiveNumber = "正の整数を入力してください。";
// The shortest period of the output timer; an interval of 0 asks for it.
constexpr int ShortestPeriod = 10;

// The order is tied to the switch in loadProject, where the index decides which schema property of
// the factory receives the file.
const char *const EffectorSchemes[] = {"effectors_scheme.xml", "streams_scheme.xml",
                                       "aliases_scheme.xml", "parameters_scheme.xml"};

// An unsigned decimal number as an edit control gives one: blanks around
// the digits allowed, nothing else.
std::optional<unsigned> parseUnsigned(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
    unsigned value = 0;
    // Parsing must consume the whole text: " 250 " gives 250, while "-1", "12a" and a number too
    // large for unsigned give nothing.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string trimmed(const std::string &text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1);
}

// With count 3, index 5 becomes 2 and -1 becomes 0. With count 0 the result is -1, meaning no
// selection, because the upper bound is applied last.
int clampIndex(int index, int count) {
    if (index < 0)
        index = 0;
    if (index >= count)
        index = count - 1;
    return index;
}

} // namespace

CMIDIClientDlg::CMIDIClientDlg(CMIDIClientApp &app, IMIDIClientView &view)
    : m_app(app), m_view(view) {
    // Qt's default coarse timer may be off by about 5 percent; the precise type aims at
    // milliseconds.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { onTimer(); });
    m_app.setDialog(this);
}

CMIDIClientDlg::~CMIDIClientDlg() {
    // The application holds a plain pointer, so it must be cleared before this object is gone;
    // later log calls then do nothing.
    m_app.setDialog(nullptr);
}

void CMIDIClientDlg::onInitDialog() {
    m_view.setProjectItems(m_app.projects());
    m_view.setMidiInputItems(m_app.midiInputs());
    // Logged before the saved log switch is applied below, so a stored suppression does not hide
    // the start-up problems.
    for (const std::string &problem : m_app.startupProblems())
        m_app.log(problem);
    loadProfile();
    loadOptions();
    m_app.setLogSuppressed(m_logSuppressCheck);
    const int inputs = int(m_app.midiInputs().size());
    // The list shows a single placeholder entry, so index 0 selects that and not an input;
    // onStartClicked checks the real list again.
    if (inputs == 0) {
        m_view.setMidiInputItems({"なし"});
        m_midiPortIndex = 0;
        m_view.setMidiPortEnabled(false);
        m_view.setStartEnabled(false);
    } else {
        m_midiPortIndex = clampIndex(m_midiPortIndex, inputs);
    }
    // Must precede the handlers called below: they begin with updateData, which would otherwise
    // overwrite the loaded settings with whatever the controls held.
    showData();
    // The stored index may point past the present list. Clamping it first also lets
    // onProjectSelected see an unchanged index when the view reports this selection, so the
    // initial load does not count as a settings change.
    m_projectIndex = clampIndex(m_projectIndex, int(m_app.projects().size()));
    m_view.setProjectSelection(m_projectIndex);
    onProjectSelected();
    // Starts the timer and locks the interval field. It also marks the settings as changed, so a
    // start with the timer on leads to a save on closing.
    if (m_usingTimer)
        onTimerChecked();
    setConnectionState(0);
    m_view.setStartText(StartText);
    // Connecting comes first because onMidiInData discards messages while the state is 0; the
    // state becomes 1 at once, before the network has answered.
    if (m_app.connectAtStart()) {
        onConnectClicked();
        onStartClicked();
    }
}

void CMIDIClientDlg::onDestroy() {
    // Both click handlers are toggles, so each is called only when its current state shows there
    // is something to end.
    if (m_connectionState == 1)
        onConnectClicked();
    if (m_view.startText() == StopText)
        onStartClicked();
    m_timer.stop();
    m_profileStore.reset();
    // saveOptions uses the store without a check, and the store is null when loadOptions could not
    // open it.
    if (m_settingsChanged && m_optionStore) {
        // An interval typed since the last exchange is the one the user sees.
        if (auto interval = parseUnsigned(m_view.controls().timerInterval))
            m_timerInterval = *interval;
        saveOptions();
    }
    m_optionStore.reset();
}

void CMIDIClientDlg::updateData() {
    const MIDIClientControls controls = m_view.controls();
    m_address = controls.address;
    m_entry = controls.entry;
    m_serviceIndex = controls.serviceIndex;
    const std::optional<unsigned> port = parseUnsigned(controls.port);
    // The exchange stops part way: address, entry and service are already new, while the port and
    // everything after it keep their old values. Callers are not told and carry on with that
    // mixture.
    if (!port) {
        m_view.showMessage(NotAPositiveNumber);
        return;
    }
    m_port = *port;
    m_manualText = controls.manualText;
    m_midiPortIndex = controls.midiPortIndex;
    m_logSuppressCheck = controls.logSuppress;
    m_usingTimer = controls.usingTimer;
    const std::optional<unsigned> interval = parseUnsigned(controls.timerInterval);
    if (!interval) {
        m_view.showMessage(NotAPositiveNumber);
        return;
    }
    m_timerInterval = *interval;
}

void CMIDIClientDlg::showData() {
    MIDIClientControls controls;
    controls.address = m_address;
    controls.entry = m_entry;
    controls.serviceIndex = m_serviceIndex;
    controls.port = std::to_string(m_port);
    controls.manualText = m_manualText;
    controls.midiPortIndex = m_midiPortIndex;
    controls.logSuppress = m_logSuppressCheck;
    controls.usingTimer = m_usingTimer;
    controls.timerInterval = std::to_string(m_timerInterval);
    m_view.setControls(controls);
}

void CMIDIClientDlg::loadProfile() {
    m_profileStore = std::make_unique<CSettingsStore>();
    bool opened = false;
    try {
        opened = m_profileStore->open(m_app.resolvePath(ProfileScheme, CMIDIClientApp::AppFolder),
                                      m_app.resolvePath(ProfileData, CMIDIClientApp::DataFolder));
    } catch (const kiv::com::ComError &) {
        opened = false;
    }
    // Without a store the members keep their initial values, and a port from the command line is
    // not taken over either.
    if (!opened) {
        m_profileStore.reset();
        m_app.log("QelMIDIClient2: the connection settings " +
                  m_app.resolvePath(ProfileData, CMIDIClientApp::DataFolder) +
                  " cannot be read; nothing is connected");
        return;
    }
    m_profileStore->getString(KeyAddress, m_address);
    // A port from the command line takes precedence over the stored one.
    if (m_app.portGiven()) {
        m_port = unsigned(m_app.port());
    } else {
        std::int32_t port = 2000;
        m_profileStore->getInt(KeyPort, port);
        m_port = unsigned(port);
    }
    std::string service;
    m_profileStore->getString(KeyService, service);
    // Any value other than "VJIN", an empty one included, selects index 1, which getServiceName
    // turns into "VJOUT".
    m_serviceIndex = service == "VJIN" ? 0 : 1;
    m_profileStore->getString(KeyEntry, m_entry);
}

void CMIDIClientDlg::loadOptions() {
    m_optionStore = std::make_unique<CSettingsStore>();
    bool opened = false;
    try {
        opened = m_optionStore->open(m_app.resolvePath(OptionScheme, CMIDIClientApp::AppFolder),
                                     m_app.resolvePath(OptionData, CMIDIClientApp::DataFolder));
    } catch (const kiv::com::ComError &) {
        opened = false;
    }
    if (!opened) {
        m_optionStore.reset();
        return;
    }
    // Seeded with the present index, which therefore stands if getInt writes nothing.
    std::int32_t value = m_projectIndex;
    m_optionStore->getInt(KeyActiveProject, value);
    m_projectIndex = value;
    value = m_midiPortIndex;
    m_optionStore->getInt(KeyActiveMidiPort, value);
    m_midiPortIndex = value;
    m_optionStore->getBool(KeyLogControl, m_logSuppressCheck);
    m_optionStore->getBool(KeyUsingTimer, m_usingTimer);
    // Seeded with 0, not the present interval, so if getInt writes nothing the timer runs at
    // ShortestPeriod.
    std::int32_t interval = 0;
    m_optionStore->getInt(KeyTimerInterval, interval);
    m_timerInterval = unsigned(interval);
}

void CMIDIClientDlg::saveOptions() {
    m_optionStore->setString(KeyActiveProject, std::to_string(m_projectIndex));
    m_optionStore->setString(KeyActiveMidiPort, std::to_string(m_midiPortIndex));
    m_optionStore->setString(KeyLogControl, m_logSuppressCheck ? "true" : "false");
    m_optionStore->setString(KeyUsingTimer, m_usingTimer ? "true" : "false");
    // The cast reverses the conversion in loadOptions: a stored -1 is held as 4294967295 and
    // written back as -1.
    m_optionStore->setString(KeyTimerInterval, std::to_string(int(m_timerInterval)));
    try {
        m_optionStore->save(m_app.resolvePath(OptionData, CMIDIClientApp::DataFolder));
    } catch (const kiv::com::ComError &) {
        // The window is going; there is nobody left to tell.
    }
}

void CMIDIClientDlg::onProjectSelected() {
    const int index = m_view.projectSelection();
    const std::string name = m_view.projectText();
    if (index < 0 || name.empty())
        return;
    // Loads even when the index is unchanged, so choosing the same project again rereads its
    // files.
    loadProject(name);
    if (index != m_projectIndex) {
        m_projectIndex = index;
        m_settingsChanged = true;
    }
}

void CMIDIClientDlg::loadProject(const std::string &name) {
    try {
        // The logger is optional: the factory gets one only if it could be created. Failures
        // passed to check below end the load instead and are logged by the outer handler.
        ComPtr<IKivLogger> logger;
        ComPtr<IKivLoggerFactory> loggers;
        if (SUCCEEDED(kiv::com::createInstance("kivLogging.KivLoggerFactory", &loggers)) && loggers)
            loggers->createLog(Bstr::fromUtf8("agent"), Bstr::fromUtf8("MIDIClient2"),
                               Bstr::fromUtf8(""), logger.put());
        ComPtr<_MOPInstrumentFactory> factory;
        check(kiv::com::createInstance(kivMIDIParser::ProgIdMOPInstrumentFactory, &factory));
        if (logger)
            check(factory->putref_logger(logger.get()));
        ITrove *database = m_app.database();
        if (!database)
            throw kiv::com::ComError(E_POINTER, "Trove2.Trove");
        for (std::size_t i = 0; i < std::size(EffectorSchemes); ++i) {
            ComPtr<IKWBSchema> schema;
            check(database->createSchema(schema.put()));
            VARIANT_BOOL loaded = VARIANT_FALSE;
            schema->loadFile(
                Bstr::fromUtf8(m_app.effectorSchemaFolder() + "/" + EffectorSchemes[i]), &loaded);
            IDispatch *asDispatch = schema.get();
            switch (i) {
            case 0:
                check(factory->putref_effectorSchema(asDispatch));
                break;
            case 1:
                check(factory->putref_streamSchema(asDispatch));
                break;
            case 2:
                check(factory->putref_aliasSchema(asDispatch));
                break;
            default:
                check(factory->putref_parameterSchema(asDispatch));
                break;
            }
        }
        ComPtr<_MOPLibrary> library;
        check(kiv::com::createInstance(kivMIDIParser::ProgIdMOPLibrary, &library));
        check(factory->putref_library(library.get()));
        ComPtr<_MOPInstrument> instrument;
        check(factory->create(instrument.put()));
        // Reached only after the instrument was created; an earlier failure leaves the translator
        // with its previous instrument. The effector files are then loaded into the new one.
        m_translator.setInstrument(instrument);

        const std::string effectors = m_app.projectsRoot() + "/" + name + "/effectors";
        for (const std::string &file :
             kiv::shell::listFolder(effectors, kiv::shell::FolderEntries::Files)) {
            if (!kiv::text::equalsIgnoreAsciiCase(kiv::shell::extension(file), ".xml"))
                continue;
            const std::string path = effectors + "/" + file;
            // Caught per file, so one unreadable effector file is logged and the others still
            // load.
            try {
                VARIANT_BOOL loaded = VARIANT_FALSE;
                check(factory->loadXML(instrument.get(), Bstr::fromUtf8(path), &loaded));
            } catch (const kiv::com::ComError &error) {
                m_app.log("Error: " + path + ": " + error.description());
            }
        }
    } catch (const kiv::com::ComError &error) {
        m_app.log("Error: " + name + ": " + error.description());
    }
}

void CMIDIClientDlg::onMidiPortChanged() {
    const int before = m_midiPortIndex;
    updateData();
    // If updateData stops at an invalid port number, the index was not taken over and nothing
    // counts as changed.
    if (m_midiPortIndex != before)
        m_settingsChanged = true;
}

void CMIDIClientDlg::onStartClicked() {
    if (m_app.midiInputs().empty())
        return;
    updateData();
    kiv::midi::clickStartButton(
        m_view, m_midiPortIndex, [this](std::string_view text) { m_app.log(text); },
        [this] { m_app.clearLog(); });
}

void CMIDIClientDlg::onTimerChecked() {
    updateData();
    if (m_usingTimer) {
        // An interval of 0 becomes 10 ms. Larger values pass unchanged up to INT_MAX, the limit of
        // the int that QTimer takes.
        const unsigned period = m_timerInterval == 0 ? unsigned(ShortestPeriod) : m_timerInterval;
        m_timer.start(int(std::min<unsigned>(period, INT_MAX)));
        // The period is read only when the timer is started, so the field is locked while it runs.
        m_view.setIntervalEnabled(false);
    } else {
        m_timer.stop();
        m_view.setIntervalEnabled(true);
    }
    m_settingsChanged = true;
}

void CMIDIClientDlg::onIntervalChanged() {
    m_settingsChanged = true;
}

void CMIDIClientDlg::onLogSuppressChecked() {
    updateData();
    m_settingsChanged = true;
    m_app.setLogSuppressed(m_logSuppressCheck);
}

void CMIDIClientDlg::onCopyClicked() {
    if (const std::optional<std::string> line = m_view.selectedLogLine())
        m_view.copyToClipboard(*line);
}

void CMIDIClientDlg::onTimer() {
    if (m_connectionState != 0)
        flushQueue();
}

void CMIDIClientDlg::onMidiInOpen() {
    m_app.log("MIDIIN OPEN");
    resetParameterState();
}

void CMIDIClientDlg::onMidiInClose() {
    m_app.log("MIDIIN CLOSE");
}

void CMIDIClientDlg::onMidiInData(long status, long data1, long data2) {
    // 0xFE is active sensing, which a device repeats a few times a second merely to show it is
    // alive.
    if (status == 0xFE || m_connectionState == 0)
        return;
    // 0xF8 is the MIDI clock, sent 24 times per quarter note, so without the timer the output
    // follows the tempo. With the timer on, the clock goes to the translator like other messages.
    if (status == 0xF8 && !m_usingTimer) {
        flushQueue();
        return;
    }
    // A translation failure is logged here and does not reach the MIDI monitor, so later messages
    // are still handled.
    try {
        m_translator.translate(int(status), int(data1), int(data2), m_outputQueue);
    } catch (const kiv::com::ComError &error) {
        m_app.log("Error: MIDI " + std::to_string(status) + " " + std::to_string(data1) + " " +
                  std::to_string(data2) + ": " + error.description());
    }
}

void CMIDIClientDlg::flushQueue() {
    if (m_outputQueue.empty())
        return;
    // State 1 also covers a connection still being made. Text gathered until the socket is ready
    // is dropped, not kept, so the player does not get a burst of outdated commands.
    if (m_socket && m_socket->isReady())
        m_socket->sendMop(m_outputQueue);
    m_outputQueue.clear();
}

void CMIDIClientDlg::addLogLine(const std::string &line) {
    m_logLines.push_back(line);
    // Keeps the latest 11 lines; the twelfth pushes out the oldest.
    if (m_logLines.size() > 11)
        m_logLines.pop_front();
    m_view.showLog(m_logLines);
}

void CMIDIClientDlg::clearLog() {
    m_logLines.clear();
    m_view.showLog(m_logLines);
}

void CMIDIClientDlg::setConnectionState(int state) {
    // 0 means no connection; 1 is set as soon as an attempt begins, so the button offers to
    // disconnect while it is still pending.
    m_connectionState = state;
    m_view.setConnectText(state == 0 ? ConnectText : DisconnectText);
}

std::string CMIDIClientDlg::getServiceName() const {
    return m_serviceIndex == 0 ? "VJIN" : "VJOUT";
}

void CMIDIClientDlg::onConnectClicked() {
    if (m_connectionState == 1) {
        disconnect();
        return;
    }
    if (m_connectionState != 0)
        return;
    updateData();
    // Only the members are trimmed; the controls keep the text as typed.
    m_address = trimmed(m_address);
    m_entry = trimmed(m_entry);
    if (m_address.empty()) {
        m_app.log("Error: サーバのアドレスが指定されていません。");
        return;
    }
    if (m_entry.empty()) {
        m_app.log("Error: コネクション名が指定されていません。");
        return;
    }
    m_app.log("サーバ: " + m_address + " ポート: " + std::to_string(m_port) + " へ接続開始。");
    // The socket and state 1 must be in place before connectTo, which can fail immediately: port
    // 70000 reports an error inside the call, and postDisconnected then has to find this socket in
    // m_socket. The queue is emptied so that nothing from an earlier connection is sent.
    m_socket = std::make_unique<CMIDIClientSocket>(m_app, *this);
    setConnectionState(1);
    m_outputQueue.clear();
    m_socket->connectTo(m_address, m_port);
}

void CMIDIClientDlg::disconnect() {
    m_app.log("サーバへの接続終了");
    if (m_connectionState != 0)
        setConnectionState(0);
    // Destroying the socket flushes what it still holds and closes the connection, so this must
    // not run inside one of the socket's own signal handlers; those go through postDisconnected.
    m_socket.reset();
}

void CMIDIClientDlg::onDisconnected() {
    disconnect();
}

void CMIDIClientDlg::postDisconnected() {
    // Meant for the connection that asked: a later one is not ended by it.
    QPointer<QObject> asking = m_socket.get();
    // Queued because onDisconnected deletes the socket whose handler is asking. The QPointer turns
    // null if that socket goes first, so a new socket at the same address is not mistaken for it.
    QMetaObject::invokeMethod(
        this,
        [this, asking] {
            if (asking && asking == m_socket.get())
                onDisconnected();
        },
        Qt::QueuedConnection);
}

void CMIDIClientDlg::onSendClicked() {
    if (!m_socket)
        return;
    // The typed text bypasses m_outputQueue and goes out at once as its own message.
    updateData();
    if (!m_manualText.empty())
        m_socket->sendMop(m_manualText);
}
