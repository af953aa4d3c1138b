// The plain node list: members in order, told apart by creation identifier
// and found by identity. Every typed list owns one.
#pragma once

#include "internal.h"

#include <unordered_set>
#include <vector>

namespace kivpl2 {

class PlayListNodeList final : public kiv::com::ComObject<PlayListNodeList, IPlayListNodeList,
                                                          ISupportErrorInfo, INodeListContents> {
  public:
    static constexpr IID errorInfoIid = IPlayListNodeList::iid;
    static const kiv::com::DispatchTable &dispatchTable();

    HRESULT add(IPlayListNode *node, IPlayListNode **lpResult) override;
    HRESULT get_item(LONG index, IPlayListNode **pVal) override;
    HRESULT get_count(LONG *pVal) override;
    HRESULT remove(IPlayListNode *ref, IPlayListNode **lpResult) override;
    HRESULT insertBefore(IPlayListNode *node, IPlayListNode *ref,
                         IPlayListNode **lpResult) override;
    HRESULT clone(IPlayListNodeList **lpResult) override;

    void removeAll() override;

    // The member at an index, null outside the list; no reference is added.
    IPlayListNode *at(LONG index) const;

  private:
    // insertBefore without the out-parameter: true when the node went in.
    bool insert(IPlayListNode *node, IPlayListNode *ref);

    std::vector<ComPtr<IPlayListNode>> m_members;
    // Creation identifiers compare as the UTF-16 strings they are: a narrow
    // conversion would make names with characters it lacks collide.
    // They are looked up by view.
    struct IdentifierHash {
        using is_transparent = void;
        std::size_t operator()(std::u16string_view id) const {
            return std::hash<std::u16string_view>{}(id);
        }
    };
    std::unordered_set<std::u16string, IdentifierHash, std::equal_to<>> m_identifiers;
};

} // namespace kivpl2
