/*
 * Root object of a playlist tree: it holds the tree's top node, hands out new nodes tied to
 * itself, and answers late-bound calls through one member table. The node part of the interface is
 * delegated to an inner node whose child list is the stacks. A library has to come from construct,
 * which fills the issuer, the factory and that inner node before other methods rely on them. New
 * nodes get the library, a tag name and an identifier from the shared issuer before they are
 * returned. The counts that nodes report back let Release break the ownership cycle between
 * library and tree.
 */
#include "PlayListLibrary.h"

#include "Dispatch.h"
#include "PlayListNodes.h"

#include "Trove2.h"
#include "kivLogging.h"

namespace kivpl2 {

using namespace kivpl2::dispatch;

// The table is built on the first call and then shared by all libraries. A readable and writable
// property takes two entries with the same name and id, one for the get and one for the put, so an
// id has to be changed in both.
const kiv::com::DispatchTable &PlayListLibrary::dispatchTable() {
    using L = IPlayListLibrary;
    static const kiv::com::DispatchTable table{
        KIVPL2_NODE_DISPATCH_MEMBERS,
        call(u"dataObjectFactory", 1, Get, &L::get_dataObjectFactory),
        put(u"dataObjectFactory", 1, &L::putref_dataObjectFactory),
        call(u"logger", 2, Get, &L::get_logger),
        put(u"logger", 2, &L::putref_logger),
        call(u"idIssuer", 3, Get, &L::get_idIssuer),
        put(u"idIssuer", 3, &L::putref_idIssuer),
        call(u"updated", 4, Get, &L::get_updated),
        put(u"updated", 4, &L::put_updated),
        call(u"stacks", 5, Get, &L::get_stacks),
        childListPut(u"stacks", 5),
        call(u"createStack", 6, Method, &L::createStack),
        call(u"createShelf", 7, Method, &L::createShelf),
        call(u"createBook", 8, Method, &L::createBook),
        call(u"createNamedNodeMap", 9, Method, &L::createNamedNodeMap),
        call(u"getIndexByNodeFromNodeList", 10, Method, &L::getIndexByNodeFromNodeList),
        call(u"createChapter", 11, Method, &L::createChapter),
        call(u"createRow", 12, Method, &L::createRow),
    };
    return table;
}

// The caller receives the one reference that detach gives up. On failure the output stays null and
// the HRESULT of construct is passed on.
HRESULT createPlayListLibrary(IPlayListLibrary **out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<PlayListLibrary> library;
    HRESULT hr = PlayListLibrary::construct(&library);
    if (SUCCEEDED(hr))
        *out = library.detach();
    return hr;
}

// The output is written only after every part exists. An early return lets the local pointer free
// the half-built library.
HRESULT PlayListLibrary::construct(ComPtr<PlayListLibrary> *out) {
    ComPtr<PlayListLibrary> library = kiv::com::makeCom<PlayListLibrary>();
    if (!library)
        return E_OUTOFMEMORY;
    HRESULT hr = createPlayListIDIssuer(library->m_idIssuer.put());
    if (FAILED(hr))
        return hr;
    hr = kiv::com::createInstance("TROVE2.Trove", &library->m_dataObjectFactory);
    if (FAILED(hr))
        return hr;
    // The child list is checked as well as the node, because a node could be made around a list
    // that failed to allocate.
    library->m_node = PlayListNode::make(newChildList<PlayListStacks>());
    if (!library->m_node || !library->m_node->childNodes())
        return E_OUTOFMEMORY;
    *out = std::move(library);
    return S_OK;
}

// Compares the total count with the references held by nodes. With three nodes holding the library
// and one outside holder, the count is 4 and equals 3 + 1, so this call is the last from outside.
// With two outside holders it is 5, and the tree stays.
ULONG PlayListLibrary::Release() {
    if (m_nodeReferences > 0 && !m_releasingTree && refCount() == m_nodeReferences + 1 && m_node &&
        m_node->childNodes()) {
        // This Release is the last one from outside. The reference being
        // released keeps the library alive while its nodes let go of it.
        m_releasingTree = true;
        // Dropping the list frees nodes, which release this library in turn. The flag makes those
        // nested calls skip this block and only lower the count. A node still held by a caller
        // keeps its own reference to the library.
        m_node->takeChildNodes().reset();
        m_releasingTree = false;
    }
    return ComObject::Release();
}

HRESULT PlayListLibrary::get_playListLibrary(IPlayListLibrary **pVal) {
    if (!pVal)
        return E_POINTER;
    AddRef();
    *pVal = this;
    return S_OK;
}

HRESULT PlayListLibrary::cloneNode(VARIANT_BOOL deep, IPlayListNode **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    ComPtr<PlayListLibrary> copy;
    // Going through construct gives the copy a usable empty node to fall back on; its own issuer
    // and factory are replaced below by the ones of this library.
    HRESULT hr = construct(&copy);
    if (FAILED(hr))
        return hr;
    copy->m_updated = m_updated;
    copy->m_logger = m_logger;
    copy->m_idIssuer = m_idIssuer;
    copy->m_dataObjectFactory = m_dataObjectFactory;
    // The copies of the descendants still name this library.
    hr = S_OK;
    // If the node cannot be cloned, the caller still gets a library, with the empty stacks list
    // from construct, and S_FALSE tells the two results apart.
    if (ComPtr<PlayListNode> node = m_node->cloneCommon(deep))
        copy->m_node = std::move(node);
    else
        hr = S_FALSE;
    if (m_idIssuer)
        copy->m_node->setCreationIdentifier(issueIdentifier(m_idIssuer.get()));
    *lpResult = static_cast<IPlayListLibrary *>(copy.detach());
    return hr;
}

HRESULT PlayListLibrary::get_dataObjectFactory(IDispatch **pVal) {
    return m_dataObjectFactory.copyTo(pVal);
}

// Any object, or null, is stored without a check. createChapter asks it for ITrove later and gives
// no chapter if that is missing.
HRESULT PlayListLibrary::putref_dataObjectFactory(IDispatch *newVal) {
    m_dataObjectFactory = newVal;
    return S_OK;
}

HRESULT PlayListLibrary::get_logger(IDispatch **pVal) {
    return m_logger.copyTo(pVal);
}

HRESULT PlayListLibrary::putref_logger(IDispatch *newVal) {
    m_logger = newVal;
    return S_OK;
}

HRESULT PlayListLibrary::get_idIssuer(IPlayListIDIssuer **pVal) {
    return m_idIssuer.copyTo(pVal);
}

HRESULT PlayListLibrary::putref_idIssuer(IPlayListIDIssuer *newVal) {
    m_idIssuer = newVal;
    return S_OK;
}

HRESULT PlayListLibrary::get_updated(VARIANT_BOOL *pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = m_updated;
    return S_OK;
}

// The flag is only stored and copied by cloneNode; creating nodes or replacing the stacks here
// does not change it.
HRESULT PlayListLibrary::put_updated(VARIANT_BOOL newVal) {
    m_updated = newVal;
    return S_OK;
}

HRESULT PlayListLibrary::get_stacks(IPlayListStacks **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    // A missing list gives S_OK with a null output, while a list of another kind gives the failure
    // of QueryInterface.
    const ComPtr<IPlayListNodeList> &list = m_node->childNodes();
    return list ? list->QueryInterface(IPlayListStacks::iid, reinterpret_cast<void **>(pVal))
                : S_OK;
}

// Null leaves the current stacks in place and still returns S_OK, so this call cannot be used to
// clear them.
HRESULT PlayListLibrary::putref_stacks(IPlayListStacks *newVal) {
    ComPtr<IPlayListNodeList> list;
    if (newVal && SUCCEEDED(newVal->QueryInterface(IPlayListNodeList::iid, list.putVoid())))
        m_node->putref_childNodes(list.get());
    return S_OK;
}

// Returns null when the node cannot be allocated, which the create methods turn into
// E_OUTOFMEMORY.
template <class T> ComPtr<T> PlayListLibrary::makeNode(BSTR tagName) {
    ComPtr<T> node = T::make();
    if (!node)
        return node;
    // The library is passed both as the node's library and as the counter of node references that
    // Release depends on.
    node->node()->setLibrary(this, this);
    node->node()->setTagName(kiv::com::bstrView(tagName));
    node->node()->setCreationIdentifier(issueIdentifier(m_idIssuer.get()));
    return node;
}

// Without a logger, or with one that lacks IKivLogger, nothing happens. The logger's result is
// dropped, so a failed log call never fails the caller.
void PlayListLibrary::debug(const char16_t *line) {
    if (auto logger = m_logger.as<IKivLogger>()) {
        VARIANT_BOOL taken = VARIANT_FALSE;
        logger->debug(Bstr(line), &taken);
    }
}

// Takes the same steps as makeNode, written out so that a trace line follows each one; the last
// number logged shows how far the call got.
HRESULT PlayListLibrary::createStack(BSTR tagName, IPlayListStack **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    debug(u"CPlayListLibrary::createStack(): call");
    ComPtr<PlayListStack> stack = PlayListStack::make();
    if (!stack) {
        debug(u"CPlayListLibrary::createStack(): finish");
        return E_OUTOFMEMORY;
    }
    debug(u"CPlayListLibrary::createStack(): 1");
    stack->node()->setLibrary(this, this);
    debug(u"CPlayListLibrary::createStack(): 2");
    stack->node()->setTagName(kiv::com::bstrView(tagName));
    debug(u"CPlayListLibrary::createStack(): 3");
    stack->node()->setCreationIdentifier(issueIdentifier(m_idIssuer.get()));
    debug(u"CPlayListLibrary::createStack(): 4");
    *lpResult = stack.detach();
    debug(u"CPlayListLibrary::createStack(): finish");
    return S_OK;
}

HRESULT PlayListLibrary::createShelf(BSTR tagName, IPlayListShelf **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = makeNode<PlayListShelf>(tagName).detach();
    return *lpResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT PlayListLibrary::createBook(BSTR tagName, IPlayListBook **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = makeNode<PlayListBook>(tagName).detach();
    return *lpResult ? S_OK : E_OUTOFMEMORY;
}

ComPtr<PlayListRow> PlayListLibrary::makeRow() {
    return makeNode<PlayListRow>(nullptr);
}

HRESULT PlayListLibrary::createRow(BSTR tagName, IPlayListRow **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = makeNode<PlayListRow>(tagName).detach();
    return *lpResult ? S_OK : E_OUTOFMEMORY;
}

HRESULT PlayListLibrary::createNamedNodeMap(IPlayListNodeList *nodeList,
                                            IPlayListNamedNodeMap **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!nodeList)
        return E_POINTER;
    ComPtr<IPlayListNamedNodeMap> map;
    HRESULT hr = createPlayListNamedNodeMap(map.put());
    if (FAILED(hr))
        return hr;
    LONG count = 0;
    // If the count cannot be read it stays 0 and the caller gets an empty map with S_OK. Members
    // that cannot be read are skipped in the same way.
    nodeList->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> member;
        if (FAILED(nodeList->get_item(i, member.put())))
            continue;
        ComPtr<IPlayListNode> added;
        map->add(member.get(), added.put());
    }
    *lpResult = map.detach();
    return S_OK;
}

HRESULT PlayListLibrary::getIndexByNodeFromNodeList(IPlayListNode *ref, IPlayListNodeList *nodeList,
                                                    LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = -1;
    if (!ref || !nodeList)
        return S_OK;
    // Nodes are matched by creation identifier and not by pointer, so a different object with the
    // same identifier counts as a match. The first one wins: looking for "b" among "a", "b", "b"
    // gives 1, and no match leaves -1.
    std::u16string id = creationIdentifierOf(ref);
    LONG count = 0;
    nodeList->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> member;
        if (FAILED(nodeList->get_item(i, member.put())) || !member)
            continue;
        if (creationIdentifierOf(member.get()) == id) {
            *lpResult = i;
            break;
        }
    }
    return S_OK;
}

HRESULT PlayListLibrary::createChapter(IUnknown *schema, IUnknown *connection, BSTR tagName,
                                       IPlayListChapter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    auto factory = m_dataObjectFactory.as<ITrove>();
    auto kwbSchema = ComPtr<IUnknown>(schema).as<IKWBSchema>();
    auto kwbConnection = ComPtr<IUnknown>(connection).as<IKWBConnection>();
    // Unsuitable arguments, and the failures below, end in S_OK with a null output, so callers
    // must test the returned chapter and not just the HRESULT.
    if (!factory || !kwbSchema || !kwbConnection)
        return S_OK;
    ComPtr<PlayListChapter> chapter = PlayListChapter::make();
    ComPtr<IKWBRecordSet> recordSet;
    if (!chapter || FAILED(factory->createRecordSet(recordSet.put())) || !recordSet)
        return S_OK;
    VARIANT_BOOL opened = VARIANT_FALSE;
    // Success of the call is not enough: the record set must also report itself open before a
    // chapter is built on it.
    if (FAILED(recordSet->openConnection(kwbSchema.get(), kwbConnection.get(), &opened)) ||
        opened == VARIANT_FALSE)
        return S_OK;
    // The chapter takes its identifier before its rows take theirs.
    chapter->node()->setLibrary(this, this);
    chapter->node()->setTagName(kiv::com::bstrView(tagName));
    chapter->node()->setCreationIdentifier(issueIdentifier(m_idIssuer.get()));
    chapter->put_recordSet(recordSet.get());
    *lpResult = chapter.detach();
    return S_OK;
}

} // namespace kivpl2
