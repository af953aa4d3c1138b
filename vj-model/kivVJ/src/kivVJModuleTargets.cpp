// The module functions of the translators: node kinds, numbers and escaping
// of record texts, and target navigation over the playlist library.
#include "kivVJModule.h"

#include "TranslatorLists.h"
#include "kivMOP.h"
#include "kivtext/values.h"

#include <algorithm>

namespace kiv::vj::kivVJModule {

namespace {
// Turns a list of targets (keys, indexes and operations) into a path of playlist nodes, and holds
// the small helpers that this walk and its callers need. Node kinds are found by QueryInterface,
// and their folded names are the keys under which a target list files its nodes, so the parent of
// a node is found by asking the list for the next kind up. A walk starts either at the library or,
// when an operation is among the targets, at the last node of the previous list, and works on its
// own copy of that list. Errors travel as HRESULTs, while a missing node is mostly a null with
// S_OK.
constexpr const char16_t *Source = u"kivVJ.kivVJModule";

// Only the success of the query counts; the typed pointer is held just long enough for its
// reference to be released.
template <class I> bool answers(IUnknown *node) {
    ComPtr<I> typed;
    return SUCCEEDED(node->QueryInterface(I::iid, typed.putVoid()));
}

// The fixed order of levels, one step up. Library and None both give None, which targetOfKind
// answers with null, so a move above the library finds no parent.
NodeKind parentKind(NodeKind kind) {
    switch (kind) {
    case NodeKind::Stack:
        return NodeKind::Library;
    case NodeKind::Shelf:
        return NodeKind::Stack;
    case NodeKind::Book:
        return NodeKind::Shelf;
    case NodeKind::Chapter:
        return NodeKind::Book;
    case NodeKind::Row:
        return NodeKind::Chapter;
    default:
        return NodeKind::None;
    }
}

// The direct form of a list: ours, or a copy of a foreign one.
HRESULT ownList(_playListTargets *list, ComPtr<playListTargets> *own) {
    *own = playListTargets::create();
    if (!*own)
        return E_OUTOFMEMORY;
    // The nodes are copied in every case, also from a list of this module, because resolveTargets
    // removes from and appends to the copy and the caller's previous list must stay as it was.
    LONG count = 0;
    HRESULT hr = list->get_count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<IPlayListNode> node;
        hr = list->get_item(i, node.put());
        if (SUCCEEDED(hr))
            (*own)->appendFolded(node.get(), foldedKindName(nodeKind(node.get())));
    }
    // On a failure the copy may be partly filled, so the caller has to look at the result before
    // using it.
    return hr;
}

// A null target or a failing getter counts as not being "clear". The type is preset to
// TargetIndex, so only a target that reports itself as an operation gets as far as the text
// comparison.
bool isClear(_MOPListTarget *target) {
    TargetType type = TargetIndex;
    Bstr text;
    return target && SUCCEEDED(target->get_TargetType(&type)) && type == TargetOperation &&
           SUCCEEDED(target->get_Target(text.put())) && text.view() == u"clear";
}

} // namespace

NodeKind nodeKind(IUnknown *node) {
    // A null node must be caught here, since answers calls QueryInterface through the pointer.
    if (!node)
        return NodeKind::None;
    // The first interface that answers decides, from the row upwards. An object answering to
    // several of them would be given the deepest kind.
    if (answers<IPlayListRow>(node))
        return NodeKind::Row;
    if (answers<IPlayListChapter>(node))
        return NodeKind::Chapter;
    if (answers<IPlayListBook>(node))
        return NodeKind::Book;
    if (answers<IPlayListShelf>(node))
        return NodeKind::Shelf;
    if (answers<IPlayListStack>(node))
        return NodeKind::Stack;
    if (answers<IPlayListLibrary>(node))
        return NodeKind::Library;
    return NodeKind::None;
}

std::u16string_view kindName(NodeKind kind) {
    switch (kind) {
    case NodeKind::Library:
        return u"IPlayListLibrary";
    case NodeKind::Stack:
        return u"IPlayListStack";
    case NodeKind::Shelf:
        return u"IPlayListShelf";
    case NodeKind::Book:
        return u"IPlayListBook";
    case NodeKind::Chapter:
        return u"IPlayListChapter";
    case NodeKind::Row:
        return u"IPlayListRow";
    default:
        return u"";
    }
}

const std::u16string &foldedKindName(NodeKind kind) {
    // Built once on first use, so the returned reference stays valid for callers to keep. The
    // entries must stand in the order of NodeKind with the empty name for None first, because the
    // kind's number is the index.
    static const std::u16string names[] = {
        std::u16string(),
        foldKey(kindName(NodeKind::Library)),
        foldKey(kindName(NodeKind::Stack)),
        foldKey(kindName(NodeKind::Shelf)),
        foldKey(kindName(NodeKind::Book)),
        foldKey(kindName(NodeKind::Chapter)),
        foldKey(kindName(NodeKind::Row)),
    };
    return names[int(kind)];
}

HRESULT numberOf(std::u16string_view text, LONG *value, const char16_t *source, REFIID iid) {
    const std::optional<std::int32_t> number = kiv::text::numberAtStart(text);
    if (!number) {
        *value = 0;
        // The value is already 0 at this point, so a caller that reads it after the failure finds
        // no stale number.
        return failure(DISP_E_OVERFLOW,
                       u"数値 " + std::u16string(text) + u" が 32 ビットの範囲を超えます。", source,
                       iid);
    }
    *value = LONG(*number);
    return S_OK;
}

std::u16string escapeText(std::u16string_view text) {
    return kiv::text::escapeXml(text, kiv::text::XmlPlace::Text);
}

std::u16string escapeAttribute(std::u16string_view text) {
    return kiv::text::escapeXml(text, kiv::text::XmlPlace::Attribute);
}

HRESULT hasOperationTarget(_MOPListTargets *targets, bool *result) {
    *result = false;
    if (!targets)
        return S_OK;
    LONG count = 0;
    HRESULT hr = targets->get_Count(&count);
    // Stops at the first operation. A failing call also ends the loop through the condition, and
    // its code is what the caller gets.
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<_MOPListTarget> target;
        hr = targets->get_Item(i, target.put());
        TargetType type = TargetIndex;
        if (SUCCEEDED(hr) && target && SUCCEEDED(hr = target->get_TargetType(&type)) &&
            type == TargetOperation) {
            *result = true;
            return S_OK;
        }
    }
    return hr;
}

HRESULT parameterKeys(_MOPListParameters *parameters, std::vector<Bstr> *keys) {
    keys->clear();
    if (!parameters)
        return S_OK;
    LONG count = 0;
    HRESULT hr = parameters->get_Count(&count);
    if (FAILED(hr))
        return hr;
    // A negative count is raised to 0 first; cast to an unsigned size it would ask for an enormous
    // reservation.
    keys->reserve(std::size_t(std::max(count, LONG(0))));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_MOPListParameter> parameter;
        Bstr key;
        if (FAILED(hr = parameters->get_Item(i, parameter.put())) ||
            (parameter && FAILED(hr = parameter->get_Key(key.put()))))
            return hr;
        // An entry is added for a null parameter too, so keys[i] keeps belonging to parameter i.
        keys->push_back(std::move(key));
    }
    return S_OK;
}

HRESULT targetOfKind(_playListTargets *list, NodeKind kind, ComPtr<IPlayListNode> *node) {
    *node = nullptr;
    if (!list || kind == NodeKind::None)
        return S_OK;
    // A list of this module is asked directly, by the folded kind name.
    if (auto *own = dynamic_cast<playListTargets *>(list)) {
        *node = ComPtr<IPlayListNode>(own->findFolded(foldedKindName(kind)));
        return S_OK;
    }
    // The key of each kind made once: every load asks for several of them.
    static const Bstr keys[] = {Bstr(kindName(NodeKind::Library)), Bstr(kindName(NodeKind::Stack)),
                                Bstr(kindName(NodeKind::Shelf)),   Bstr(kindName(NodeKind::Book)),
                                Bstr(kindName(NodeKind::Chapter)), Bstr(kindName(NodeKind::Row))};
    // The array has no entry for None, so the index is shifted by the first kind: Library gives 0
    // and Row gives 5. None was turned away above and would give -1.
    return list->getNamedItem(keys[int(kind) - int(NodeKind::Library)].get(), node->put());
}

HRESULT getTargetsTypeName(_playListTargets *list, std::u16string *typeName) {
    typeName->clear();
    ComPtr<IPlayListNode> stack;
    HRESULT hr = targetOfKind(list, NodeKind::Stack, &stack);
    // A list without a stack returns S_OK here with the name already emptied.
    if (FAILED(hr) || !stack)
        return hr;
    return tagName(stack.get(), typeName);
}

HRESULT getParentTarget(IPlayListNode *node, _playListTargets *list,
                        ComPtr<IPlayListNode> *parent) {
    *parent = nullptr;
    if (!node || !list)
        return S_OK;
    // The parent comes from the list and not from the node, so the answer is right only while the
    // list describes the path that leads to this node.
    return targetOfKind(list, parentKind(nodeKind(node)), parent);
}

// The first child of that tag, as the named node map of the list keeps it;
// a scan stops there instead of filing every child.
HRESULT firstChildTagged(IPlayListNodeList *list, std::u16string_view wanted,
                         ComPtr<IPlayListNode> *child) {
    *child = nullptr;
    LONG count = 0;
    HRESULT hr = list->get_count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<IPlayListNode> node;
        Bstr tag;
        // A null node is passed over. When get_item failed, the same continue ends the loop,
        // because the condition tests hr, and the failure is returned.
        if (FAILED(hr = list->get_item(i, node.put())) || !node)
            continue;
        if (FAILED(hr = node->get_tagName(tag.put())))
            return hr;
        if (tag.view() == wanted) {
            *child = node;
            // Stopping at the first match settles duplicate tags: with children tagged a, b, b the
            // key "b" gives the second child.
            break;
        }
    }
    return hr;
}

HRESULT TargetLookups::childByKey(IPlayListNodeList *list, BSTR key, ComPtr<IPlayListNode> *child) {
    *child = nullptr;
    const std::u16string_view wanted = kiv::com::bstrView(key);
    // An entry matches by the identity of the list object and the exact key. The entry keeps a
    // reference to its list, so that object stays alive as long as the lookups do.
    for (const Entry &entry : m_entries) {
        if (kiv::com::sameObject(entry.list.get(), list) && entry.key == wanted) {
            *child = entry.child;
            return S_OK;
        }
    }
    HRESULT hr = firstChildTagged(list, wanted, child);
    if (FAILED(hr))
        return hr;
    // A null child is filed as well, so a key that names nothing is scanned for once per list.
    // Failures return before this and are tried again next time.
    m_entries.push_back({ComPtr<IPlayListNodeList>(list), std::u16string(wanted), *child});
    return S_OK;
}

HRESULT resolveTargets(IPlayListLibrary *library, _MOPListTargets *targets,
                       _playListTargets *previous, ComPtr<_playListTargets> *result, bool *complete,
                       TargetLookups *lookups) {
    *result = nullptr;
    if (complete)
        *complete = false;
    // Completeness was set to false before this, so each early return with a null result also
    // reports an incomplete walk.
    if (!library || !targets)
        return S_OK;
    // This must be known before the walk starts, as one operation anywhere in the targets moves
    // the starting point from the library to the previous position, even for keys and indexes
    // standing before it.
    bool operations = false;
    HRESULT hr = hasOperationTarget(targets, &operations);
    if (FAILED(hr))
        return hr;

    // The result holds the path from the library down to the parent of the
    // current node; the current node is appended when the walk ends. So an
    // operation replaces the tail of the path and a descent appends to it.
    ComPtr<playListTargets> path;
    ComPtr<IPlayListNode> current;
    if (operations) {
        if (!previous)
            return S_OK;
        if (FAILED(hr = ownList(previous, &path)))
            return hr;
        LONG count = 0;
        if (FAILED(hr = previous->get_count(&count)))
            return hr;
        // The last node of previous (an empty list fails as item does).
        if (FAILED(hr = previous->get_item(count - 1, current.put())))
            return hr;
        // The last node becomes the current one and so leaves the path. A previous list of
        // library, stack, shelf and book gives a path ending at the shelf with the book as
        // current.
        path->removeLast();
    } else {
        path = playListTargets::create();
        if (!path)
            return E_OUTOFMEMORY;
        // Without operations the path starts empty and the library is current; the first descent
        // appends it.
        current = ComPtr<IPlayListNode>(static_cast<IPlayListNode *>(library));
    }

    LONG count = 0;
    if (FAILED(hr = targets->get_Count(&count)))
        return hr;
    // Declared outside the loop because the search for a later "clear" and the completeness test
    // both need the place where the walk stopped.
    LONG at = 0;
    for (; at < count; ++at) {
        // Null after a key or a negative index that found no child. The path then still ends at
        // the node whose children were searched.
        if (!current)
            break;
        ComPtr<_MOPListTarget> target;
        if (FAILED(hr = targets->get_Item(at, target.put())))
            return hr;
        // A null target keeps these presets and is handled as an index with an empty text.
        TargetType type = TargetIndex;
        Bstr text;
        if (target && (FAILED(hr = target->get_TargetType(&type)) ||
                       FAILED(hr = target->get_Target(text.put()))))
            return hr;
        if (type == TargetOperation) {
            const std::u16string_view operation = text.view();
            // The result is still null here, so whatever was walked so far is dropped.
            if (operation == u"clear")
                return S_OK;
            const bool forward = operation == u"loopForward";
            const bool backward = operation == u"loopBackward";
            if (forward || backward) {
                ComPtr<IPlayListNode> parent;
                if (FAILED(hr = getParentTarget(current.get(), path.get(), &parent)))
                    return hr;
                ComPtr<IPlayListNodeList> siblings;
                if (parent && FAILED(hr = parent->get_childNodes(siblings.put())))
                    return hr;
                // Without a parent or its child list, as at the library, the loop operation leaves
                // the current node where it is.
                if (siblings) {
                    LONG index = -1;
                    LONG size = 0;
                    if (FAILED(hr = library->getIndexByNodeFromNodeList(current.get(),
                                                                        siblings.get(), &index)) ||
                        FAILED(hr = siblings->get_count(&size)))
                        return hr;
                    // A current node that is not found among the siblings stays current, instead
                    // of -1 being taken as a starting index.
                    if (index != -1) {
                        // Both ends wrap around. With three siblings, forward from index 2 gives 3
                        // and so 0, and backward from 0 gives -1 and so 2.
                        LONG next = forward ? index + 1 : index - 1;
                        if (forward && next >= size)
                            next = 0;
                        if (backward && next < 0)
                            next = size - 1;
                        ComPtr<IPlayListNode> sibling;
                        if (FAILED(hr = siblings->get_item(next, sibling.put())))
                            return hr;
                        // The path needs no change, since it ends at the parent and siblings share
                        // that parent.
                        current = sibling;
                    }
                }
            } else if (operation == u"moveParent" || operation == u"..") {
                ComPtr<IPlayListNode> parent;
                if (FAILED(hr = getParentTarget(current.get(), path.get(), &parent)))
                    return hr;
                if (parent) {
                    current = parent;
                    // The parent was the last node of the path and is now current, so it has to
                    // leave the path to keep the path ending above the current node.
                    path->removeLast();
                }
            }
            // An operation needs no children of the node it leaves.
            continue;
        }

        // The walk starts at the library: its kind needs no asking.
        path->appendFolded(current.get(),
                           foldedKindName(current.get() == static_cast<IPlayListNode *>(library)
                                              ? NodeKind::Library
                                              : nodeKind(current.get())));
        ComPtr<IPlayListNodeList> children;
        if (FAILED(hr = current->get_childNodes(children.put())))
            return hr;
        if (!children)
            break;
        if (type == TargetKey) {
            // Without lookups to share, nothing is filed for later.
            ComPtr<IPlayListNode> child;
            if (FAILED(hr = lookups ? lookups->childByKey(children.get(), text.get(), &child)
                                    : firstChildTagged(children.get(), text.view(), &child)))
                return hr;
            current = child;
        } else {
            LONG position = 0;
            if (FAILED(hr = numberOf(text.view(), &position, Source)))
                return hr;
            LONG size = 0;
            if (FAILED(hr = children->get_count(&size)))
                return hr;
            // The walk stops with the current node kept, so the result ends at the node whose
            // children were too few. With two children, index 2 stops here.
            if (position >= size)
                break;
            ComPtr<IPlayListNode> child;
            // A negative index is not asked for; the child stays null and the next round, or the
            // end of the walk, sees no current node.
            if (position >= 0 && FAILED(hr = children->get_item(position, child.put())))
                return hr;
            current = child;
        }
    }
    // A "clear" after the point where the walk stopped still clears.
    for (LONG rest = at; rest < count; ++rest) {
        ComPtr<_MOPListTarget> target;
        // A target that cannot be fetched is passed over here, so it does not make the whole call
        // fail.
        if (SUCCEEDED(targets->get_Item(rest, target.put())) && isClear(target.get()))
            return S_OK;
    }
    // Both parts are needed: a stop on an index past the end leaves the count unreached, while a
    // last key that names nothing reaches the count with no current node.
    if (complete)
        *complete = at == count && current;
    if (current)
        path->appendFolded(current.get(), foldedKindName(nodeKind(current.get())));
    *result = ComPtr<_playListTargets>(static_cast<_playListTargets *>(path.get()));
    return S_OK;
}

HRESULT keywordPosition(_VJPLNamedParameterMaps *maps, std::u16string_view listType,
                        std::u16string_view keyword, LONG *position) {
    *position = -1;
    if (!maps)
        return S_OK;
    ComPtr<_VJPLNamedParameterMap> map;
    HRESULT hr = maps->getNamedItem(Bstr(listType), map.put());
    // A failure and a missing map both leave the position at -1, but only the failure shows in the
    // returned code.
    if (FAILED(hr) || !map)
        return hr;
    return map->getNamedItem(Bstr(keyword), position);
}

HRESULT rowFieldValue(IPlayListRow *row, LONG position, std::u16string *value) {
    value->clear();
    ComPtr<IKWBRecord> record;
    HRESULT hr = rowRecord(row, &record);
    if (FAILED(hr))
        return hr;
    return fieldValue(record.get(), position, value);
}

} // namespace kiv::vj::kivVJModule
