/*
 * Shows a CCheckTreeModel as a Qt tree whose icons combine a check box and a folder. The model
 * supplies texts, images and expansion; each widget item keeps just a reference and an item number
 * and asks the model when drawn. bindModel() registers the view as observer and fills it, after
 * which itemInserted(), imagesChanged(), expandedChanged() and itemsCleared() keep it in step.
 * m_widgets holds the widget of item n in slot n - 1. A click on a box goes to the model through
 * toggleCheck(), and the icon is redrawn once the model reports imagesChanged().
 */
#include "wizards/CheckTreeCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionViewItem>

namespace {

// A 16x16 check box: 0 empty, 1 blue tick, 2 grey tick, 3 hatched.
void drawBox(QPainter &painter, int kind) {
    const QRect box(2, 2, 12, 12);
    painter.fillRect(box, Qt::white);
    if (kind == 3)
        painter.fillRect(box, QBrush(QColor(128, 128, 128), Qt::BDiagPattern));
    painter.setPen(QColor(64, 64, 64));
    // drawRect() with a one-pixel pen covers one pixel more than the size, so the outline is
    // shrunk to stay on the filled 12x12 square.
    painter.drawRect(box.adjusted(0, 0, -1, -1));
    if (kind == 1 || kind == 2) {
        QPen tick(kind == 1 ? QColor(0, 64, 224) : QColor(150, 150, 150), 2);
        painter.setPen(tick);
        painter.drawPolyline(QPolygon({QPoint(4, 8), QPoint(7, 11), QPoint(12, 4)}));
    }
}

// A 16x16 folder, closed or open.
void drawFolder(QPainter &painter, bool open) {
    painter.setPen(QColor(140, 100, 20));
    painter.setBrush(QColor(240, 200, 80));
    // The folder starts at x 17, clear of the 16 pixels that belong to the box and to
    // hitTestCheck().
    painter.drawRect(QRect(17, 3, 5, 2));
    if (open) {
        painter.drawRect(QRect(17, 5, 12, 8));
        painter.setBrush(QColor(250, 225, 130));
        painter.drawPolygon(
            QPolygon({QPoint(19, 8), QPoint(31, 8), QPoint(29, 13), QPoint(17, 13)}));
    } else {
        painter.drawRect(QRect(17, 5, 13, 8));
    }
}

// A tree widget item that shows a model item: its text and icon are read
// from the model when the view asks, so a fill stores nothing per item but
// the item itself.
constexpr int CheckItemType = QTreeWidgetItem::UserType + 1;

class CheckItem : public QTreeWidgetItem {
  public:
    CheckItem(const CCheckTreeModel &model, CheckTreeCtrl::Item item)
        : QTreeWidgetItem(CheckItemType), model(model), item(item) {}

    QVariant data(int column, int role) const override {
        if (column == 0 && role == Qt::DisplayRole)
            // Texts are shown as they are: a "&" is no mnemonic in a tree.
            return QString::fromStdString(model.getText(item));
        if (column == 0 && role == Qt::DecorationRole) {
            int image = 0, selected = 0;
            model.getItemImage(item, image, selected);
            return CCheckTreeCtrl::itemIcon(image, selected);
        }
        return QTreeWidgetItem::data(column, role);
    }
    // The model's images of the item changed.
    void imagesChanged() { emitDataChanged(); }

    // Only a reference, so the widget items must be gone before the model is; bindModel() with
    // null clears them.
    const CCheckTreeModel &model;
    const CheckTreeCtrl::Item item;
};

} // namespace

const std::array<QPixmap, 8> &CCheckTreeCtrl::itemImages() {
    static const std::array<QPixmap, 8> images = [] {
        std::array<QPixmap, 8> made;
        for (int i = 0; i < 8; ++i) {
            QPixmap image(32, 16);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            // An image number is twice the box kind, plus 1 for an open folder: image 5 is the
            // grey tick, kind 2, with the open folder.
            drawBox(painter, i / 2);
            drawFolder(painter, i % 2 == 1);
            painter.end();
            made[std::size_t(i)] = image;
        }
        return made;
    }();
    return images;
}

CCheckTreeCtrl::CCheckTreeCtrl(QWidget *parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setColumnCount(1);
    setIconSize(QSize(32, 16));
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Moves without a pressed button must arrive for the hand cursor over a box.
    setMouseTracking(true);
}

// The model may outlive the view and must not call it afterwards; a bound model has to be still
// alive here.
CCheckTreeCtrl::~CCheckTreeCtrl() {
    if (m_model)
        m_model->setObserver(nullptr);
}

void CCheckTreeCtrl::bindModel(CCheckTreeModel *model) {
    if (m_model)
        m_model->setObserver(nullptr);
    m_model = model;
    if (m_model)
        m_model->setObserver(this);
    fill();
}

// The notifier goes to the model bound at this moment; with none it is destroyed on return.
void CCheckTreeCtrl::setNotifier(std::unique_ptr<CheckTreeCtrl::CNotifier> notifier) {
    if (m_model)
        m_model->setNotifier(std::move(notifier));
}

bool CCheckTreeCtrl::getCheck(Item item, int &state) const {
    return m_model && m_model->getCheck(item, state);
}

bool CCheckTreeCtrl::setCheck(Item item, int state) {
    return m_model && m_model->setCheck(item, state);
}

bool CCheckTreeCtrl::toggleCheck(Item item) {
    return m_model && m_model->toggleCheck(item);
}

// The icon of an image pair: eight images make 64 pairs, each icon made once
// and shared by every item that shows it.
const QIcon &CCheckTreeCtrl::itemIcon(int image, int selected) {
    static std::array<QIcon, 64> icons;
    // The remainder keeps the index inside the 64 icons: image 2 with selected image 3 gives 2 * 8
    // + 3 = 19.
    const std::size_t normal = std::size_t(image) % 8, chosen = std::size_t(selected) % 8;
    QIcon &icon = icons[normal * 8 + chosen];
    if (icon.isNull()) {
        const auto &images = itemImages();
        icon.addPixmap(images[normal], QIcon::Normal);
        icon.addPixmap(images[chosen], QIcon::Selected);
    }
    return icon;
}

void CCheckTreeCtrl::fill() {
    clear();
    m_widgets.clear();
    if (!m_model)
        return;
    // The items are made and linked before the tree widget holds any of
    // them, each parent's children in one call, and handed over in one call:
    // one by one, every insertion would grow the lists again and update the
    // view's model.
    m_widgets.assign(m_model->size(), nullptr);
    // Every widget exists before any is linked, so the linking does not depend on the order of
    // parents and children.
    m_model->forEach([this](Item item, int) { makeWidget(item); });
    auto widgetsOf = [this](const std::vector<Item> &items) {
        QList<QTreeWidgetItem *> widgets;
        widgets.reserve(qsizetype(items.size()));
        for (Item each : items)
            widgets.append(m_widgets[each - 1]);
        return widgets;
    };
    m_model->forEach([&](Item item, int) {
        const std::vector<Item> &children = m_model->getChildren(item);
        if (!children.empty())
            m_widgets[item - 1]->addChildren(widgetsOf(children));
    });
    addTopLevelItems(widgetsOf(m_model->getRoots()));
    // Expansion comes last because setExpanded() has no effect on an item that is not yet in a
    // tree widget.
    m_model->forEach([this](Item item, int) {
        if (m_model->isExpanded(item))
            m_widgets[item - 1]->setExpanded(true);
    });
}

// clear() deletes the widget items, so the slots pointing at them have to go as well.
void CCheckTreeCtrl::itemsCleared() {
    clear();
    m_widgets.clear();
}

QTreeWidgetItem *CCheckTreeCtrl::makeWidget(Item item) {
    auto *widget = new CheckItem(*m_model, item);
    if (m_widgets.size() < item)
        m_widgets.resize(item, nullptr);
    m_widgets[item - 1] = widget;
    return widget;
}

// A parent has to be reported before its children, since its slot is used without a check.
void CCheckTreeCtrl::itemInserted(Item item) {
    const Item parent = m_model->getParent(item);
    QTreeWidgetItem *widget = makeWidget(item);
    if (parent == CheckTreeCtrl::NullItem)
        addTopLevelItem(widget);
    else
        m_widgets[parent - 1]->addChild(widget);
}

void CCheckTreeCtrl::imagesChanged(Item item) {
    if (QTreeWidgetItem *widget = widgetItem(item))
        static_cast<CheckItem *>(widget)->imagesChanged();
}

void CCheckTreeCtrl::expandedChanged(Item item) {
    if (QTreeWidgetItem *widget = widgetItem(item))
        widget->setExpanded(m_model->isExpanded(item));
}

QTreeWidgetItem *CCheckTreeCtrl::widgetItem(Item item) const {
    if (item == CheckTreeCtrl::NullItem || item > m_widgets.size())
        return nullptr;
    return m_widgets[item - 1];
}

// The type check makes the cast valid, and the last comparison accepts only the widget that its
// slot still holds.
CCheckTreeCtrl::Item CCheckTreeCtrl::itemOf(const QTreeWidgetItem *widget) const {
    if (!widget || widget->type() != CheckItemType || widget->treeWidget() != this)
        return CheckTreeCtrl::NullItem;
    const Item item = static_cast<const CheckItem *>(widget)->item;
    return widgetItem(item) == widget ? item : CheckTreeCtrl::NullItem;
}

// Asks the style where the icon lies, given the item's own text and icon, so that the click area
// follows the painted picture and its indentation.
QRect CCheckTreeCtrl::iconRect(QTreeWidgetItem *widget) const {
    const QModelIndex index = indexFromItem(widget);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    option.features |= QStyleOptionViewItem::HasDecoration;
    option.decorationSize = iconSize();
    option.icon = widget->icon(0);
    option.text = widget->text(0);
    option.features |= QStyleOptionViewItem::HasDisplay;
    return style()->subElementRect(QStyle::SE_ItemViewItemDecoration, &option, this);
}

QRect CCheckTreeCtrl::checkBoxRect(Item item) const {
    QTreeWidgetItem *widget = widgetItem(item);
    if (!widget)
        return {};
    const QRect icon = iconRect(widget);
    return QRect(icon.left(), icon.top(), 16, icon.height());
}

CCheckTreeCtrl::Item CCheckTreeCtrl::hitTestCheck(const QPoint &point) const {
    QTreeWidgetItem *widget = itemAt(point);
    if (!widget)
        return CheckTreeCtrl::NullItem;
    const QRect icon = iconRect(widget);
    // Only the left 16 of 32 pixels count: with the icon at x 40, 40 to 55 hit the box and 56 is
    // the folder.
    if (!icon.contains(point) || point.x() >= icon.left() + 16)
        return CheckTreeCtrl::NullItem;
    return itemOf(widget);
}

void CCheckTreeCtrl::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        // Item numbers start at 1, so a hit is true here. It is consumed before the base class can
        // change the selection.
        if (const Item item = hitTestCheck(event->position().toPoint())) {
            toggleCheck(item);
            event->accept();
            return;
        }
    }
    QTreeWidget::mousePressEvent(event);
}

// Qt sends the second press of a quick pair as a double click, so without this two fast clicks
// would toggle once and the base class would get the second.
void CCheckTreeCtrl::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) {
        if (const Item item = hitTestCheck(event->position().toPoint())) {
            toggleCheck(item);
            event->accept();
            return;
        }
    }
    QTreeWidget::mouseDoubleClickEvent(event);
}

void CCheckTreeCtrl::mouseMoveEvent(QMouseEvent *event) {
    if (hitTestCheck(event->position().toPoint()))
        viewport()->setCursor(Qt::PointingHandCursor);
    else
        viewport()->unsetCursor();
    QTreeWidget::mouseMoveEvent(event);
}
