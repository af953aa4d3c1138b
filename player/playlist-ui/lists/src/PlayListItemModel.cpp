/*
 * Keeps a flat table of strings, with one number per row and a heading per column, and serves it
 * through Qt's table model interface. Each row holds exactly m_columns texts and m_headings holds
 * as many entries, so a column change updates headings, rows and count together between its begin
 * and end calls. Index-based reads and writes first pass one bounds check. Sorting only works out
 * a permutation and hands it to the reordering step, which moves the rows and remaps the
 * persistent indexes inside a layout change.
 */
#include "PlayListItemModel.h"

#include <algorithm>
#include <numeric>

int PlayListItemModel::rowCount(const QModelIndex &parent) const {
    // Cells have no children, so a valid parent reports zero rows and the table stays flat.
    return parent.isValid() ? 0 : int(m_items.size());
}

int PlayListItemModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_columns;
}

// A valid index already has a row and column of at least 0, so only the upper bounds are tested.
// The model comparison turns away indexes of another model, such as a proxy.
bool PlayListItemModel::holds(const QModelIndex &index) const {
    return index.isValid() && index.model() == this && index.row() < int(m_items.size()) &&
           index.column() < m_columns;
}

QString PlayListItemModel::text(int row, int column) const {
    if (row < 0 || row >= int(m_items.size()) || column < 0 || column >= m_columns)
        return {};
    return m_items[std::size_t(row)].texts[column];
}

QVariant PlayListItemModel::data(const QModelIndex &index, int role) const {
    if (!holds(index))
        return {};
    const Item &item = m_items[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.texts[index.column()];
    case ItemDataRole:
        return index.column() == 0 ? QVariant::fromValue(item.data) : QVariant();
    default:
        return {};
    }
}

bool PlayListItemModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    if (!holds(index))
        return false;
    Item &item = m_items[std::size_t(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        QString text = value.toString();
        // An unchanged text counts as success but emits nothing, which spares the views an update.
        if (item.texts[index.column()] == text)
            return true;
        item.texts[index.column()] = std::move(text);
        emit dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
        return true;
    }
    if (role == ItemDataRole && index.column() == 0) {
        // A value that does not convert to a number is stored as 0.
        item.data = value.value<quintptr>();
        emit dataChanged(index, index, {ItemDataRole});
        return true;
    }
    return false;
}

QVariant PlayListItemModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A heading that was not set falls through to the base class, which shows the section's number
    // counted from 1.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < m_columns && m_headings[section].isValid())
        return m_headings[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

bool PlayListItemModel::setHeaderData(int section, Qt::Orientation orientation,
                                      const QVariant &value, int role) {
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) ||
        section < 0 || section >= m_columns)
        return false;
    // The conversion makes even an invalid value a set, empty heading, so the section number does
    // not come back.
    m_headings[section] = value.toString();
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags PlayListItemModel::flags(const QModelIndex &index) const {
    if (!holds(index))
        return Qt::NoItemFlags;
    // Only the label is edited.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable |
           (index.column() == 0 ? Qt::ItemIsEditable : Qt::NoItemFlags);
}

bool PlayListItemModel::insertRows(int row, int count, const QModelIndex &parent) {
    if (parent.isValid() || row < 0 || row > int(m_items.size()) || count <= 0)
        return false;
    // The announced range is inclusive: three rows inserted at 2 are announced as 2 to 4.
    // Inserting at the row count appends.
    beginInsertRows({}, row, row + count - 1);
    Item empty;
    for (int c = 0; c < m_columns; ++c)
        empty.texts.append(QString());
    m_items.insert(m_items.begin() + row, std::size_t(count), empty);
    endInsertRows();
    return true;
}

// Refuses a model without columns, because the text needs a column 0 to go to; the remaining
// columns are filled with empty texts.
bool PlayListItemModel::insertItem(int row, const QString &text) {
    if (row < 0 || row > int(m_items.size()) || m_columns == 0)
        return false;
    beginInsertRows({}, row, row);
    Item item;
    item.texts.append(text);
    for (int c = 1; c < m_columns; ++c)
        item.texts.append(QString());
    m_items.insert(m_items.begin() + row, std::move(item));
    endInsertRows();
    return true;
}

bool PlayListItemModel::removeRows(int row, int count, const QModelIndex &parent) {
    if (parent.isValid() || row < 0 || count <= 0 || row + count > int(m_items.size()))
        return false;
    beginRemoveRows({}, row, row + count - 1);
    m_items.erase(m_items.begin() + row, m_items.begin() + row + count);
    endRemoveRows();
    return true;
}

bool PlayListItemModel::insertColumns(int column, int count, const QModelIndex &parent) {
    if (parent.isValid() || column < 0 || column > m_columns || count <= 0)
        return false;
    beginInsertColumns({}, column, column + count - 1);
    for (int c = 0; c < count; ++c)
        m_headings.insert(column, QVariant());
    // Cells shift together with their headings: one column inserted at 1 turns the texts a, b into
    // a, empty, b.
    for (Item &item : m_items)
        for (int c = 0; c < count; ++c)
            item.texts.insert(column, QString());
    m_columns += count;
    endInsertColumns();
    return true;
}

bool PlayListItemModel::removeColumns(int column, int count, const QModelIndex &parent) {
    if (parent.isValid() || column < 0 || count <= 0 || column + count > m_columns)
        return false;
    beginRemoveColumns({}, column, column + count - 1);
    m_headings.remove(column, count);
    for (Item &item : m_items)
        item.texts.remove(column, count);
    m_columns -= count;
    endRemoveColumns();
    return true;
}

// Sorts row numbers instead of items, so the comparisons read rows that stay put. The texts b, a,
// c, a give the order 1, 3, 0, 2 in ascending order.
void PlayListItemModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= m_columns)
        return;
    std::vector<int> rows(m_items.size());
    std::iota(rows.begin(), rows.end(), 0);
    std::stable_sort(rows.begin(), rows.end(), [&](int a, int b) {
        const QString &left = m_items[std::size_t(a)].texts[column];
        const QString &right = m_items[std::size_t(b)].texts[column];
        // Descending order swaps the operands instead of negating the result, so equal texts still
        // compare as equal and keep their present order.
        return order == Qt::AscendingOrder ? left.compare(right) < 0 : right.compare(left) < 0;
    });
    reorder(rows);
}

void PlayListItemModel::reorder(const std::vector<int> &order) {
    const int count = int(m_items.size());
    if (int(order.size()) != count)
        return;
    // The inverse of order: the new row of each old one. For 3, 4, 0, 1, 2 it becomes 2, 3, 4, 0,
    // 1. An entry other than -1 also shows that the row was already named, so a repeated row is
    // refused before anything is emitted.
    std::vector<int> newRow(order.size(), -1);
    for (int i = 0; i < count; ++i) {
        const int from = order[std::size_t(i)];
        if (from < 0 || from >= count || newRow[std::size_t(from)] != -1)
            return;
        newRow[std::size_t(from)] = i;
    }
    // This must come before the persistent indexes are read, since listeners may create some of
    // theirs in response to it.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex &index : before)
        after.append(index.isValid() && index.row() < count
                         ? createIndex(newRow[std::size_t(index.row())], index.column())
                         : QModelIndex());
    changePersistentIndexList(before, after);
    std::vector<Item> items;
    items.reserve(m_items.size());
    // Each item is moved from once, because the check above proved that order is a permutation.
    for (int from : order)
        items.push_back(std::move(m_items[std::size_t(from)]));
    m_items = std::move(items);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
