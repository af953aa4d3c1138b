/*
 * Shows the capture dialog and passes the view calls on to Qt widgets and to the MIDI monitor
 * control, while m_dialog decides what they show. A click on the start button goes to m_dialog,
 * which acts back through the view methods here; the monitor's events reach m_dialog directly. The
 * widgets must exist before onInitDialog runs, and closing goes through destroyDialog, which ends
 * m_dialog before the control is released.
 */
#include "FxgrabWindow.h"

#include "kivui/fonts.h"
#include "kivui/icons.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

// m_dialog gets a view whose widgets do not exist yet, so nothing may be read or shown through it
// until buildControls has run. The font is set before the units are taken, since they are measured
// in it.
CFxgrabWindow::CFxgrabWindow(CFxgrabApp &app, QWidget *parent)
    : QDialog(parent), m_dialog(app, *this) {
    setWindowTitle("Fxgrab");
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::Fxgrab));
    setFont(kiv::ui::dialogFont());
    // The template's rectangles are in dialog units of the dialog's font.
    const kiv::ui::DialogUnits units(font());
    setFixedSize(units.size(320, 200));
    buildControls(units);
    m_monitor.Create(this, units.rect(192, 7, 60, 25), 1000, &m_dialog);
    m_dialog.onInitDialog();
}

// Covers a window that was never closed. The widgets are still alive here, because Qt deletes the
// children later, in the base class.
CFxgrabWindow::~CFxgrabWindow() {
    destroyDialog();
}

void CFxgrabWindow::buildControls(const kiv::ui::DialogUnits &units) {
    auto dlu = [&units](int x, int y, int width, int height) {
        return units.rect(x, y, width, height);
    };
    auto place = [](QWidget *w, const char *id, QRect where) {
        if (id)
            w->setObjectName(id);
        kiv::ui::placeControl(w, where);
        return w;
    };
    auto *ok = new QPushButton("OK", this);
    place(ok, "1", dlu(260, 7, 50, 14));
    ok->setDefault(true);
    auto *cancel = new QPushButton("ｷｬﾝｾﾙ", this);
    place(cancel, "2", dlu(260, 23, 50, 14));
    // Against its combo box: a text wider in this face grows to the left.
    auto *portLabel = new QLabel("MIDIポート", this);
    portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(portLabel, nullptr, dlu(7, 11, 32, 8));
    m_midiPort = new QComboBox(this);
    place(m_midiPort, "1012", dlu(39, 7, 103, 12));
    m_start = new QPushButton(this);
    // Otherwise the focused start button would take the Enter key from OK.
    m_start->setAutoDefault(false);
    place(m_start, "1014", dlu(146, 7, 40, 15));
    m_log = new QListWidget(this);
    place(m_log, "1008", dlu(7, 98, 306, 95));
    // Made before the labels and fields that lie in it: they are its siblings, and Qt stacks later
    // ones on top.
    place(new QGroupBox("キャプチャされたエフェクタ情報", this), nullptr, dlu(7, 41, 306, 50));
    place(new QLabel("エフェクター種類 (Type)", this), nullptr, dlu(14, 55, 71, 8));
    place(new QLabel("エントリー名 (entryName)", this), nullptr, dlu(14, 74, 75, 8));
    place(new QLabel("ストリームエントリー名", this), nullptr, dlu(154, 55, 66, 8));
    auto *previous = new QLabel("直前の値", this);
    previous->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    place(previous, nullptr, dlu(154, 74, 66, 8));
    const struct {
        Field field;
        const char *id;
        QRect where;
    } fields[] = {{TypeField, "1001", dlu(94, 54, 55, 12)},
                  {EntryField, "1002", dlu(94, 72, 55, 12)},
                  {ValueField, "1003", dlu(226, 54, 55, 12)},
                  {PreviousField, "1004", dlu(226, 72, 55, 12)}};
    // fieldText and setFieldText look the edits up with at(), which throws for a field that is not
    // entered here.
    for (const auto &f : fields) {
        auto *edit = new QLineEdit(this);
        place(edit, f.id, f.where);
        m_fields[f.field] = edit;
    }
    // accept and reject both end in done(), so either button runs the closing steps.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_start, &QPushButton::clicked, this, [this] { m_dialog.onStartClicked(); });
}

std::string CFxgrabWindow::fieldText(Field field) const {
    return m_fields.at(field)->text().toStdString();
}

void CFxgrabWindow::setFieldText(Field field, const std::string &text) {
    m_fields.at(field)->setText(QString::fromStdString(text));
}

void CFxgrabWindow::showLog(const std::deque<std::string> &lines) {
    m_log->clear();
    for (const std::string &line : lines)
        m_log->addItem(QString::fromStdString(line));
    // The last row is selected so that the list follows the newest line.
    if (m_log->count() > 0)
        m_log->setCurrentRow(m_log->count() - 1);
}

void CFxgrabWindow::setMidiInputItems(const std::vector<std::string> &names) {
    m_midiPort->clear();
    for (const std::string &name : names)
        m_midiPort->addItem(QString::fromStdString(name));
}

void CFxgrabWindow::setMidiPortSelection(int index) {
    m_midiPort->setCurrentIndex(index);
}

// The answer is -1 when the combo box holds no ports.
int CFxgrabWindow::midiPortSelection() const {
    return m_midiPort->currentIndex();
}

void CFxgrabWindow::setMidiPortEnabled(bool enabled) {
    m_midiPort->setEnabled(enabled);
}

void CFxgrabWindow::setStartText(const std::string &text) {
    m_start->setText(QString::fromStdString(text));
}

std::string CFxgrabWindow::startText() const {
    return m_start->text().toStdString();
}

bool CFxgrabWindow::openMidiIn(int device) {
    return m_monitor.openMidiIn(device);
}

bool CFxgrabWindow::startMidiIn() {
    return m_monitor.startMidiIn();
}

bool CFxgrabWindow::closeMidiIn() {
    return m_monitor.closeMidiIn();
}

void CFxgrabWindow::done(int result) {
    destroyDialog();
    QDialog::done(result);
}

// QDialog::closeEvent rejects a visible dialog, which comes back through done(), so destroyDialog
// is reached twice on this path.
void CFxgrabWindow::closeEvent(QCloseEvent *event) {
    destroyDialog();
    QDialog::closeEvent(event);
}

void CFxgrabWindow::destroyDialog() {
    // The flag is set before the steps run, so a nested call returns at once as well.
    if (std::exchange(m_destroyed, true))
        return;
    m_dialog.onDestroy();
    m_monitor.destroy();
}
