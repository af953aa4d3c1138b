// The check tree on a wizard page: a tree widget that shows a
// CCheckTreeModel. The item image is a check box (left 16 pixels) and a
// folder (right 16 pixels); a press on the box toggles the item's check, also
// each press of a double click, and never expands or collapses the item.
#pragma once

#include "wizards/CheckTreeModel.h"

#include <QIcon>
#include <QTreeWidget>

#include <array>
#include <vector>

class CCheckTreeCtrl : public QTreeWidget, private CCheckTreeModel::CObserver {
    Q_OBJECT
  public:
    using Item = CheckTreeCtrl::Item;

    explicit CCheckTreeCtrl(QWidget *parent = nullptr);
    ~CCheckTreeCtrl() override;

    // Shows the model (borrowed; it outlives the control or is unbound first
    // with nullptr) and follows its changes.
    void bindModel(CCheckTreeModel *model);
    CCheckTreeModel *checkModel() const { return m_model; }

    // Forwarded to the model.
    void setNotifier(std::unique_ptr<CheckTreeCtrl::CNotifier> notifier);
    bool getCheck(Item item, int &state) const;
    bool setCheck(Item item, int state);
    bool toggleCheck(Item item);

    // The item whose check box lies under the point of the viewport, or NullItem.
    Item hitTestCheck(const QPoint &point) const;
    QTreeWidgetItem *widgetItem(Item item) const;
    Item itemOf(const QTreeWidgetItem *widget) const;
    // The rectangle of an item's check box in viewport coordinates.
    QRect checkBoxRect(Item item) const;

    // The eight item images, 32x16 each.
    static const std::array<QPixmap, 8> &itemImages();
    // The icon of an item with these images (normal, selected).
    static const QIcon &itemIcon(int image, int selected);

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

  private:
    void itemsCleared() override;
    void itemInserted(Item item) override;
    void imagesChanged(Item item) override;
    void expandedChanged(Item item) override;
    void fill();
    // A new widget item of the model's item, not yet in the tree.
    QTreeWidgetItem *makeWidget(Item item);
    QRect iconRect(QTreeWidgetItem *widget) const;

    CCheckTreeModel *m_model = nullptr;
    std::vector<QTreeWidgetItem *> m_widgets; // by item handle - 1
};
