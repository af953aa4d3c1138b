/*
 * Gathers what the dialog works from: parsed options, the data folder, the record database, the
 * project list and the input names. initInstance has to run before the getters mean anything,
 * because resolvePath builds on the data-folder object stored there. Log text travels the other
 * way, through the application to the dialog registered with setDialog, and is dropped while none
 * is registered.
 */
#include "MIDIClientApp.h"

#include "MIDIClientCommandLineInfo.h"
#include "MIDIClientDlg.h"
#include "midimonitor/LogLine.h"
#include "midimonitor/kivMidiMonitor.h"

#include "filesync/DataFolderPreparation.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;

CMIDIClientApp::CMIDIClientApp() = default;

CMIDIClientApp::~CMIDIClientApp() {
    // Harmless after an explicit exitInstance, since clearing an empty pointer does nothing.
    exitInstance();
}

void CMIDIClientApp::initInstance(const std::vector<std::string> &arguments,
                                  ComPtr<IDataFolderObject> dataFolder) {
    CMIDIClientCommandLineInfo commandLine;
    commandLine.parse(arguments);
    m_connectAtStart = commandLine.connectAtStart;
    m_portGiven = commandLine.portGiven;
    m_port = commandLine.port;

    ComPtr<IDataFolderObject> folder = std::move(dataFolder);
    // A folder passed in skips the creation. Only one that initialises with VARIANT_TRUE is kept;
    // otherwise m_dataFolder stays null and the paths below are built on an empty base.
    if (folder ||
        (SUCCEEDED(kiv::com::createInstance("kivFile.DataFolderObject", &folder)) && folder)) {
        VARIANT_BOOL initialised = VARIANT_FALSE;
        if (SUCCEEDED(folder->initialize(0, Bstr::fromUtf8("KIV"), Bstr::fromUtf8("Lumora"),
                                         &initialised)) &&
            initialised == VARIANT_TRUE)
            m_dataFolder = std::move(folder);
    }
    // Started before the player ever ran, the client would find no settings
    // and connect nowhere without a word.
    m_startupProblems = prepareDataFolderFor("QelMIDIClient2", m_dataFolder.get());
    ComPtr<ITrove> database;
    if (SUCCEEDED(kiv::com::createInstance("Trove2.Trove", &database)))
        m_database = std::move(database);

    m_effectorSchemaFolder = resolvePath("Settings\\Effector", AppFolder);
    m_projectsRoot = resolvePath("MidiClientData", DataFolder);
    m_projects = kiv::shell::listFolder(m_projectsRoot, kiv::shell::FolderEntries::Folders);
    m_midiInputs = midiInputNames();
}

void CMIDIClientApp::exitInstance() {
    m_database = nullptr;
    m_dataFolder = nullptr;
}

void CMIDIClientApp::log(std::string_view text) {
    if (m_logSuppressed || !m_dialog)
        return;
    m_dialog->addLogLine(kiv::midi::cutToCp932Bytes(text));
}

void CMIDIClientApp::clearLog() {
    if (m_dialog)
        m_dialog->clearLog();
}

std::string CMIDIClientApp::resolvePath(std::string_view relative, int kind) const {
    if (relative.starts_with("http://"))
        return std::string(relative);
    std::string base;
    if (m_dataFolder) {
        Bstr path;
        // Only DataFolder (2) picks the data folder; kinds 0 and 1, like other values, give the
        // application folder.
        if (SUCCEEDED(m_dataFolder->getPath(kind == DataFolder ? ptData : ptApp, path.put())))
            base = path.utf8();
    }
    return kiv::shell::normalize(base + "/" + kiv::shell::toSlashes(relative));
}
