/*
 * Lays out the connection form and ties it to a session object that does the network side. The
 * buttons call the session's slots directly, and the session gets the form's values through a
 * callback to fields(). When the session reports a change of state, updateButtons() asks it which
 * buttons may be used. An event filter on the window, the combo boxes and the check boxes deals
 * with application keys and Enter before those widgets see them.
 */
#include "frmMOMLClient.h"

#include "DefaultKeys.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace cueforge {

namespace {

// Starts undetermined; a click ticks it when it is not ticked and clears it
// when it is, so that once clicked it never goes back to undetermined.
class NotifyCheckBox final : public QCheckBox {
  public:
    NotifyCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent) {
        setTristate(true);
        setCheckState(Qt::PartiallyChecked);
    }

  protected:
    void nextCheckState() override {
        // Replaces QCheckBox's own cycle through three states: a new box goes from undetermined to
        // ticked, then cleared, then ticked again.
        setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
};

// The undetermined state is passed on as a value of its own, so a box nobody clicked differs from
// one that was cleared.
NotifyCheck notifyOf(const QCheckBox *box) {
    switch (box->checkState()) {
    case Qt::Checked:
        return NotifyCheck::Ticked;
    case Qt::Unchecked:
        return NotifyCheck::Cleared;
    default:
        return NotifyCheck::Undetermined;
    }
}

// Item texts are read as UTF-8 because they may hold Japanese; the object name is plain Latin-1.
QComboBox *editableCombo(const char *name, std::initializer_list<const char *> items,
                         QWidget *parent) {
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    // A typed text stays a typed text: it never becomes a list item of its own.
    combo->setInsertPolicy(QComboBox::NoInsert);
    for (const char *item : items)
        combo->addItem(QString::fromUtf8(item));
    return combo;
}

QLineEdit *textBox(const char *name, const char *text, QWidget *parent) {
    auto *box = new QLineEdit(QString::fromUtf8(text), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QPushButton *button(const char *name, const char *caption, QWidget *parent) {
    auto *pushButton = new QPushButton(QString::fromUtf8(caption), parent);
    pushButton->setObjectName(QString::fromLatin1(name));
    return pushButton;
}

} // namespace

// The session takes a callback and not values, so it sees what the controls hold at the moment of
// the call. It is built before the controls, whose pointers are still null then, so its
// constructor must not run the callback.
frmMOMLClient::frmMOMLClient(QWidget *owner)
    : CueToolWindow(owner), m_session([this] { return fields(); }, this) {
    setObjectName(QStringLiteral("frmMOMLClient"));
    setWindowTitle(QStringLiteral("MOMLクライアント"));
    m_address = textBox("TextAddress", "localhost", this);
    m_port = textBox("TextPort", "2000", this);
    // The order of the items matters: fields() passes an item's index to serviceName, and
    // selectDefaultItems picks by index.
    m_service = editableCombo(
        "ComboService",
        {"送出(VJIN)", "制御(VJOUT)", "ビュー送出(VIEWIN)", "レポジトリ(REPOSITORY)"}, this);
    m_name = editableCombo("ComboName", {"_default", "_startup"}, this);
    m_notifyState = new NotifyCheckBox(QStringLiteral("状態を通知"), this);
    m_notifyState->setObjectName(QStringLiteral("CheckNotifyState"));
    m_notifyResult = new NotifyCheckBox(QStringLiteral("結果を通知"), this);
    m_notifyResult->setObjectName(QStringLiteral("CheckNotifyResult"));
    m_data = textBox("TextData", "", this);
    m_connect = button("cmdConnect", "接続", this);
    m_connect->setDefault(true);
    m_disconnect = button("cmdDisconnect", "切断", this);
    m_send = button("CmdSend", "送信(&S)", this);

    auto *layout = new QGridLayout(this);
    int row = 0;
    // The row counter is shared with the check box and button rows below, so the order of these
    // calls is the order on screen.
    auto addRow = [&](const char *label, QWidget *control) {
        layout->addWidget(new QLabel(QString::fromUtf8(label), this), row, 0);
        layout->addWidget(control, row++, 1);
    };
    addRow("アドレス", m_address);
    addRow("ポート", m_port);
    addRow("接続先サービス名", m_service);
    addRow("接続名", m_name);
    auto *checks = new QHBoxLayout;
    checks->addWidget(m_notifyState);
    checks->addWidget(m_notifyResult);
    layout->addLayout(checks, row++, 1);
    addRow("送信文字列", m_data);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_connect);
    buttons->addWidget(m_disconnect);
    buttons->addWidget(m_send);
    layout->addLayout(buttons, row++, 0, 1, 2);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_connect, &QPushButton::clicked, &m_session, &MOMLClientSession::connectToServer);
    connect(m_disconnect, &QPushButton::clicked, &m_session,
            &MOMLClientSession::disconnectFromServer);
    connect(m_send, &QPushButton::clicked, &m_session, &MOMLClientSession::sendData);
    connect(&m_session, &MOMLClientSession::buttonsChanged, this, &frmMOMLClient::updateButtons);
    // Sets the buttons' first state, as no signal has come from the session yet.
    updateButtons();

    // The combo boxes would take F4 for their lists, and the check boxes
    // answer no application key: they are watched before the window.
    for (QWidget *watched :
         std::initializer_list<QWidget *>{this, m_service, m_name, m_notifyState, m_notifyResult})
        watched->installEventFilter(this);
}

MOMLClientFields frmMOMLClient::fields() const {
    MOMLClientFields fields;
    fields.address = m_address->text().toStdString();
    fields.port = m_port->text().toStdString();
    const QString service = m_service->currentText();
    // findText gives the index of the item that equals the text, even if it was typed by hand, and
    // -1 for other text. The text goes along in both cases, so serviceName can work with an entry
    // of the user's own.
    fields.service = MOMLClientSession::serviceName(m_service->findText(service, Qt::MatchExactly),
                                                    service.toStdString());
    fields.connectionName = m_name->currentText().toStdString();
    fields.notifyState = notifyOf(m_notifyState);
    fields.notifyResult = notifyOf(m_notifyResult);
    fields.data = m_data->text().toStdString();
    return fields;
}

void frmMOMLClient::selectDefaultItems() {
    // Index 1 is the second service, "制御(VJOUT)"; index 0 of the names is "_default".
    m_service->setCurrentIndex(1);
    m_name->setCurrentIndex(0);
}

void frmMOMLClient::updateButtons() {
    // The session holds the state; nothing about the connection is stored in the window.
    m_connect->setEnabled(m_session.connectEnabled());
    m_disconnect->setEnabled(m_session.disconnectEnabled());
    m_send->setEnabled(m_session.sendEnabled());
}

bool frmMOMLClient::eventFilter(QObject *watched, QEvent *event) {
    // Qt sends ShortcutOverride ahead of a key that may be a shortcut; accepting it there keeps
    // the shortcut from firing and brings the key as a normal KeyPress. Both types are key events,
    // which the casts below rely on.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return CueToolWindow::eventFilter(watched, event);
    // The check boxes answer no application key: the key stops there.
    if (watched == m_notifyState || watched == m_notifyResult) {
        // Keys without an application command, such as Space to tick the box, go on as usual.
        if (!defaultKeyCommand(*static_cast<QKeyEvent *>(event)))
            return CueToolWindow::eventFilter(watched, event);
        event->accept();
        return true;
    }
    if (handleDefaultKey(event))
        return true;
    // Enter that no control took presses the default button.
    const int key = static_cast<QKeyEvent *>(event)->key();
    // Only KeyPress counts, or one stroke could click twice. A focused push button is left out so
    // that Enter on another button does not connect, and while connecting is not possible the key
    // passes on.
    if (watched == this && event->type() == QEvent::KeyPress &&
        !qobject_cast<const QPushButton *>(QApplication::focusWidget()) &&
        (key == Qt::Key_Return || key == Qt::Key_Enter) && m_connect->isEnabled()) {
        m_connect->click();
        return true;
    }
    return CueToolWindow::eventFilter(watched, event);
}

} // namespace cueforge
