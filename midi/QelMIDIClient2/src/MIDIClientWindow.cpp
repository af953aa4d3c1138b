/*
 * Puts the dialog's logic on real widgets. User actions come in as Qt signals and go on to
 * m_dialog, which answers by calling this object back through the view interface to read or change
 * the controls. The widget pointers are used unchecked, so buildControls() has to run before the
 * first such call. The m_filling flag marks changes made by the program itself. Closing goes
 * through destroyDialog(), reached from both closeEvent() and the destructor.
 */
#include "MIDIClientWindow.h"

#include "kivui/fonts.h"
#include "kivui/icons.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>

namespace {

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

} // namespace

// m_dialog is handed this object while no widget exists yet, so its real start is onInitDialog(),
// called after the controls and the monitor have been created.
CMIDIClientWindow::CMIDIClientWindow(CMIDIClientApp &app, QWidget *parent)
    : QDialog(parent), m_dialog(app, *this) {
    setWindowTitle("QelMIDIClient2");
    setWindowIcon(kiv::ui::programIcon(kiv::ui::ProgramIcon::MidiClient));
    // The font comes before the units, which are computed from font(): a later change would leave
    // every rectangle at the old scale.
    setFont(kiv::ui::dialogFont());
    // The template's rectangles are in dialog units of the dialog's font.
    const kiv::ui::DialogUnits units(font());
    setFixedSize(units.size(319, 219));
    buildControls(units);
    m_monitor.Create(this, units.rect(288, 130, 21, 19), 1013, &m_dialog);
    // Keeps the interval edit's textChanged from reaching m_dialog as if the user had typed while
    // the start values go in.
    m_filling = true;
    m_dialog.onInitDialog();
    m_filling = false;
}

// Runs in the body, while m_dialog, m_monitor and the child widgets are all still alive and the
// view's overrides still answer.
CMIDIClientWindow::~CMIDIClientWindow() {
    destroyDialog();
}

// The widgets are children of the window, which deletes them. Their order of creation is also the
// tab order, so moving a line moves its control in the Tab sequence.
void CMIDIClientWindow::buildControls(const kiv::ui::DialogUnits &units) {
    auto dlu = [&units](int x, int y, int width, int height) {
        return units.rect(x, y, width, height);
    };
    auto label = [this](const char *text, QRect where, bool right = false) {
        auto *l = new QLabel(QString::fromUtf8(text), this);
        if (right)
            l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        kiv::ui::placeControl(l, where);
        return l;
    };
    auto named = [](QWidget *w, const char *id, QRect where) {
        w->setObjectName(id);
        kiv::ui::placeControl(w, where);
    };
    label("プロジェクト", dlu(11, 9, 43, 8), true);
    m_projects = new QComboBox(this);
    named(m_projects, "1011", dlu(57, 7, 210, 12));
    auto *reload = new QPushButton("再ロード(&R)", this);
    named(reload, "1016", dlu(276, 6, 40, 15));
    label("アドレス", dlu(30, 42, 24, 8));
    m_address = new QLineEdit(this);
    named(m_address, "1001", dlu(55, 38, 103, 12));
    label("ポート", dlu(35, 57, 19, 8));
    m_port = new QLineEdit(this);
    named(m_port, "1002", dlu(55, 53, 103, 12));
    label("接続先サービス名", dlu(0, 72, 54, 8));
    m_service = new QComboBox(this);
    m_service->addItems({"送出(VJIN)", "制御(VJOUT)"});
    named(m_service, "1003", dlu(55, 68, 103, 12));
    label("接続名", dlu(32, 87, 22, 8));
    m_entry = new QComboBox(this);
    m_entry->setEditable(true);
    m_entry->addItems({"_default", "_startup"});
    named(m_entry, "1004", dlu(55, 83, 103, 12));
    // Against its combo box: a text wider in this face grows to the left.
    label("MIDIポート", dlu(22, 110, 32, 8), true);
    m_midiPort = new QComboBox(this);
    named(m_midiPort, "1012", dlu(55, 106, 103, 12));
    m_connect = new QPushButton(this);
    named(m_connect, "1005", dlu(164, 38, 40, 15));
    m_start = new QPushButton(this);
    named(m_start, "1014", dlu(164, 107, 40, 15));
    // The manual send label, edit and button are hidden but still created, because controls() and
    // setControls() read and write m_manual like the other edits.
    label("MOML送信", dlu(215, 23, 38, 8))->hide();
    m_manual = new QLineEdit(this);
    named(m_manual, "1009", dlu(215, 39, 87, 12));
    m_manual->hide();
    auto *send = new QPushButton("送信", this);
    named(send, "1010", dlu(276, 53, 40, 15));
    send->hide();
    m_usingTimer = new QCheckBox("出力タイマ", this);
    named(m_usingTimer, "1017", dlu(215, 71, 47, 10));
    m_interval = new QLineEdit(this);
    m_interval->setAlignment(Qt::AlignRight);
    named(m_interval, "1018", dlu(226, 83, 41, 12));
    label("間隔(ミリ秒)", dlu(270, 85, 36, 8));
    m_log = new QListWidget(this);
    named(m_log, "1008", dlu(3, 125, 313, 72));
    m_logSuppress = new QCheckBox("ログ抑制", this);
    named(m_logSuppress, "1015", dlu(270, 109, 42, 10));
    auto *copy = new QPushButton("コピー(&C)", this);
    named(copy, "1019", dlu(273, 200, 43, 16));
    // Push buttons in a QDialog are auto-default, so Enter would click one of them even though
    // accept() is empty.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    // activated and clicked come only from the user, not from setCurrentIndex() or setChecked(),
    // so filling the controls does not call these handlers. Choosing the current project again
    // also arrives here, and the reload button shares the handler.
    connect(m_projects, &QComboBox::activated, this, [this] { m_dialog.onProjectSelected(); });
    connect(reload, &QPushButton::clicked, this, [this] { m_dialog.onProjectSelected(); });
    connect(m_midiPort, &QComboBox::activated, this, [this] { m_dialog.onMidiPortChanged(); });
    connect(m_connect, &QPushButton::clicked, this, [this] { m_dialog.onConnectClicked(); });
    connect(m_start, &QPushButton::clicked, this, [this] { m_dialog.onStartClicked(); });
    connect(send, &QPushButton::clicked, this, [this] { m_dialog.onSendClicked(); });
    connect(m_usingTimer, &QCheckBox::clicked, this, [this] { m_dialog.onTimerChecked(); });
    // textChanged is different: setText() emits it as well, so this connection has to check the
    // flag.
    connect(m_interval, &QLineEdit::textChanged, this, [this] {
        if (!m_filling)
            m_dialog.onIntervalChanged();
    });
    connect(m_logSuppress, &QCheckBox::clicked, this, [this] { m_dialog.onLogSuppressChecked(); });
    connect(copy, &QPushButton::clicked, this, [this] { m_dialog.onCopyClicked(); });
}

// Texts leave as UTF-8. Port and interval are not parsed here, so an empty or non-numeric entry
// reaches the caller as it is; a combo without a selection gives -1.
MIDIClientControls CMIDIClientWindow::controls() const {
    MIDIClientControls c;
    c.address = m_address->text().toStdString();
    c.entry = m_entry->currentText().toStdString();
    c.serviceIndex = m_service->currentIndex();
    c.port = m_port->text().toStdString();
    c.manualText = m_manual->text().toStdString();
    c.midiPortIndex = m_midiPort->currentIndex();
    c.logSuppress = m_logSuppress->isChecked();
    c.usingTimer = m_usingTimer->isChecked();
    c.timerInterval = m_interval->text().toStdString();
    return c;
}

void CMIDIClientWindow::setControls(const MIDIClientControls &c) {
    // The earlier value is put back at the end rather than false: inside onInitDialog() the
    // constructor already holds the flag, and a nested call must not clear it early.
    const bool filling = std::exchange(m_filling, true);
    m_address->setText(qs(c.address));
    m_entry->setEditText(qs(c.entry));
    m_service->setCurrentIndex(c.serviceIndex);
    m_port->setText(qs(c.port));
    m_manual->setText(qs(c.manualText));
    // An index beyond the list leaves the combo with no selection, so the inputs must be listed
    // before a port is set.
    m_midiPort->setCurrentIndex(c.midiPortIndex);
    m_logSuppress->setChecked(c.logSuppress);
    m_usingTimer->setChecked(c.usingTimer);
    m_interval->setText(qs(c.timerInterval));
    m_filling = filling;
}

// Qt makes the first item added to an empty combo current. After a refill entry 0 is therefore
// selected until setProjectSelection() says otherwise, with -1 for none.
void CMIDIClientWindow::setProjectItems(const std::vector<std::string> &names) {
    m_projects->clear();
    for (const std::string &name : names)
        m_projects->addItem(qs(name));
}

void CMIDIClientWindow::setProjectSelection(int index) {
    m_projects->setCurrentIndex(index);
}

int CMIDIClientWindow::projectSelection() const {
    return m_projects->currentIndex();
}

std::string CMIDIClientWindow::projectText() const {
    return m_projects->currentText().toStdString();
}

// The old selection is lost here too: the first input becomes current, or the index is -1 when
// there are no inputs.
void CMIDIClientWindow::setMidiInputItems(const std::vector<std::string> &names) {
    m_midiPort->clear();
    for (const std::string &name : names)
        m_midiPort->addItem(qs(name));
}

void CMIDIClientWindow::setMidiPortEnabled(bool enabled) {
    m_midiPort->setEnabled(enabled);
}

void CMIDIClientWindow::setConnectText(const std::string &text) {
    m_connect->setText(qs(text));
}

void CMIDIClientWindow::setStartText(const std::string &text) {
    m_start->setText(qs(text));
}

std::string CMIDIClientWindow::startText() const {
    return m_start->text().toStdString();
}

void CMIDIClientWindow::setStartEnabled(bool enabled) {
    m_start->setEnabled(enabled);
}

void CMIDIClientWindow::setIntervalEnabled(bool enabled) {
    m_interval->setEnabled(enabled);
}

// The list is rebuilt on each call, so a line the user had selected gives way to the newest one.
void CMIDIClientWindow::showLog(const std::deque<std::string> &lines) {
    m_log->clear();
    for (const std::string &line : lines)
        m_log->addItem(qs(line));
    // With three lines this selects row 2; an empty list has no row to select.
    if (m_log->count() > 0)
        m_log->setCurrentRow(m_log->count() - 1);
}

std::optional<std::string> CMIDIClientWindow::selectedLogLine() const {
    const QListWidgetItem *item = m_log->currentItem();
    // Qt keeps current and selected apart: a line can be deselected and remain the current item,
    // and then it does not count.
    if (!item || !item->isSelected())
        return std::nullopt;
    return item->text().toStdString();
}

bool CMIDIClientWindow::copyToClipboard(const std::string &text) {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // setText() reports no result, so the return value tells only whether there was a clipboard
    // object.
    clipboard->setText(qs(text));
    return true;
}

void CMIDIClientWindow::showMessage(const std::string &text) {
    // Without a screen nobody could answer a message box.
    if (QGuiApplication::platformName() == "offscreen") {
        std::fprintf(stderr, "QelMIDIClient2: %s\n", text.c_str());
        return;
    }
    // Blocks the caller in a nested event loop until the box is closed; timers and socket
    // notifications go on running meanwhile.
    QMessageBox::warning(this, windowTitle(), qs(text));
}

bool CMIDIClientWindow::openMidiIn(int device) {
    return m_monitor.openMidiIn(device);
}

bool CMIDIClientWindow::startMidiIn() {
    return m_monitor.startMidiIn();
}

bool CMIDIClientWindow::closeMidiIn() {
    return m_monitor.closeMidiIn();
}

// The base closeEvent() is not called because it closes by way of reject(), which is empty here.
// The qualified done() hides the window and ends exec() with Rejected.
void CMIDIClientWindow::closeEvent(QCloseEvent *event) {
    destroyDialog();
    event->accept();
    QDialog::done(QDialog::Rejected);
}

void CMIDIClientWindow::destroyDialog() {
    // The flag is set before the steps, so a call made during them returns at once, as does the
    // destructor's call after a normal close.
    if (std::exchange(m_destroyed, true))
        return;
    // The dialog goes first, while closeMidiIn() still has a live monitor control to work on.
    m_dialog.onDestroy();
    m_monitor.destroy();
}
