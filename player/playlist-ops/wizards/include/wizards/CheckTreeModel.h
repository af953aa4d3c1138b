// The items of a check tree: texts, item images and what a check does to the
// items around it. The wizards fill and read it without a window; a
// CCheckTreeCtrl shows it. An item's check state is read from its image:
// images 0/1 unchecked, 2/3 checked, 4/5 partly checked, 6/7 disabled (each
// pair: the item's image, then its selected image).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CCheckTreeModel;

namespace CheckTreeCtrl {

// An item handle; NullItem names no item.
using Item = std::size_t;
inline constexpr Item NullItem = 0;

enum CheckState { Unchecked = 0, Checked = 1, PartlyChecked = 2, Disabled = 3 };

struct CheckChange {
    CCheckTreeModel *tree;
    Item item;
    int newState;
    int oldState;
};

class CNotifier {
  public:
    virtual void onCheckChanged(CheckChange &change) = 0;
    virtual ~CNotifier() = default;
};

// Calls a function for every change; the pages' notifiers are these.
class CFunctionNotifier : public CNotifier {
  public:
    explicit CFunctionNotifier(std::function<void(CheckChange &)> call) : m_call(std::move(call)) {}
    void onCheckChanged(CheckChange &change) override { m_call(change); }

  private:
    std::function<void(CheckChange &)> m_call;
};

// The state an item image stands for.
int stateOfImage(int image);

} // namespace CheckTreeCtrl

class CCheckTreeModel {
  public:
    using Item = CheckTreeCtrl::Item;

    class CNullNotifier : public CheckTreeCtrl::CNotifier {
      public:
        void onCheckChanged(CheckTreeCtrl::CheckChange &) override {}
    };

    // What a view of the model hears: the tree was emptied, an item was
    // inserted, an item's images or its expansion changed.
    class CObserver {
      public:
        virtual void itemsCleared() = 0;
        virtual void itemInserted(Item item) = 0;
        virtual void imagesChanged(Item item) = 0;
        virtual void expandedChanged(Item item) = 0;
        virtual ~CObserver() = default;
    };

    CCheckTreeModel();
    CCheckTreeModel(const CCheckTreeModel &) = delete;
    CCheckTreeModel &operator=(const CCheckTreeModel &) = delete;

    // The model owns the notifier; the previous one is deleted.
    void setNotifier(std::unique_ptr<CheckTreeCtrl::CNotifier> notifier);
    void setObserver(CObserver *observer) { m_observer = observer; }

    bool getCheck(Item item, int &state) const;
    // Only 0 and 1; false, and nothing happens, when the item already has it.
    bool setCheck(Item item, int state);
    bool toggleCheck(Item item);

    // ---- the tree ----
    // Appended as the last child of `parent` (a root for NullItem).
    Item insertItem(Item parent, const std::string &text, int image = 0, int selectedImage = 1);
    // Room for `items` items in all and for `children` children of `parent`,
    // so that a large fill does not move what it has inserted again and again.
    void reserve(std::size_t items, Item parent = CheckTreeCtrl::NullItem,
                 std::size_t children = 0);
    void deleteAllItems();
    bool getItemImage(Item item, int &image, int &selectedImage) const;
    bool setItemImage(Item item, int image, int selectedImage);
    void expand(Item item, bool expanded = true);
    bool isExpanded(Item item) const;
    Item getParent(Item item) const;
    const std::vector<Item> &getChildren(Item item) const;
    const std::vector<Item> &getRoots() const { return m_roots; }
    const std::string &getText(Item item) const;
    bool isItem(Item item) const {
        return item != CheckTreeCtrl::NullItem && item <= m_items.size();
    }
    std::size_t size() const { return m_items.size(); }

    // Items in pre-order, with their depth from 0 at the roots. `call` must
    // not change the tree.
    void forEach(const std::function<void(Item item, int depth)> &call) const;

  private:
    struct Node {
        Item parent;
        std::string text;
        int image;
        int selectedImage;
        bool expanded = false;
        std::vector<Item> children;
    };
    Node &node(Item item) { return m_items[item - 1]; }
    const Node &node(Item item) const { return m_items[item - 1]; }
    void setImages(Item item, int image, int selectedImage);
    void notify(Item item, int oldImage, int newImage);
    void updateParents(Item item);
    void updateChildren(Item item);

    std::vector<Node> m_items;
    std::vector<Item> m_roots;
    std::unique_ptr<CheckTreeCtrl::CNotifier> m_notifier;
    CObserver *m_observer = nullptr;
};
