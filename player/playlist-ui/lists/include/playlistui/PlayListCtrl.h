// The list control of the My List dialog's four lists: a report-form list
// (a QTreeView over a model it owns) with the list-view calls and styles the
// dialog uses, owner drawing with colour sets taken by row, a limit guide,
// checker focus frames, the order in which items were selected, and the
// listeners it tells when the focused item changes state.
//
// Items are rows, sub-items columns; indexes as the list view counts them.
// The control is its own CListCtrlNotifier: listeners get it back with a
// dynamic cast.
#pragma once

#include "playlistui/ControlColorManager.h"
#include "playlistui/ItemSelectedManager.h"
#include "playlistui/ListCtrlNotifier.h"
#include "playlistui/ListRowPainter.h"

#include <QHash>
#include <QTreeView>

#include <memory>
#include <vector>

class PlayListItemModel;

class CPlayListCtrl : public QTreeView, public CListCtrlNotifier, public CControlColorTarget {
    Q_OBJECT

  public:
    // The list-view styles the control takes.
    enum Style : unsigned {
        LVS_SINGLESEL = 0x0004,
        LVS_SORTASCENDING = 0x0010,
        LVS_EDITLABELS = 0x0200,
        LVS_OWNERDRAWFIXED = 0x0400,
        LVS_NOCOLUMNHEADER = 0x4000,
    };
    enum ExtendedStyle : unsigned { LVS_EX_FULLROWSELECT = 0x0020 };
    // SM_CYBORDER.
    static constexpr int cyBorder = 1;

    explicit CPlayListCtrl(QWidget *parent = nullptr);
    ~CPlayListCtrl() override;

    // ---- styles ----
    void modifyStyle(unsigned remove, unsigned add);
    unsigned getStyle() const { return m_style; }
    void setExtendedStyle(unsigned style);
    unsigned getExtendedStyle() const { return m_exStyle; }
    bool isOwnerDrawn() const { return m_style & LVS_OWNERDRAWFIXED; }
    bool isFullRowSelect() const { return m_exStyle & LVS_EX_FULLROWSELECT; }
    // Files dropped from the desktop reach the listeners' on_drop_files.
    void dragAcceptFiles(bool accept);
    // The background of the area without rows (and of rows the list view draws itself).
    void setBkColor(playlistui::COLORREF color) override;

    // ---- columns and items ----
    int insertColumn(int column, const QString &heading, int width);
    bool deleteColumn(int column);
    int getColumnCount() const;
    int getColumnWidth(int column) const;
    void setColumnWidth(int column, int width);
    // Where the item went (its sorted place in a sorted list); -1 when the
    // index lies outside 0 .. count.
    int insertItem(int item, const QString &text);
    bool setItemText(int item, int column, const QString &text);
    QString getItemText(int item, int column) const;
    bool setItemData(int item, quintptr data);
    quintptr getItemData(int item) const;
    bool deleteItem(int item);
    bool deleteAllItems();
    // Moves the items (ascending, each once) before item `before`, or to the
    // end when `before` is past the items, keeping their order; the
    // selection, its order and the focus stay with their items. False, and
    // nothing moves, for items outside the list or out of order.
    bool moveItems(const std::vector<int> &items, int before);
    int getItemCount() const;

    // ---- selection and focus ----
    // LVIS_SELECTED and LVIS_FOCUSED of the mask take their value from state;
    // focusing an item does not select it.
    bool setItemState(int item, unsigned state, unsigned mask);
    unsigned getItemState(int item, unsigned mask) const;
    int getSelectedCount() const;
    // The selected items in index order.
    std::vector<int> getSelectedItemIndexes() const;
    // The first selected item after `after` (-1: from the start), or -1.
    int getNextSelectedItem(int after = -1) const;
    int getFocusedItem() const;
    bool ensureVisible(int item);
    int getTopIndex() const;
    int getCountPerPage() const;
    // Starts editing the item's label (with LVS_EDITLABELS); labelEditEnded
    // reports the end, and the control writes nothing itself.
    bool editLabel(int item);

    // ---- owner drawing ----
    void addColorSet(const ControlColorSet &set) override;
    ControlColorSet getDefaultColorSet() const override;
    void setLimitGuide(int count);
    int getLimitGuide() const { return limitGuideCount; }
    int getRowHeight() const { return m_metrics.rowHeight; }
    // The height of the rows as laid out (owner-drawn or not).
    int getRowHeightInView() const;
    int getTextIndent() const { return textIndent; }
    CControlColorManager &getColorManager() { return *colorManager; }

    // ---- selection order ----
    // The selected items in the order they were selected; null when none is.
    std::unique_ptr<CItemEnumerater> getSelectedItems() const;
    // Selects every item; the selection order becomes the index order.
    void selectAll() override;
    const CItemSelectedManager &getSelectionManager() const { return *selectionManager; }

    // ---- CListCtrlNotifier ----
    bool addListener(CListCtrlNotifyListener *listener) override;
    bool removeListener(CListCtrlNotifyListener *listener) override;

  signals:
    // The end of a label edit: the new text when accepted, nothing when cancelled.
    void labelEditEnded(int item, const QString &text, bool accepted);

  protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
    void changeEvent(QEvent *event) override;
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    CListCtrlNotifierImpl &getNotifier() { return *notifier; }
    CItemSelectedManager &selectionManagerRef() { return *selectionManager; }

  private:
    friend class PlayListItemDelegate;
    void reportLabelEdit(int item, const QString &text);
    void updateMetrics();
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);
    void onCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    QModelIndex itemIndex(int item, int column = 0) const;
    void paintPlan(QPainter &painter, const std::vector<RowPaintOp> &plan) const;
    int textWidth(const QFontMetrics &metrics, const QString &text) const;

    int limitGuideCount = 0;
    std::unique_ptr<CListCtrlNotifierImpl> notifier;
    std::unique_ptr<CControlColorManager> colorManager;
    int textIndent = 0;
    std::unique_ptr<CItemSelectedManager> selectionManager;

    PlayListItemModel *m_model = nullptr;
    unsigned m_style = 0;
    unsigned m_exStyle = 0;
    ListRowMetrics m_metrics;
    int m_editItem = -1;
    bool m_editReported = false;
    mutable std::vector<RowPaintOp> m_plan;
    mutable QHash<QString, int> m_textWidths;
};
