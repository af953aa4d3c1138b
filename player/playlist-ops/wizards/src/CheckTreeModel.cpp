/*
 * Holds a tree of check items and keeps ancestors and descendants in step when one is toggled. An
 * item is the one-based position of its node in a flat vector. A toggle sets the item's images
 * first, then works up through the ancestors and last down through the children. Image changes go
 * through setImages, which tells the observer, while the notifier hears only of changes of check
 * state.
 */
#include "wizards/CheckTreeModel.h"

namespace CheckTreeCtrl {

int stateOfImage(int image) {
    switch (image) {
    case 2:
        return Checked;
    case 4:
        return PartlyChecked;
    case 6:
        return Disabled;
    default:
        return Unchecked;
    }
}

} // namespace CheckTreeCtrl

using CheckTreeCtrl::NullItem;

CCheckTreeModel::CCheckTreeModel() : m_notifier(std::make_unique<CNullNotifier>()) {}

// A null argument installs a CNullNotifier, because notify() calls m_notifier without a test.
void CCheckTreeModel::setNotifier(std::unique_ptr<CheckTreeCtrl::CNotifier> notifier) {
    m_notifier = notifier ? std::move(notifier) : std::make_unique<CNullNotifier>();
}

bool CCheckTreeModel::getCheck(Item item, int &state) const {
    if (!isItem(item))
        return false;
    state = CheckTreeCtrl::stateOfImage(node(item).image);
    return true;
}

// False means that nothing was touched: unknown item, a state that cannot be requested, or one
// already set.
bool CCheckTreeModel::setCheck(Item item, int state) {
    if (state != CheckTreeCtrl::Unchecked && state != CheckTreeCtrl::Checked)
        return false;
    int current = 0;
    if (!getCheck(item, current) || current == state)
        return false;
    return toggleCheck(item);
}

// The new image is stored before updateParents runs, since that derives ancestors from their
// children's images. Image 0 becomes 2 and 2 or 4 becomes 0; another image, such as 6, is kept,
// yet the result is true.
bool CCheckTreeModel::toggleCheck(Item item) {
    if (!isItem(item))
        return false;
    const int old = node(item).image;
    int image = old, selected = node(item).selectedImage;
    if (old == 0) {
        image = 2;
        selected = 3;
    } else if (old == 2 || old == 4) {
        image = 0;
        selected = 1;
    }
    setImages(item, image, selected);
    notify(item, old, image);
    updateParents(item);
    updateChildren(item);
    return true;
}

// Images are stored before this call, so a handler that asks the model about the item sees its new
// state.
void CCheckTreeModel::notify(Item item, int oldImage, int newImage) {
    const int oldState = CheckTreeCtrl::stateOfImage(oldImage);
    const int newState = CheckTreeCtrl::stateOfImage(newImage);
    if (oldState == newState)
        return;
    CheckTreeCtrl::CheckChange change{this, item, newState, oldState};
    m_notifier->onCheckChanged(change);
}

// Goes from the nearest parent upwards, because each step reads images that the step below may
// just have changed. Children 2, 2, 0 give the parent 4 and 5; children 2, 2 give it 2. A disabled
// ancestor is passed over.
void CCheckTreeModel::updateParents(Item item) {
    // Iterative: every ancestor is visited once, however deep the tree.
    for (Item parent = node(item).parent; parent != NullItem; parent = node(parent).parent) {
        Node &above = node(parent);
        const int old = above.image;
        if (old == 6)
            continue;
        int image = old, selected = above.selectedImage;
        bool first = true;
        for (Item child : above.children) {
            const Node &each = node(child);
            if (first) {
                image = each.image;
                selected = each.selectedImage;
                first = false;
            } else if (each.image != image) {
                image = 4;
                selected = 5;
                break;
            } else {
                selected = each.selectedImage;
            }
        }
        setImages(parent, image, selected);
        notify(parent, old, image);
    }
}

// A disabled starting item passes nothing down. Otherwise each child takes the images before the
// recursion enters it, so they reach the whole branch.
void CCheckTreeModel::updateChildren(Item item) {
    const Node &from = node(item);
    if (from.image == 6)
        return;
    const int image = from.image, selected = from.selectedImage;
    // A copy: the notifier may not change the tree's shape, but a vector
    // reference must not be held across calls out of the model.
    const std::vector<Item> children = from.children;
    for (Item child : children) {
        const int old = node(child).image;
        setImages(child, image, selected);
        notify(child, old, image);
        updateChildren(child);
    }
}

void CCheckTreeModel::setImages(Item item, int image, int selectedImage) {
    Node &target = node(item);
    if (target.image == image && target.selectedImage == selectedImage)
        return;
    target.image = image;
    target.selectedImage = selectedImage;
    if (m_observer)
        m_observer->imagesChanged(item);
}

// The first item is 1. The parent's node is looked up after emplace_back, as growing the vector
// can move the nodes. The parent's image is not derived again here.
CCheckTreeModel::Item CCheckTreeModel::insertItem(Item parent, const std::string &text, int image,
                                                  int selectedImage) {
    if (parent != NullItem && !isItem(parent))
        return NullItem;
    m_items.emplace_back(parent, text, image, selectedImage);
    const Item item = m_items.size();
    (parent == NullItem ? m_roots : node(parent).children).push_back(item);
    if (m_observer)
        m_observer->itemInserted(item);
    return item;
}

void CCheckTreeModel::reserve(std::size_t items, Item parent, std::size_t children) {
    m_items.reserve(items);
    if (parent == NullItem || isItem(parent))
        (parent == NullItem ? m_roots : node(parent).children).reserve(children);
}

// Item numbers start again at 1 afterwards, so a number kept from before would name a different
// item.
void CCheckTreeModel::deleteAllItems() {
    m_items.clear();
    m_roots.clear();
    if (m_observer)
        m_observer->itemsCleared();
}

bool CCheckTreeModel::getItemImage(Item item, int &image, int &selectedImage) const {
    if (!isItem(item))
        return false;
    image = node(item).image;
    selectedImage = node(item).selectedImage;
    return true;
}

bool CCheckTreeModel::setItemImage(Item item, int image, int selectedImage) {
    if (!isItem(item))
        return false;
    setImages(item, image, selectedImage);
    return true;
}

void CCheckTreeModel::expand(Item item, bool expanded) {
    if (!isItem(item) || node(item).expanded == expanded)
        return;
    node(item).expanded = expanded;
    if (m_observer)
        m_observer->expandedChanged(item);
}

bool CCheckTreeModel::isExpanded(Item item) const {
    return isItem(item) && node(item).expanded;
}

CCheckTreeModel::Item CCheckTreeModel::getParent(Item item) const {
    return isItem(item) ? node(item).parent : NullItem;
}

// The reference points into the node, so it must not be kept across insertItem, which may move the
// nodes.
const std::vector<CCheckTreeModel::Item> &CCheckTreeModel::getChildren(Item item) const {
    if (item == NullItem)
        return m_roots;
    static const std::vector<Item> none;
    return isItem(item) ? node(item).children : none;
}

const std::string &CCheckTreeModel::getText(Item item) const {
    static const std::string none;
    return isItem(item) ? node(item).text : none;
}

// Visits a parent before its children and passes the depth: root A with child B, then root C,
// gives A 0, B 1, C 0. The callback must not add or delete items, as the stack points to their
// child lists.
void CCheckTreeModel::forEach(const std::function<void(Item, int)> &call) const {
    // One entry per level, not per pending item: a walk over thousands of
    // siblings allocates nothing but this short stack.
    struct Level {
        const std::vector<Item> *items;
        std::size_t next;
    };
    std::vector<Level> levels{{&m_roots, 0}};
    while (!levels.empty()) {
        Level &level = levels.back();
        if (level.next == level.items->size()) {
            levels.pop_back();
            continue;
        }
        // Advanced before the push_back below, which may move the stack and leave the level
        // reference dangling.
        const Item item = (*level.items)[level.next++];
        call(item, int(levels.size()) - 1);
        const std::vector<Item> &children = node(item).children;
        if (!children.empty())
            levels.push_back({&children, 0});
    }
}
