/*
 * Builds the controls and menus of one document window and passes what happens in them to the
 * model, which in turn reads and changes the controls through the view methods. Controls report by
 * signal where Qt has one; focus, mouse and key events of the text boxes come through eventFilter.
 * Menu items either run a registered command or are handled here by name. Boxes are known to the
 * model by their index, which is their position in the vectors filled by buildControls. Calls on
 * the surrounding sub-window and its area are skipped or replaced when the window stands alone.
 */
#include "frmCueforge.h"

#include "CommandRegistry.h"
#include "MenuBuilder.h"
#include "MenuTables.h"
#include "QtSeams.h"
#include "WindowArrangement.h"

#include "kivClipBoard.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QItemSelection>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTabBar>

#include <iostream>

namespace cueforge {

namespace {

// Design units of the window's layout: twips, 15 to a pixel.
constexpr int px(int twips) {
    // The division is whole: 360 twips give 24 pixels, and a remainder would be dropped.
    return twips / 15;
}

QString qs(const std::string &text) {
    return QString::fromStdString(text);
}

std::string ss(const QString &text) {
    return text.toStdString();
}

QString indexed(const char *name, int i) {
    // Gives names such as "editInformation(3)".
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(i);
}

} // namespace

// The model gets its reference to this window while the controls and the vectors that hold them do
// not exist yet, so its constructor must not call the view. The controls come before the menus,
// and the watcher last, so that a clipboard event finds both in place.
frmCueforge::frmCueforge(QWidget *parent) : QWidget(parent), m_model(*this) {
    setObjectName(QStringLiteral("frmCueforge"));
    buildControls();
    buildMenus();

    // The watcher control tells this window of every change of the
    // clipboard; each open document window has its own.
    if (SUCCEEDED(m_clipBoardSeeker.create(kivClipBoard::ProgIdSeeker)) &&
        SUCCEEDED(
            m_clipBoardSeeker.connect(DIID__IKIVClipBoardSeekerEvents,
                                      [this](DISPID id, const std::vector<kiv::com::Variant> &) {
                                          // Other events of the control are answered with S_OK and
                                          // otherwise ignored.
                                          if (id == DISPID_KIVClipBoardSeeker_Update)
                                              m_model.clipboardChanged();
                                          return S_OK;
                                      })) &&
        SUCCEEDED(m_clipBoardSeeker.activate(this))) {
        if (QWidget *seeker = m_clipBoardSeeker.window()) {
            seeker->setObjectName(QStringLiteral("ClipBoardSeeker"));
            // The control works through its events and has nothing to show in the form.
            seeker->hide();
        }
    } else {
        // A missing watcher does not stop the window from opening.
        std::cerr << "Cueforge: the clipboard watcher (" << kivClipBoard::ProgIdSeeker
                  << ") is not available; the paste item follows the clipboard only on a "
                     "menu refresh\n";
    }
}

frmCueforge::~frmCueforge() {
    // Released first, so that no clipboard event arrives while the rest is taken apart.
    m_clipBoardSeeker.release();
    // The controls outlive the model while the widget goes: no event of
    // theirs may reach it any more.
    for (QObject *child : findChildren<QObject *>())
        child->removeEventFilter(this);
    // Also cuts the lambda connections, since they were made with this window as their context
    // object.
    for (QObject *child : findChildren<QObject *>())
        disconnect(child, nullptr, this, nullptr);
}

QMdiSubWindow *frmCueforge::subWindow() const {
    // Null when the parent is not an MDI sub-window; callers have to check.
    return qobject_cast<QMdiSubWindow *>(parentWidget());
}

void frmCueforge::buildControls() {
    // The form's size, and no less; a maximised document window makes it
    // larger, and its controls keep their places at its top left (a fixed
    // size would leave the form floating in the middle of the window).
    setMinimumSize(px(10245), px(4425));
    resize(minimumSize());

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    m_tabs->addTab(QStringLiteral("パラメータ(&1)"));
    m_tabs->addTab(QStringLiteral("属性(&2)"));
    m_tabs->setGeometry(0, 0, px(10215), px(360));
    // Connected after both tabs are in: adding the first tab makes it current and emits
    // currentChanged, which would reach the model before the list and the boxes exist.
    connect(m_tabs, &QTabBar::currentChanged, this, [this] { m_model.tabClicked(); });

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("listRecord"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setGeometry(px(120), px(480), px(3015), px(3660));
    connect(m_list, &QListWidget::itemSelectionChanged, this,
            [this] { m_model.recordListClicked(); });

    m_fieldPanel = new QWidget(this);
    m_fieldPanel->setObjectName(QStringLiteral("fieldPanel"));
    m_fieldPanel->setGeometry(px(3240), px(360), px(6855), px(3975));
    // Label and box i share row i, 360 twips below the one before: row 2 starts at 720 twips, 48
    // pixels. Both start hidden until setLabel and setFieldVisible show them.
    for (int i = 0; i < ICueforgeWindow::FieldBoxCount; ++i) {
        auto *label = new QLabel(m_fieldPanel);
        label->setObjectName(indexed("labelInformation", i));
        label->setGeometry(0, px(360 * i), px(1695), px(300));
        label->hide();
        m_labels.push_back(label);
        auto *box = new QLineEdit(m_fieldPanel);
        box->setObjectName(indexed("editInformation", i));
        box->setGeometry(px(1800), px(360 * i), px(4815), px(300));
        box->hide();
        // QLineEdit has no signals for gaining focus, a mouse release or the arrow keys, so the
        // filter picks these up.
        box->installEventFilter(this);
        // textChanged also fires for a change made by setText, so a new text the model writes
        // through setFieldText comes back to it as fieldChanged(i).
        connect(box, &QLineEdit::textChanged, this, [this, i] { m_model.fieldChanged(i); });
        m_fields.push_back(box);
    }

    // One label for each attribute box, in the order of the box numbers; the loop below reads as
    // many as AttributeBoxCount says.
    static const char *const AttributeLabels[] = {"形式", "タイトル", "編成者", "編成者URL"};
    m_attributePanel = new QWidget(this);
    m_attributePanel->setObjectName(QStringLiteral("attributePanel"));
    // Tall enough for the last box: four rows 360 twips apart, 300 high.
    m_attributePanel->setGeometry(px(120), px(480), px(9855),
                                  px(360 * (ICueforgeWindow::AttributeBoxCount - 1) + 300));
    for (int i = 0; i < ICueforgeWindow::AttributeBoxCount; ++i) {
        auto *label = new QLabel(QString::fromUtf8(AttributeLabels[i]), m_attributePanel);
        // Positions inside the panel are the form's positions less the panel's own left edge of
        // 120 twips: 3240 in the form is 3120 here, 208 pixels.
        label->setGeometry(px(3240 - 120), px(360 * i), px(1695), px(300));
        auto *box = new QLineEdit(m_attributePanel);
        box->setObjectName(indexed("editAttribute", i));
        box->setGeometry(px(5040 - 120), px(360 * i), px(4815), px(300));
        box->installEventFilter(this);
        connect(box, &QLineEdit::textChanged, this, [this, i] { m_model.attributeChanged(i); });
        m_attributes.push_back(box);
    }
    // The type is the document's own.
    m_attributes[0]->setReadOnly(true);
    // Read-only alone does not change the background; the window's colour shows that the box takes
    // no typing, while its text can still be selected and copied.
    QPalette grey = m_attributes[0]->palette();
    grey.setColor(QPalette::Base, grey.color(QPalette::Window));
    m_attributes[0]->setPalette(grey);
}

// Each entry of the menu table becomes an item with one shared handler. An entry with an empty
// command is handled here by its name; the others go to the command registry, with this window's
// model as the target only when the command belongs to a document.
void frmCueforge::buildMenus() {
    BuiltMenus built =
        cueforge::buildMenus(this, documentWindowMenu(), [this](const MenuEntry &entry) {
            if (!*entry.command)
                handleOwnItem(entry.name);
            else
                Commands::execute(entry.command,
                                  entry.window == CommandWindow::Document ? &m_model : nullptr);
        });
    m_menus = std::move(built.menuBar);
    m_items = std::move(built.items);
    // The menu table must contain miWindow, because at() throws for a missing key.
    m_windowMenu = built.menus.at("miWindow");
    // The list is made anew at each opening, so windows opened, closed or renamed since then show
    // correctly.
    connect(m_windowMenu, &QMenu::aboutToShow, this, [this] { fillWindowList(); });
    // Numbers for which the menus hold no item are passed over.
    for (int i = 0; i < DocumentWindowModel::SendTargetCount; ++i)
        if (QAction *action = findChild<QAction *>(QStringLiteral("miSendTarget%1").arg(i)))
            action->setCheckable(true);
}

void frmCueforge::handleOwnItem(const std::string &name) {
    static constexpr std::string_view SendTarget = "miSendTarget";
    if (name.starts_with(SendTarget)) {
        // The digits after the prefix are the target: "miSendTarget2" gives 2. Every item named
        // with this prefix must end in a number, because stoi throws when none follows.
        m_model.setSendTarget(std::stoi(name.substr(SendTarget.size())));
        return;
    }
    // Outside an MDI area the three arrangement items do nothing, while the text items still work.
    QMdiArea *area = subWindow() ? subWindow()->mdiArea() : nullptr;
    if (name == "mTimeStamp")
        m_model.insertTimeStamp();
    else if (name == "mUserName")
        m_model.insertUserName();
    else if (name == "miWindowCascade" && area)
        area->cascadeSubWindows();
    else if (name == "miWindowTile" && area)
        tileHorizontally(*area);
    else if (name == "miWindowArrange" && area)
        arrangeIcons(*area);
}

// Replaces the numbered window entries at the end of the Window menu. Deleting an action also
// takes it out of the menu, so the old entries go before new ones are added.
void frmCueforge::fillWindowList() {
    for (QAction *action : m_windowListActions)
        delete action;
    m_windowListActions.clear();
    QMdiArea *area = subWindow() ? subWindow()->mdiArea() : nullptr;
    if (!area)
        return;
    const QList<QMdiSubWindow *> windows = area->subWindowList();
    // The separator is kept in the same list, so the next refill removes it along with the
    // entries.
    if (!windows.isEmpty())
        m_windowListActions.push_back(m_windowMenu->addSeparator());
    int number = 1;
    for (QMdiSubWindow *window : windows) {
        // The first window reads "&1 title", which makes its digit the access key.
        QAction *action = m_windowMenu->addAction(
            QStringLiteral("&%1 %2").arg(number++).arg(window->windowTitle()));
        action->setCheckable(true);
        action->setChecked(window == area->currentSubWindow());
        // The area is the context object, so the connection ends with it. The window is held by a
        // QPointer because it may be gone by the time the entry is chosen; the pointer is then
        // null and the click does nothing.
        connect(action, &QAction::triggered, area,
                [area, target = QPointer<QMdiSubWindow>(window)] {
                    if (target)
                        area->setActiveSubWindow(target);
                });
        m_windowListActions.push_back(action);
    }
}

// ---- events ------------------------------------------------------------------------

bool frmCueforge::eventFilter(QObject *watched, QEvent *event) {
    // The filter is told only which object got the event; the vectors give back the box number the
    // model works with.
    const auto field = std::find(m_fields.begin(), m_fields.end(), watched);
    const auto attribute = std::find(m_attributes.begin(), m_attributes.end(), watched);
    // The position within the box's own group, so field 0 and attribute 0 both give 0 and isField
    // tells them apart; -1 is an object of neither group.
    const int box = field != m_fields.end()           ? int(field - m_fields.begin())
                    : attribute != m_attributes.end() ? int(attribute - m_attributes.begin())
                                                      : -1;
    if (box < 0)
        return QWidget::eventFilter(watched, event);
    const bool isField = field != m_fields.end();
    // The filter runs before the box handles the event itself. Focus and mouse events are reported
    // and then passed on, so the box still reacts as usual.
    switch (event->type()) {
    case QEvent::FocusIn:
        isField ? m_model.fieldGotFocus(box) : m_model.attributeGotFocus(box);
        break;
    case QEvent::FocusOut:
        isField ? m_model.fieldLostFocus(box) : m_model.attributeLostFocus(box);
        break;
    case QEvent::MouseButtonRelease:
        isField ? m_model.fieldMouseUp(box) : m_model.attributeMouseUp(box);
        break;
    case QEvent::KeyPress:
        if (isField) {
            // Every key pressed in a field is reported, with those besides Up and Down as Other.
            // Attribute boxes report no keys.
            const int key = static_cast<QKeyEvent *>(event)->key();
            const auto which = key == Qt::Key_Up     ? DocumentWindowModel::FieldKey::Up
                               : key == Qt::Key_Down ? DocumentWindowModel::FieldKey::Down
                                                     : DocumentWindowModel::FieldKey::Other;
            // A true answer means the model has used the key, and the box does not get it.
            if (m_model.fieldKeyDown(box, which))
                return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The model decides whether the window may go. A refusal also keeps the surrounding sub-window
// open, because QMdiSubWindow closes its inner widget first and stays if that declines. closed()
// is emitted only after the model has agreed.
void frmCueforge::closeEvent(QCloseEvent *event) {
    if (m_model.queryUnload()) {
        event->accept();
        emit closed();
    } else
        event->ignore();
}

// ---- IDocumentView -------------------------------------------------------------------

std::string frmCueforge::fieldText(int box) const {
    // at() throws for a number outside the boxes, a negative one included, since the cast makes it
    // huge. The other field, label and attribute methods look up their box the same way.
    return ss(m_fields.at(std::size_t(box))->text());
}

void frmCueforge::setFieldText(int box, const std::string &text) {
    m_fields.at(std::size_t(box))->setText(qs(text));
}

bool frmCueforge::isFieldEnabled(int box) const {
    return m_fields.at(std::size_t(box))->isEnabled();
}

void frmCueforge::setFieldEnabled(int box, bool enabled) {
    m_fields.at(std::size_t(box))->setEnabled(enabled);
}

bool frmCueforge::isFieldVisible(int box) const {
    // Asks for the box's own hidden state: isVisible() would be false for every field while the
    // attribute tab hides the whole panel.
    return !m_fields.at(std::size_t(box))->isHidden();
}

void frmCueforge::setFieldVisible(int box, bool visible) {
    m_fields.at(std::size_t(box))->setVisible(visible);
}

void frmCueforge::focusField(int box) {
    // Focus that reaches the box comes back to the model as fieldGotFocus through eventFilter.
    m_fields.at(std::size_t(box))->setFocus(Qt::OtherFocusReason);
}

void frmCueforge::setLabel(int box, const std::string &caption, bool visible) {
    QLabel *label = m_labels.at(std::size_t(box));
    label->setText(qs(caption));
    label->setVisible(visible);
}

std::string frmCueforge::attributeText(int box) const {
    return ss(m_attributes.at(std::size_t(box))->text());
}

void frmCueforge::setAttributeText(int box, const std::string &text) {
    m_attributes.at(std::size_t(box))->setText(qs(text));
}

void frmCueforge::clearRecords() {
    m_list->clear();
}

void frmCueforge::appendRecord(const std::string &text) {
    m_list->addItem(qs(text));
}

int frmCueforge::recordCount() const {
    return m_list->count();
}

std::string frmCueforge::recordText(int row) const {
    QListWidgetItem *item = m_list->item(row);
    // A row outside the list gives an empty text, the same as a row without text; use
    // recordCount() to tell them apart.
    return item ? ss(item->text()) : std::string();
}

void frmCueforge::setRecordText(int row, const std::string &text) {
    if (QListWidgetItem *item = m_list->item(row))
        item->setText(qs(text));
}

bool frmCueforge::isRecordSelected(int row) const {
    QListWidgetItem *item = m_list->item(row);
    return item && item->isSelected();
}

void frmCueforge::selectRecords(const std::vector<bool> &selected) {
    // One change of the whole selection, so that the list reports it once,
    // already matching.
    QItemSelection selection;
    // Flags past the last row are ignored, and rows without a flag end up unselected.
    const int count = std::min(m_list->count(), int(selected.size()));
    for (int row = 0; row < count;) {
        if (!selected[std::size_t(row)]) {
            ++row;
            continue;
        }
        // Neighbouring selected rows are joined into one range: flags 1, 1, 0, 1 give the ranges 0
        // to 1 and 3 to 3.
        int last = row;
        while (last + 1 < count && selected[std::size_t(last + 1)])
            ++last;
        selection.select(m_list->model()->index(row, 0), m_list->model()->index(last, 0));
        row = last + 1;
    }
    // With no flag set this clears the selection. The current row, which focusedRecord() returns,
    // does not move.
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

int frmCueforge::focusedRecord() const {
    // The current row, which need not be selected; -1 when there is none.
    return m_list->currentRow();
}

bool frmCueforge::isRecordListEnabled() const {
    return m_list->isEnabled();
}

void frmCueforge::setRecordListEnabled(bool enabled) {
    m_list->setEnabled(enabled);
}

int frmCueforge::selectedTab() const {
    // Tabs count from 1 here: 1 is the parameters, 2 the attributes.
    return m_tabs->currentIndex() + 1;
}

void frmCueforge::showParameterPanels(bool parameters) {
    // The attribute panel covers the same part of the form as the list and the field panel, so the
    // two sides are switched together.
    m_list->setVisible(parameters);
    m_fieldPanel->setVisible(parameters);
    m_attributePanel->setVisible(!parameters);
}

bool frmCueforge::replaceFocusedText(const std::string &text) {
    auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    // The focus widget is the whole application's, so a line edit of another window must not pass
    // as one of this window's boxes.
    if (!box || (std::find(m_fields.begin(), m_fields.end(), box) == m_fields.end() &&
                 std::find(m_attributes.begin(), m_attributes.end(), box) == m_attributes.end()))
        return false;
    box->setText(qs(text));
    return true;
}

ITextBox *frmCueforge::activeTextBox() {
    auto *box = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (!box || (std::find(m_fields.begin(), m_fields.end(), box) == m_fields.end() &&
                 std::find(m_attributes.begin(), m_attributes.end(), box) == m_attributes.end()))
        return nullptr;
    // One wrapper serves every call: the next call points it at another box, so callers should use
    // the result at once and not keep it.
    m_activeBox.setEdit(box);
    return &m_activeBox;
}

IMenuItem *frmCueforge::menuItem(std::string_view name) {
    // The map compares with std::less<>, so the name is looked up without making a std::string.
    // The item stays owned by the map; an unknown name gives null.
    auto it = m_items.find(name);
    return it == m_items.end() ? nullptr : it->second.get();
}

void frmCueforge::setCaption(const std::string &caption) {
    setWindowTitle(qs(caption));
    // The sub-window's title is also what fillWindowList shows.
    if (QMdiSubWindow *window = subWindow())
        window->setWindowTitle(qs(caption));
}

void frmCueforge::showWindow() {
    if (QMdiSubWindow *window = subWindow())
        window->show();
    show();
}

void frmCueforge::closeWindow() {
    // Closing the sub-window takes the frame along with the form; on either path closeEvent puts
    // the question to the model.
    if (QMdiSubWindow *window = subWindow())
        window->close();
    else
        close();
}

} // namespace cueforge
