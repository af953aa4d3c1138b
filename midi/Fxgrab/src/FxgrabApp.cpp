/*
 * Passes log text on to the attached dialog, drops it when there is none, and keeps the MIDI input
 * names.
 */
#include "FxgrabApp.h"

#include "FxgrabDlg.h"
#include "midimonitor/LogLine.h"
#include "midimonitor/kivMidiMonitor.h"

void CFxgrabApp::initInstance() {
    m_midiInputs = midiInputNames();
}

void CFxgrabApp::log(std::string_view text) {
    if (m_dialog)
        m_dialog->addLogLine(kiv::midi::cutToCp932Bytes(text));
}

void CFxgrabApp::clearLog() {
    if (m_dialog)
        m_dialog->clearLog();
}
