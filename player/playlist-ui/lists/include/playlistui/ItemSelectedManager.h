// The order in which the items of a list were selected, and a forward
// enumerator over item indexes that hands a selection on in that order.
#pragma once

#include <memory>
#include <vector>

class CItemEnumerater {
  public:
    virtual ~CItemEnumerater() = default;
    virtual bool isEnd() const = 0;
    virtual void next() = 0;
    virtual int getItem() const = 0;
};

class CItemEnumeraterImpl : public CItemEnumerater {
  public:
    explicit CItemEnumeraterImpl(std::vector<int> items) : items(std::move(items)) {}
    bool isEnd() const override { return position >= items.size(); }
    void next() override {
        if (position < items.size())
            ++position;
    }
    // -1 once the end is passed.
    int getItem() const override { return isEnd() ? -1 : items[position]; }

  private:
    std::vector<int> items;
    std::size_t position = 0;
};

// One item change as the list view reports it (the members of NMLISTVIEW
// the selection order needs).
struct ListItemChange {
    int iItem = -1;
    unsigned uChanged = 0;
    unsigned uNewState = 0;
    unsigned uOldState = 0;
};

class CItemSelectedManager {
  public:
    // Numbers an item that became selected, clears one that lost it. A change
    // of an item outside the entries changes nothing, except a change of every
    // item at once (iItem -1) losing the selection, which clears every entry:
    // otherwise the stale numbers would come back in the next enumeration.
    void onItemChanged(const ListItemChange &change);
    // An entry 0 at the index, appended at the end; an index past the end
    // (or negative) changes nothing.
    void insertItem(int item);
    // Removes the entry; an index outside the entries changes nothing.
    void deleteItem(int item);
    void deleteAllItems();
    // The entries in a new order: order[i] is the index of the entry that
    // comes to i, each once; any other order changes nothing.
    void reorderItems(const std::vector<int> &order);
    // Every item selected in index order: entries 1 .. count.
    void selectAllInOrder(int count);
    // The selected indexes in the order of selection; null when none is
    // selected. The caller owns it.
    std::unique_ptr<CItemEnumerater> enumerate() const;
    // Whether dropping the selection inside its own list at dropIndex can
    // change anything: a block selected one item after the other is not
    // moved into itself.
    bool isMovePermitted(int dropIndex) const;

    int getEntryCount() const { return int(orders.size()); }
    int getNextOrder() const { return nextOrder; }

  private:
    std::vector<int> selectedInOrder() const;

    int nextOrder = 1;
    std::vector<int> orders;
};
