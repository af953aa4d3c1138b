/*
 * Implements the generic node that typed nodes embed, with helpers that read and make creation
 * identifiers. A node refers to its library twice, by a counted reference and by a bare
 * bookkeeping pointer; setLibrary and dropLibrary change the two together, so that the library
 * hears of every node that takes or leaves it. Cloning keeps a fixed order: library, tag name, a
 * fresh identifier from that library's issuer, then the child list with copies of the members if
 * asked for.
 */
#include "PlayListNode.h"

#include "Dispatch.h"

#include <charconv>

namespace kivpl2 {

// Null means the node does not answer IOwnNode and has to be handled through its public interface.
// The result carries no reference.
PlayListNode *ownGenericNode(IUnknown *node) {
    IOwnNode *own = nullptr;
    if (!node || FAILED(node->QueryInterface(IOwnNode::iid, reinterpret_cast<void **>(&own))) ||
        !own)
        return nullptr;
    // The node holds its generic node as long as the caller holds the node.
    PlayListNode *generic = own->genericNode();
    own->Release();
    return generic;
}

// The view points into the node's own string, or into *holder for a node of another kind. It holds
// while both the node and the holder live and neither string changes.
std::u16string_view viewCreationIdentifier(IPlayListNode *node, std::u16string *holder) {
    if (!node)
        return {};
    if (PlayListNode *generic = ownGenericNode(node))
        return generic->creationIdentifier();
    Bstr id;
    if (FAILED(node->get_creationIdentifier(id.put())))
        return {};
    *holder = id.str();
    return *holder;
}

std::u16string creationIdentifierOf(IPlayListNode *node) {
    std::u16string holder;
    return std::u16string(viewCreationIdentifier(node, &holder));
}

// Number 7 gives "PL7". An empty string means there was no issuer or it failed.
std::u16string issueIdentifier(IPlayListIDIssuer *issuer) {
    LONG number = 0;
    if (!issuer || FAILED(issuer->issueCreateID(&number)))
        return {};
    // The longest number, -2147483648, takes 11 characters, so with the prefix 13 of the 20 are
    // used and to_chars cannot run out of room.
    char text[20] = {'P', 'L'};
    char *end = std::to_chars(text + 2, text + sizeof text, static_cast<int>(number)).ptr;
    return std::u16string(text, end);
}

const kiv::com::DispatchTable &PlayListNode::dispatchTable() {
    static const kiv::com::DispatchTable table{KIVPL2_NODE_DISPATCH_MEMBERS};
    return table;
}

ComPtr<PlayListNode> PlayListNode::make(ComPtr<IPlayListNodeList> childNodes) {
    auto node = kiv::com::makeCom<PlayListNode>();
    if (node)
        node->m_childNodes = std::move(childNodes);
    return node;
}

PlayListNode::~PlayListNode() {
    dropLibrary();
}

HRESULT PlayListNode::get_tagName(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = allocOut(m_tagName);
    return S_OK;
}

HRESULT PlayListNode::put_tagName(BSTR newVal) {
    m_tagName = kiv::com::bstrView(newVal);
    return S_OK;
}

HRESULT PlayListNode::get_childNodes(IPlayListNodeList **pVal) {
    return m_childNodes.copyTo(pVal);
}

HRESULT PlayListNode::putref_childNodes(IPlayListNodeList *newVal) {
    m_childNodes = newVal;
    return S_OK;
}

HRESULT PlayListNode::get_playListLibrary(IPlayListLibrary **pVal) {
    return m_library.copyTo(pVal);
}

HRESULT PlayListNode::cloneNode(VARIANT_BOOL deep, IPlayListNode **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<PlayListNode> copy = cloneCommon(deep);
    if (!copy)
        return E_OUTOFMEMORY;
    *lpResult = copy.detach();
    return S_OK;
}

HRESULT PlayListNode::get_creationIdentifier(BSTR *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = allocOut(m_creationIdentifier);
    return S_OK;
}

void PlayListNode::takeIdentifierFromLibrary() {
    if (!m_library)
        return;
    ComPtr<IPlayListIDIssuer> issuer;
    // An issuer that fails to give a number leaves the node with an empty identifier; without an
    // issuer the old one stays.
    if (SUCCEEDED(m_library->get_idIssuer(issuer.put())) && issuer)
        m_creationIdentifier = issueIdentifier(issuer.get());
}

void PlayListNode::setLibrary(IPlayListLibrary *library) {
    // Setting the same library again must not count this node a second time.
    if (library == m_library.get())
        return;
    dropLibrary();
    m_library = library;
    // A library that lacks the interface is still held, just without bookkeeping, and dropLibrary
    // then skips its notice.
    if (m_library &&
        SUCCEEDED(m_library->QueryInterface(ILibraryNodeReferences::iid,
                                            reinterpret_cast<void **>(&m_libraryReferences)))) {
        // The bookkeeping pointer lives as long as m_library; it needs no
        // reference of its own.
        m_libraryReferences->nodeReferenceAdded();
        m_libraryReferences->Release();
    }
}

void PlayListNode::setLibrary(IPlayListLibrary *library, ILibraryNodeReferences *references) {
    if (library == m_library.get())
        return;
    dropLibrary();
    m_library = library;
    if (m_library && references) {
        m_libraryReferences = references;
        m_libraryReferences->nodeReferenceAdded();
    }
}

void PlayListNode::dropLibrary() {
    // The library learns first that this reference was a node's, so that
    // the release below sees its outside references correctly.
    if (ILibraryNodeReferences *references = std::exchange(m_libraryReferences, nullptr))
        references->nodeReferenceDropped();
    m_library.reset();
}

ComPtr<PlayListNode> PlayListNode::cloneCommon(VARIANT_BOOL deep) const {
    ComPtr<PlayListNode> copy = make(nullptr);
    if (copy)
        cloneCommonInto(*copy.get(), deep);
    return copy;
}

void PlayListNode::cloneCommonInto(PlayListNode &copy, VARIANT_BOOL deep) const {
    // A typed copy arrives with the list its constructor made. It goes first, so any failure below
    // leaves the copy with no child list.
    copy.m_childNodes = nullptr;
    copy.setLibrary(m_library.get());
    copy.m_tagName = m_tagName;
    // Needs the library set above, since the issuer comes from there.
    copy.takeIdentifierFromLibrary();
    if (!m_childNodes)
        return;
    ComPtr<IPlayListNodeList> list;
    // The plain PlayListNodeList answers E_NOTIMPL here, so a node holding one is copied without a
    // child list.
    if (FAILED(m_childNodes->clone(list.put())) || !list)
        return;
    // VARIANT_TRUE is -1; a caller passing 1 gets the shallow copy with an empty list.
    if (deep == VARIANT_TRUE) {
        LONG count = 0;
        m_childNodes->get_count(&count);
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IPlayListNode> member;
            if (FAILED(m_childNodes->get_item(i, member.put())) || !member)
                continue;
            ComPtr<IPlayListNode> memberCopy;
            // A member that cannot be read or copied is left out, and the clone still succeeds.
            if (FAILED(member->cloneNode(VARIANT_TRUE, memberCopy.put())) || !memberCopy)
                continue;
            ComPtr<IPlayListNode> added;
            list->add(memberCopy.get(), added.put());
        }
    }
    copy.m_childNodes = std::move(list);
}

} // namespace kivpl2
