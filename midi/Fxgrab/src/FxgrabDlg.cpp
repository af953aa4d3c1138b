/*
 * Turns incoming MIDI data into an effector key and writes it to the view's capture fields, while
 * the start button opens and closes the chosen input. Log text takes a detour: it goes to the app,
 * which cuts it and hands it back to addLogLine here. For this the constructor registers the
 * dialog with the app and the destructor removes it, so the app must outlive the dialog.
 */
#include "FxgrabDlg.h"

#include "FxgrabApp.h"

using namespace fxgrab;

namespace {

constexpr std::size_t LogLines = 15;

} // namespace

CFxgrabDlg::CFxgrabDlg(CFxgrabApp &app, IFxgrabView &view) : m_app(app), m_view(view) {
    m_app.setDialog(this);
}

CFxgrabDlg::~CFxgrabDlg() {
    m_app.setDialog(nullptr);
}

void CFxgrabDlg::onInitDialog() {
    m_view.setMidiInputItems(m_app.midiInputs());
    m_midiPortIndex = 0;
    m_view.setMidiPortSelection(m_midiPortIndex);
    m_view.setStartText(StartText);
}

void CFxgrabDlg::onStartClicked() {
    if (m_app.midiInputs().empty())
        return;
    m_midiPortIndex = m_view.midiPortSelection();
    kiv::midi::clickStartButton(
        m_view, m_midiPortIndex, [this](std::string_view text) { m_app.log(text); },
        [this] {
            m_app.clearLog();
            for (IFxgrabView::Field field : {IFxgrabView::TypeField, IFxgrabView::EntryField,
                                             IFxgrabView::ValueField, IFxgrabView::PreviousField})
                m_view.setFieldText(field, "");
        });
}

void CFxgrabDlg::onDestroy() {
    // The button reads StopText while an input is listening, so a second click closes it.
    if (m_view.startText() == StopText)
        onStartClicked();
}

void CFxgrabDlg::onMidiInOpen() {
    m_app.log("MIDIIN OPEN");
    // Each session starts with fresh derivation state, so nothing from the last one affects its
    // first keys.
    m_keys.reset();
}

void CFxgrabDlg::onMidiInData(long status, long data1, long data2) {
    if (status == 0xFE)
        return;
    const kiv::midi::EffectorKey key = m_keys.derive(int(status), int(data1), int(data2));
    if (key.kind == kiv::midi::EffectorKind::None)
        return;
    showCapture(kiv::midi::effectorKindName(key.kind), key.entryName, key.value);
}

void CFxgrabDlg::onMidiInClose() {
    m_app.log("MIDIIN CLOSE");
}

void CFxgrabDlg::showCapture(const std::string &type, const std::string &entryName, int value) {
    const bool sameEffector = m_view.fieldText(IFxgrabView::TypeField) == type &&
                              m_view.fieldText(IFxgrabView::EntryField) == entryName;
    // Must be read before the value field is overwritten below: when a control goes from 10 to 64,
    // the previous field shows 10.
    const std::string previous = sameEffector ? m_view.fieldText(IFxgrabView::ValueField) : "";
    m_view.setFieldText(IFxgrabView::PreviousField, previous);
    m_view.setFieldText(IFxgrabView::TypeField, type);
    m_view.setFieldText(IFxgrabView::EntryField, entryName);
    m_view.setFieldText(IFxgrabView::ValueField, std::to_string(value));
}

void CFxgrabDlg::addLogLine(const std::string &line) {
    m_logLines.push_back(line);
    // Lines arrive one at a time, so dropping a single one keeps the log at 15.
    if (m_logLines.size() > LogLines)
        m_logLines.pop_front();
    m_view.showLog(m_logLines);
}

void CFxgrabDlg::clearLog() {
    m_logLines.clear();
    m_view.showLog(m_logLines);
}
