/*
 * Makes a flat list out of a QTreeView, driven by item numbers and state bits. Texts and item data
 * live in the model, while selection and focus live in Qt's selection model. Signals from both are
 * passed on to the selection manager and the listeners, so changes made by the user and by code
 * take the same path. Owner-drawn rows go from drawRow through planRow into a plan that paintPlan
 * carries out. Font and style changes renew the row metrics, which set the height of those rows.
 */
#include "playlistui/PlayListCtrl.h"

#include "PlayListItemModel.h"

#include <QEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QMetaProperty>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>
#include <set>

using namespace playlistui;

namespace {

constexpr int ItemDataRole = PlayListItemModel::ItemDataRole;

QColor toQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

COLORREF toColorRef(const QColor &c) {
    return RGB(c.red(), c.green(), c.blue());
}

// The right and bottom of a ListRect lie one past the last pixel, while QRect counts its own as
// inside. Building from width and height avoids being one off.
QRect toQRect(const ListRect &r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// The 2 by 2 image is repeated as a texture, so the brush origin of the painter decides which
// pixel of the pattern falls where.
QBrush patternBrush(const CheckerPattern &pattern) {
    QImage image(2, 2, QImage::Format_RGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            image.setPixel(x, y, toQColor(checkerPixel(pattern, x, y)).rgb());
    return QBrush(image);
}

} // namespace

// Rows of the owner-drawn height, and label editing that reports its end
// instead of writing the model.
class PlayListItemDelegate : public QStyledItemDelegate {
  public:
    explicit PlayListItemDelegate(CPlayListCtrl *ctrl) : QStyledItemDelegate(ctrl), m_ctrl(ctrl) {}

    // The view has uniform row heights, so the height given for one row serves for the rest.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (m_ctrl->isOwnerDrawn())
            size.setHeight(m_ctrl->getRowHeight());
        return size;
    }
    void setModelData(QWidget *editor, QAbstractItemModel *,
                      const QModelIndex &index) const override {
        // The user property is the one an editor class marks as holding its value, so the text is
        // read without knowing which widget the base class made.
        const QByteArray property = editor->metaObject()->userProperty().name();
        m_ctrl->reportLabelEdit(index.row(), editor->property(property).toString());
    }

  private:
    CPlayListCtrl *m_ctrl;
};

CPlayListCtrl::CPlayListCtrl(QWidget *parent)
    : QTreeView(parent), notifier(std::make_unique<CListCtrlNotifierImpl>()),
      selectionManager(std::make_unique<CItemSelectedManager>()),
      m_model(new PlayListItemModel(this)) {
    // The default set is read from the view's colours once, when it is made.
    const QPalette colours = palette();
    colorManager = std::make_unique<CControlColorManager>(makeDefaultColorSet(
        {toColorRef(colours.color(QPalette::Base)), toColorRef(colours.color(QPalette::Text)),
         toColorRef(colours.color(QPalette::Highlight)),
         toColorRef(colours.color(QPalette::HighlightedText))}));

    // setModel creates the selection model, so the connections to selectionModel() further down
    // must come after it. Setting another model later would leave them tied to the old one.
    setModel(m_model);
    setItemDelegate(new PlayListItemDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    // The vertical scroll bar counts in items in this mode, not in pixels. Code that moves the bar
    // by a pixel distance has to divide by the row height first.
    setVerticalScrollMode(ScrollPerItem);
    setEditTriggers(NoEditTriggers);
    setDragDropMode(NoDragDrop);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setSectionsMovable(false);

    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CPlayListCtrl::onSelectionChanged);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &CPlayListCtrl::onCurrentChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = first; row <= last; ++row)
                    selectionManager->insertItem(row);
            });
    // Going from the last row to the first keeps the numbers still to be passed right while higher
    // ones disappear: removing rows 2 to 4 passes 4, 3, 2.
    connect(m_model, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) {
                for (int row = last; row >= first; --row)
                    selectionManager->deleteItem(row);
            });
    updateMetrics();
}

// The model is a child object, deleted by the QObject base after the members of this class are
// gone. Without the disconnects, a signal sent that late could run a handler that uses the
// destroyed managers.
CPlayListCtrl::~CPlayListCtrl() {
    // The model's rows go before the managers they report to.
    disconnect(m_model, nullptr, this, nullptr);
    if (selectionModel())
        disconnect(selectionModel(), nullptr, this, nullptr);
}

void CPlayListCtrl::modifyStyle(unsigned remove, unsigned add) {
    // Bits are removed before others are added, so a bit named in both arguments ends up set.
    m_style = (m_style & ~remove) | add;
    setSelectionMode(m_style & LVS_SINGLESEL ? SingleSelection : ExtendedSelection);
    setHeaderHidden(m_style & LVS_NOCOLUMNHEADER);
    setEditTriggers(m_style & LVS_EDITLABELS ? EditTriggers(SelectedClicked | EditKeyPressed)
                                             : NoEditTriggers);
    // The sort runs at each call that leaves the bit set, even one that changes some other style.
    // Taking the bit away keeps the order the items have.
    if (m_style & LVS_SORTASCENDING)
        m_model->sort(0, Qt::AscendingOrder);
    updateMetrics();
}

// Unlike modifyStyle, this replaces the whole set of bits, so a caller passes the ones it wants to
// keep as well.
void CPlayListCtrl::setExtendedStyle(unsigned style) {
    m_exStyle = style;
    setAllColumnsShowFocus(isFullRowSelect());
    viewport()->update();
}

// A scroll area gets its drag events through the viewport, so the flag is set there as well as on
// the control that the handlers ask.
void CPlayListCtrl::dragAcceptFiles(bool accept) {
    setAcceptDrops(accept);
    viewport()->setAcceptDrops(accept);
}

void CPlayListCtrl::setBkColor(COLORREF color) {
    QPalette colours = palette();
    colours.setColor(QPalette::Base, toQColor(color));
    // Setting the palette sends a PaletteChange event, which comes back through changeEvent.
    setPalette(colours);
}

int CPlayListCtrl::insertColumn(int column, const QString &heading, int width) {
    const int count = m_model->columnCount();
    if (column < 0)
        return -1;
    // A place past the end is pulled back to the end: asking for 10 in a list of 3 columns inserts
    // at 3. The return value tells the place really used.
    column = std::min(column, count);
    m_model->insertColumn(column);
    m_model->setHeaderData(column, Qt::Horizontal, heading);
    // The section exists in the header only once the model has the column, so the width is set
    // last.
    header()->resizeSection(column, width);
    return column;
}

bool CPlayListCtrl::deleteColumn(int column) {
    return column >= 0 && column < m_model->columnCount() && m_model->removeColumn(column);
}

int CPlayListCtrl::getColumnCount() const {
    return m_model->columnCount();
}

int CPlayListCtrl::getColumnWidth(int column) const {
    return column >= 0 && column < m_model->columnCount() ? header()->sectionSize(column) : 0;
}

void CPlayListCtrl::setColumnWidth(int column, int width) {
    if (column >= 0 && column < m_model->columnCount())
        header()->resizeSection(column, width);
}

QModelIndex CPlayListCtrl::itemIndex(int item, int column) const {
    return m_model->index(item, column);
}

// Gives back the item's real place, which in a sorted list can differ from the one asked for. The
// range check comes before the sorting, so a bad number gives -1 there too.
int CPlayListCtrl::insertItem(int item, const QString &text) {
    const int count = m_model->rowCount();
    if (item < 0 || item > count)
        return -1;
    if (m_style & LVS_SORTASCENDING) {
        // After the items that sort before it or equal to it; the items are
        // in order, so a binary search finds the place (a fill of n items
        // costs n log n comparisons).
        int low = 0, high = count;
        // Everything below low sorts before or equal to the text, everything from high on sorts
        // after it. Inserting "BETA" into Alpha, beta, Delta looks at 1 (equal, low becomes 2),
        // then at 2 (greater, high becomes 2) and ends at 2, behind its equal.
        while (low < high) {
            const int middle = low + (high - low) / 2;
            if (m_model->text(middle, 0).compare(text, Qt::CaseInsensitive) <= 0)
                low = middle + 1;
            else
                high = middle;
        }
        item = low;
    }
    // An item has its label even in a list without columns yet.
    if (m_model->columnCount() == 0)
        m_model->insertColumn(0);
    return m_model->insertItem(item, text) ? item : -1;
}

bool CPlayListCtrl::setItemText(int item, int column, const QString &text) {
    if (item < 0 || item >= m_model->rowCount() || column < 0 || column >= m_model->columnCount())
        return false;
    return m_model->setData(itemIndex(item, column), text, Qt::DisplayRole);
}

// An invalid index yields an empty QVariant and so an empty string, which a caller cannot tell
// from an item without text. getItemData gives 0 in the same way.
QString CPlayListCtrl::getItemText(int item, int column) const {
    return itemIndex(item, column).data(Qt::DisplayRole).toString();
}

bool CPlayListCtrl::setItemData(int item, quintptr data) {
    if (item < 0 || item >= m_model->rowCount())
        return false;
    return m_model->setData(itemIndex(item), QVariant::fromValue(data), ItemDataRole);
}

quintptr CPlayListCtrl::getItemData(int item) const {
    return itemIndex(item).data(ItemDataRole).value<quintptr>();
}

bool CPlayListCtrl::deleteItem(int item) {
    if (item < 0 || item >= m_model->rowCount())
        return false;
    return m_model->removeRow(item);
}

// Moves the items as one block before the item now numbered `before`. They must be in rising order
// without duplicates, as getSelectedItemIndexes returns them; otherwise nothing changes and the
// result is false. An empty list counts as done, and a `before` outside the list means the end.
bool CPlayListCtrl::moveItems(const std::vector<int> &items, int before) {
    const int count = m_model->rowCount();
    for (std::size_t k = 0; k < items.size(); ++k)
        if (items[k] < 0 || items[k] >= count || (k > 0 && items[k] <= items[k - 1]))
            return false;
    if (items.empty())
        return true;
    if (before < 0 || before > count)
        before = count;
    // The items that stay, with the moved ones in their order before
    // `before` (or at the end).
    std::vector<int> order;
    order.reserve(std::size_t(count));
    std::size_t next = 0;
    // The loop runs one step past the last row so that a `before` equal to the count still places
    // the block. With 5 items, moving 1 and 3 before 4 gives the order 0, 2, 1, 3, 4, where each
    // entry is the old row for that new place.
    for (int row = 0; row <= count; ++row) {
        if (row == before)
            order.insert(order.end(), items.begin(), items.end());
        if (row == count)
            break;
        if (next < items.size() && items[next] == row)
            ++next;
        else
            order.push_back(row);
    }
    // The model and the selection manager get the same order. Changing one alone would leave the
    // manager's item numbers pointing at other items.
    m_model->reorder(order);
    selectionManager->reorderItems(order);
    return true;
}

bool CPlayListCtrl::deleteAllItems() {
    // The rowsRemoved handler takes the items out of the manager one by one during this call. The
    // result is not looked at, so a list that was already empty gives true as well.
    m_model->removeRows(0, m_model->rowCount());
    selectionManager->deleteAllItems();
    return true;
}

int CPlayListCtrl::getItemCount() const {
    return m_model->rowCount();
}

// Changes the states named in mask and leaves the others alone. Both go through Qt's selection
// model, so the manager and the listeners hear of them through the same handlers as for a user's
// click.
bool CPlayListCtrl::setItemState(int item, unsigned state, unsigned mask) {
    const QModelIndex index = itemIndex(item);
    if (!index.isValid())
        return false;
    // Focus is set before selection because onSelectionChanged asks for the focused item and puts
    // it into the states it reports. NoUpdate moves the focus without touching the selection.
    if (mask & LVIS_FOCUSED) {
        if (state & LVIS_FOCUSED)
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        else if (currentIndex().row() == item)
            selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    if (mask & LVIS_SELECTED) {
        // The selection mode guides the view's own input handling, while a direct select() just
        // adds to what is there. The old selection must be cleared by hand to keep a single item
        // selected.
        if ((state & LVIS_SELECTED) && selectionMode() == SingleSelection)
            selectionModel()->clearSelection();
        selectionModel()->select(index, (state & LVIS_SELECTED ? QItemSelectionModel::Select
                                                               : QItemSelectionModel::Deselect) |
                                            QItemSelectionModel::Rows);
    }
    return true;
}

unsigned CPlayListCtrl::getItemState(int item, unsigned mask) const {
    const QModelIndex index = itemIndex(item);
    if (!index.isValid())
        return 0;
    unsigned state = 0;
    if (selectionModel()->isSelected(index))
        state |= LVIS_SELECTED;
    // Without a current item the row is -1, which cannot equal an item that passed the check
    // above.
    if (currentIndex().row() == item)
        state |= LVIS_FOCUSED;
    return state & mask;
}

// Gives the selected items in rising order, each once, which is the form moveItems asks for.
// Ranges that do not start at the first column are passed over.
std::vector<int> CPlayListCtrl::getSelectedItemIndexes() const {
    // From the selection's ranges: asking item by item costs a walk of the
    // ranges per item.
    std::vector<std::pair<int, int>> spans;
    for (const QItemSelectionRange &range : selectionModel()->selection())
        if (range.isValid() && range.left() == 0)
            spans.emplace_back(range.top(), range.bottom());
    std::sort(spans.begin(), spans.end());
    std::vector<int> items;
    // Ranges may overlap, so each starts behind the last item already taken. Spans 2-5 and 4-7
    // give 2 to 5 from the first, and then 6 and 7.
    for (const auto &[top, bottom] : spans)
        for (int row = std::max(top, items.empty() ? top : items.back() + 1); row <= bottom; ++row)
            items.push_back(row);
    return items;
}

int CPlayListCtrl::getSelectedCount() const {
    return int(getSelectedItemIndexes().size());
}

// Pass -1 to begin and then the last result to go on, until -1 comes back. With ranges 2-4 and
// 8-9, after 3 gives 4 and after 4 gives 8.
int CPlayListCtrl::getNextSelectedItem(int after) const {
    // The nearest start within the selection's ranges: one look per range.
    const int from = std::max(after + 1, 0);
    int next = -1;
    for (const QItemSelectionRange &range : selectionModel()->selection()) {
        if (!range.isValid() || range.left() != 0 || range.bottom() < from)
            continue;
        const int row = std::max(range.top(), from);
        if (next < 0 || row < next)
            next = row;
    }
    // Having found nothing, next is still -1, which is below any count and is returned as it is.
    return next < m_model->rowCount() ? next : -1;
}

int CPlayListCtrl::getFocusedItem() const {
    return currentIndex().isValid() ? currentIndex().row() : -1;
}

bool CPlayListCtrl::ensureVisible(int item) {
    const QModelIndex index = itemIndex(item);
    if (!index.isValid())
        return false;
    scrollTo(index);
    return true;
}

// The answer is 0 when no row lies at the top, so an empty list looks the same as one scrolled to
// its start.
int CPlayListCtrl::getTopIndex() const {
    const QModelIndex top = indexAt(QPoint(0, 0));
    return top.isValid() ? top.row() : 0;
}

// Can be 0 when the list is empty and not owner-drawn, so a caller that divides by it must check
// first, as getCountPerPage does.
int CPlayListCtrl::getRowHeightInView() const {
    if (isOwnerDrawn())
        return m_metrics.rowHeight;
    // Rows are of one height: the laid-out top row tells it without asking
    // the delegate again.
    const QModelIndex top = indexAt(QPoint(0, 0));
    if (top.isValid())
        return visualRect(top).height();
    return m_model->rowCount() > 0 ? sizeHintForRow(0) : 0;
}

int CPlayListCtrl::getCountPerPage() const {
    const int height = getRowHeightInView();
    // Counts whole rows: a viewport 100 high with rows of 18 gives 5, and the part of a sixth is
    // left out.
    return height > 0 ? viewport()->height() / height : 0;
}

bool CPlayListCtrl::editLabel(int item) {
    const QModelIndex index = itemIndex(item);
    if (!(m_style & LVS_EDITLABELS) || !index.isValid())
        return false;
    setCurrentIndex(index);
    return edit(index, AllEditTriggers, nullptr);
}

// Whichever cell an edit is asked for, the row's label is what gets edited. The item is noted only
// once the base class has opened the editor, so that a refused edit leaves nothing for closeEditor
// to report.
bool CPlayListCtrl::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) {
    if (!(m_style & LVS_EDITLABELS))
        return false;
    const QModelIndex label = itemIndex(index.row());
    if (!QTreeView::edit(label, trigger, event))
        return false;
    m_editItem = label.row();
    m_editReported = false;
    return true;
}

// The delegate calls this when an edit is committed, which Qt does before it closes the editor.
// The flag keeps closeEditor from reporting the same edit again as cancelled.
void CPlayListCtrl::reportLabelEdit(int item, const QString &text) {
    m_editReported = true;
    emit labelEditEnded(item, text, true);
}

// The edit's state is copied and reset before the base class runs, because a hint to go on to the
// next item can open a new editor inside that call and note a new item. An edit that closes
// without having been reported was given up, and is announced with false and no text.
void CPlayListCtrl::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) {
    const int item = m_editItem;
    const bool reported = m_editReported;
    m_editItem = -1;
    m_editReported = false;
    QTreeView::closeEditor(editor, hint);
    if (item >= 0 && !reported)
        emit labelEditEnded(item, QString(), false);
}

void CPlayListCtrl::addColorSet(const ControlColorSet &set) {
    colorManager->addColorSet(set);
    viewport()->update();
}

ControlColorSet CPlayListCtrl::getDefaultColorSet() const {
    return colorManager->getDefaultColorSet();
}

void CPlayListCtrl::setLimitGuide(int count) {
    limitGuideCount = count;
    viewport()->update();
}

// The order is the manager's own, whereas getSelectedItemIndexes goes by row number.
std::unique_ptr<CItemEnumerater> CPlayListCtrl::getSelectedItems() const {
    return selectionManager->enumerate();
}

void CPlayListCtrl::selectAll() {
    const int count = m_model->rowCount();
    if (count > 0)
        selectionModel()->select(QItemSelection(itemIndex(0), itemIndex(count - 1)),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows selected before the call are not part of the change Qt signals, so the manager hears
    // just of the new ones. This last call covers all rows by count.
    selectionManager->selectAllInOrder(count);
}

bool CPlayListCtrl::addListener(CListCtrlNotifyListener *listener) {
    return notifier->addListener(listener);
}

bool CPlayListCtrl::removeListener(CListCtrlNotifyListener *listener) {
    return notifier->removeListener(listener);
}

// Turns Qt's cell ranges into one change per item, holding the new state and then the old one.
// Deselections go first. Selecting item 3 while it has the focus reports focused and selected as
// new, and focused as old.
void CPlayListCtrl::onSelectionChanged(const QItemSelection &selected,
                                       const QItemSelection &deselected) {
    const auto rowsOf = [](const QItemSelection &selection) {
        // A selected row brings one index per column; the set folds them into one row number and
        // keeps the rows in rising order.
        std::set<int> rows;
        for (const QModelIndex &index : selection.indexes())
            if (index.isValid())
                rows.insert(index.row());
        return rows;
    };
    const int focused = getFocusedItem();
    bool focusedChanged = false;
    for (int row : rowsOf(deselected)) {
        // A row can turn up among the deselected cells and still be selected; nothing has changed
        // for such an item.
        if (selectionModel()->isSelected(itemIndex(row)))
            continue;
        const unsigned focus = row == focused ? unsigned(LVIS_FOCUSED) : 0u;
        selectionManager->onItemChanged({row, LVIF_STATE, focus, focus | LVIS_SELECTED});
        focusedChanged |= row == focused;
    }
    for (int row : rowsOf(selected)) {
        const unsigned focus = row == focused ? unsigned(LVIS_FOCUSED) : 0u;
        selectionManager->onItemChanged({row, LVIF_STATE, focus | LVIS_SELECTED, focus});
        focusedChanged |= row == focused;
    }
    // However many items change, the listeners get one call from here, and just when the focused
    // item is among them.
    if (focusedChanged)
        notifier->notifyItemChanged(this);
}

// One click can move the focus and change the selection, so listeners may be called from here and
// from onSelectionChanged for the same click. Losing the current item altogether is not announced
// here.
void CPlayListCtrl::onCurrentChanged(const QModelIndex &current, const QModelIndex &) {
    if (current.isValid())
        notifier->notifyItemChanged(this);
}

void CPlayListCtrl::updateMetrics() {
    // QFontInfo tells the pixel size of the font really in use, also where the font was set in
    // points and its own pixel size is unset.
    const QFontInfo info(font());
    m_metrics = computeRowMetrics(info.pixelSize(), cyBorder);
    textIndent = m_metrics.textIndent;
    // The rows take the new height at the next layout.
    scheduleDelayedItemsLayout();
}

void CPlayListCtrl::changeEvent(QEvent *event) {
    QTreeView::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        // The cached widths were measured with the old font and are keyed by text alone, so they
        // must go before the next paint.
        m_textWidths.clear();
        updateMetrics();
    } else if (event->type() == QEvent::PaletteChange)
        colorManager->rebuildDefaultPatterns();
}

// Collects what planRow needs to know about one row, in viewport coordinates. Columns are taken in
// the order shown and without hidden ones, so the leftmost visible column is the one planRow
// treats as column 0.
void CPlayListCtrl::drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                            const QModelIndex &index) const {
    if (!isOwnerDrawn()) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    const QHeaderView *columns = header();
    RowPaintInput row;
    row.item = index.row();
    const int left = columns->count() > 0 ? -columns->offset() : 0;
    // A list scrolled 30 pixels sideways starts its rows at -30. The 1 turns QRect's last pixel
    // row into the edge behind it.
    row.rowRect = {left, option.rect.top(), left + columns->length(), option.rect.bottom() + 1};
    for (int visual = 0; visual < columns->count(); ++visual) {
        const int logical = columns->logicalIndex(visual);
        if (columns->isSectionHidden(logical))
            continue;
        row.columnWidths.push_back(columns->sectionSize(logical));
        row.texts.push_back(itemIndex(row.item, logical).data().toString().toStdString());
    }
    row.selected = selectionModel()->isSelected(itemIndex(row.item));
    // The focus frame belongs to the current item only while the list has the keyboard focus.
    row.focused = hasFocus() && currentIndex().row() == row.item;
    row.fullRow = isFullRowSelect();

    const QFontMetrics metrics(font());
    RowPaintSettings settings;
    settings.limitGuideCount = limitGuideCount;
    settings.textIndent = textIndent;
    settings.cyBorder = cyBorder;
    settings.textWidth = [this, &metrics](const std::string &text) {
        return textWidth(metrics, QString::fromStdString(text));
    };
    // The plan is a member so that its storage is reused from row to row. planRow clears it first,
    // even when there are no columns to draw.
    planRow(row, settings, *colorManager, m_plan);
    paintPlan(*painter, m_plan);
}

// The key is the text without the font, so the metrics passed in must be those of the control's
// current font.
int CPlayListCtrl::textWidth(const QFontMetrics &metrics, const QString &text) const {
    // Rows scroll into view again and again with the same texts: measuring
    // each once saves laying it out twice per paint. The cache stays small.
    if (const auto found = m_textWidths.constFind(text); found != m_textWidths.constEnd())
        return *found;
    // A full cache is emptied at once, with no record of which texts are old; the rows in view are
    // simply measured again at the next paint.
    if (m_textWidths.size() >= 4096)
        m_textWidths.clear();
    const int width = metrics.horizontalAdvance(text);
    m_textWidths.insert(text, width);
    return width;
}

// Carries out the operations in the order given, since later ones are meant to lie over earlier
// ones.
void CPlayListCtrl::paintPlan(QPainter &painter, const std::vector<RowPaintOp> &plan) const {
    painter.save();
    // Patterns and hatches line up with the viewport's origin, as brushes
    // line up with the window's origin.
    painter.setBrushOrigin(0, 0);
    const QFontMetrics metrics(font());
    for (const RowPaintOp &op : plan) {
        const QRect rect = toQRect(op.rect);
        switch (op.kind) {
        case RowPaintOp::Fill:
        case RowPaintOp::SolidStrip:
            painter.fillRect(rect, toQColor(op.color));
            break;
        case RowPaintOp::HatchStrip:
            // The hatch brush paints just its lines, so the gaps need the background laid down
            // first.
            painter.fillRect(rect, toQColor(op.backColor));
            painter.fillRect(rect, QBrush(toQColor(op.color), Qt::BDiagPattern));
            break;
        case RowPaintOp::Text: {
            painter.setPen(toQColor(op.color));
            const QString text = QString::fromStdString(op.text);
            painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             textWidth(metrics, text) <= rect.width()
                                 ? text
                                 : metrics.elidedText(text, Qt::ElideRight, rect.width()));
            break;
        }
        case RowPaintOp::Frame: {
            // Without a pattern there is nothing to draw the frame with, and an empty rectangle
            // has no edges.
            if (!op.pattern || rect.isEmpty())
                break;
            const QBrush brush = patternBrush(*op.pattern);
            // The four sides are strips one pixel thick. QRect's right and bottom are the last
            // pixels inside, so the far sides stay within the rectangle.
            painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), 1), brush);
            painter.fillRect(QRect(rect.left(), rect.bottom(), rect.width(), 1), brush);
            painter.fillRect(QRect(rect.left(), rect.top(), 1, rect.height()), brush);
            painter.fillRect(QRect(rect.right(), rect.top(), 1, rect.height()), brush);
            break;
        }
        }
    }
    painter.restore();
}
