// The rows of a list control: per item its cells' texts and one number of
// the caller's, answered on demand. A list of many rows costs a string per
// cell and nothing per cell besides; moving items reorders them in place
// (the selection and the current index follow their items) instead of
// taking and putting back rows.
#pragma once

#include <QAbstractTableModel>
#include <QStringList>
#include <QVariantList>

#include <vector>

class PlayListItemModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    // The role of the caller's number, kept with the item (column 0).
    static constexpr int ItemDataRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value,
                 int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                       int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool insertRows(int row, int count, const QModelIndex &parent = {}) override;
    bool removeRows(int row, int count, const QModelIndex &parent = {}) override;
    bool insertColumns(int column, int count, const QModelIndex &parent = {}) override;
    bool removeColumns(int column, int count, const QModelIndex &parent = {}) override;
    // A stable sort on the column's texts, compared case-sensitively.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // A row whose column 0 holds the text (the model has a column).
    bool insertItem(int row, const QString &text);
    // The text of a cell; empty outside the rows and columns.
    QString text(int row, int column) const;
    // Puts the rows in a new order: order[i] is the row that comes to i; it
    // holds every row once.
    void reorder(const std::vector<int> &order);

  private:
    struct Item {
        QStringList texts; // one per column
        quintptr data = 0;
    };
    bool holds(const QModelIndex &index) const;

    std::vector<Item> m_items;
    QVariantList m_headings; // invalid: not set
    int m_columns = 0;
};
