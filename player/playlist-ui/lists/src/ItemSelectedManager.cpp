/*
 * Remembers the order in which rows were selected. Each row has a number in orders, 0 when
 * unselected, otherwise drawn from the rising counter nextOrder; sorting the selected rows by that
 * number gives the selection order. Inserts, deletions and moves in the list must be repeated
 * here, or the numbers end up on the wrong rows.
 */
#include "playlistui/ItemSelectedManager.h"

#include "playlistui/ListGeometry.h"

#include <algorithm>
#include <cstdlib>

using namespace playlistui;

void CItemSelectedManager::onItemChanged(const ListItemChange &change) {
    // The mask is compared whole, so a change that reports anything besides the state is ignored
    // too.
    if (change.uChanged != LVIF_STATE)
        return;
    const bool nowSelected = change.uNewState & LVIS_SELECTED;
    const bool wasSelected = change.uOldState & LVIS_SELECTED;
    // Item -1 stands for all rows at once. Only a deselection is handled; the counter runs on, so
    // later numbers stay larger than earlier ones.
    if (change.iItem == -1) {
        if (wasSelected && !nowSelected)
            std::fill(orders.begin(), orders.end(), 0);
        return;
    }
    if (change.iItem < 0 || change.iItem >= int(orders.size()))
        return;
    // Only a real transition counts: a row already selected keeps its number, while one deselected
    // and selected again moves to the end of the order.
    if (nowSelected && !wasSelected)
        orders[std::size_t(change.iItem)] = nextOrder++;
    else if (!nowSelected && wasSelected)
        orders[std::size_t(change.iItem)] = 0;
}

void CItemSelectedManager::insertItem(int item) {
    if (item < 0 || item > int(orders.size()))
        return;
    orders.insert(orders.begin() + item, 0);
}

void CItemSelectedManager::deleteItem(int item) {
    if (item < 0 || item >= int(orders.size()))
        return;
    orders.erase(orders.begin() + item);
}

void CItemSelectedManager::deleteAllItems() {
    orders.clear();
    nextOrder = 1;
}

// Each entry of order names the old row that goes to that position: numbers 5, 0, 7 with order 2,
// 0, 1 become 7, 5, 0. The result is built aside, so a wrong size, a bad index or a duplicate
// leaves everything unchanged.
void CItemSelectedManager::reorderItems(const std::vector<int> &order) {
    if (order.size() != orders.size())
        return;
    std::vector<int> reordered;
    reordered.reserve(orders.size());
    std::vector<bool> taken(orders.size(), false);
    for (int from : order) {
        if (from < 0 || from >= int(orders.size()) || taken[std::size_t(from)])
            return;
        taken[std::size_t(from)] = true;
        reordered.push_back(orders[std::size_t(from)]);
    }
    orders = std::move(reordered);
}

void CItemSelectedManager::selectAllInOrder(int count) {
    deleteAllItems();
    for (int i = 0; i < count; ++i)
        orders.push_back(nextOrder++);
}

std::vector<int> CItemSelectedManager::selectedInOrder() const {
    std::vector<int> items;
    for (int i = 0; i < int(orders.size()); ++i)
        if (orders[std::size_t(i)] != 0)
            items.push_back(i);
    std::sort(items.begin(), items.end(),
              [this](int a, int b) { return orders[std::size_t(a)] < orders[std::size_t(b)]; });
    return items;
}

std::unique_ptr<CItemEnumerater> CItemSelectedManager::enumerate() const {
    std::vector<int> items = selectedInOrder();
    if (items.empty())
        return nullptr;
    return std::make_unique<CItemEnumeraterImpl>(std::move(items));
}

bool CItemSelectedManager::isMovePermitted(int dropIndex) const {
    const std::vector<int> items = selectedInOrder();
    if (items.empty())
        return false;
    // A run is one row, or neighbouring rows selected steadily upwards or downwards: 2, 3, 4 and
    // 4, 3, 2 are runs, 2, 4, 3 is not.
    bool run = items.size() == 1;
    if (!run && std::abs(items[1] - items[0]) == 1) {
        const int step = items[1] - items[0];
        run = true;
        for (std::size_t k = 2; k < items.size() && run; ++k)
            run = items[k] - items[k - 1] == step;
    }
    if (!run)
        return true;
    // For the run 2, 3, 4 the drop indexes 2 and 3 are refused and 4 is permitted. For a single
    // row the range is empty, so nothing is refused.
    const auto [low, high] = std::minmax_element(items.begin(), items.end());
    return !(*low <= dropIndex && dropIndex < *high);
}
