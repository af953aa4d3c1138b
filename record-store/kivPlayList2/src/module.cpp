// The class table of the module: fifteen classes, eleven of them creatable
// by clients, and the type library they belong to.
#include "PlayListLibrary.h"
#include "PlayListNodes.h"

#include <array>

namespace {

using kiv::com::ClassEntry;
using kiv::com::ComPtr;

// Clears the out-parameter before anything can fail. The local pointer gives up its reference on
// return, so the caller's reference comes from QueryInterface alone, and a node that does not
// answer riid is released here.
template <class T> HRESULT createNode(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<T> node = T::make();
    return node ? node->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
}

// A list can exist and still be unusable: valid() is false when its inner PlayListNodeList could
// not be made. That case is reported as out of memory, like a failed allocation of the list
// itself.
template <class T> HRESULT createList(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<T> list = kiv::com::makeCom<T>();
    return list && list->valid() ? list->QueryInterface(riid, ppv) : E_OUTOFMEMORY;
}

// The creator is a template argument, not a parameter, so that each instantiation is a plain
// function with the (riid, ppv) signature the class table stores. A failure of the creator is
// passed on unchanged.
template <class I, HRESULT (*make)(I **)> HRESULT createFor(REFIID riid, void **ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComPtr<I> object;
    HRESULT hr = make(object.put());
    return FAILED(hr) ? hr : object->QueryInterface(riid, ppv);
}

const std::array<ClassEntry, 15> &classes() {
    using namespace kivpl2;
    // A null last member marks a class clients cannot create: the plain node, the plain node list,
    // the stack and the shelf. The array size has to grow with the entries; an excess entry does
    // not compile, while a missing one would leave a zeroed entry at the end.
    static const std::array<ClassEntry, 15> table{{
        {CLSID_PlayListNode, "KIVPL2.PlayListNode", "KIVPL2.PlayListNode.1", "PlayListNode Class",
         nullptr},
        {CLSID_PlayListNodeList, "KIVPL2.PlayListNodeList", "KIVPL2.PlayListNodeList.1",
         "PlayListNodeList Class", nullptr},
        {CLSID_playListLibrary, "KIVPL2.PlayListLibrary", "KIVPL2.PlayListLibrary.1",
         "PlayListLibrary Class", &createFor<IPlayListLibrary, createPlayListLibrary>},
        {CLSID_PlayListIDIssuer, "KIVPL2.PlayListIDIssuer", "KIVPL2.PlayListIDIssuer.1",
         "PlayListIDIssuer Class", &createFor<IPlayListIDIssuer, createPlayListIDIssuer>},
        {CLSID_PlayListStacks, "KIVPL2.PlayListStacks", "KIVPL2.PlayListStacks.1",
         "PlayListStacks Class", &createList<PlayListStacks>},
        {CLSID_PlayListStack, "KIVPL2.PlayListStack", "KIVPL2.PlayListStack.1",
         "PlayListStack Class", nullptr},
        {CLSID_PlayListShelves, "KIVPL2.PlayListShelves", "KIVPL2.PlayListShelves.1",
         "PlayListShelves Class", &createList<PlayListShelves>},
        {CLSID_PlayListShelf, "KIVPL2.PlayListShelf", "KIVPL2.PlayListShelf.1",
         "PlayListShelf Class", nullptr},
        {CLSID_PlayListBooks, "KIVPL2.PlayListBooks", "KIVPL2.PlayListBooks.1",
         "PlayListBooks Class", &createList<PlayListBooks>},
        {CLSID_PlayListBook, "KIVPL2.PlayListBook", "KIVPL2.PlayListBook.1", "PlayListBook Class",
         &createNode<PlayListBook>},
        {CLSID_PlayListChapters, "KIVPL2.PlayListChapters", "KIVPL2.PlayListChapters.1",
         "PlayListChapters Class", &createList<PlayListChapters>},
        {CLSID_PlayListChapter, "KIVPL2.PlayListChapter", "KIVPL2.PlayListChapter.1",
         "PlayListChapter Class", &createNode<PlayListChapter>},
        {CLSID_PlayListRows, "KIVPL2.PlayListRows", "KIVPL2.PlayListRows.1", "PlayListRows Class",
         &createList<PlayListRows>},
        {CLSID_PlayListRow, "KIVPL2.PlayListRow", "KIVPL2.PlayListRow.1", "PlayListRow Class",
         &createNode<PlayListRow>},
        {CLSID_PlayListNamedNodeMap, "KIVPL2.PlayListNamedNodeMap", "KIVPL2.PlayListNamedNodeMap.1",
         "PlayListNamedNodeMap Class",
         &createFor<IPlayListNamedNodeMap, createPlayListNamedNodeMap>},
    }};
    return table;
}

// Lives at namespace scope because the module info below keeps its address.
const kiv::com::TypeLibEntry typeLib{LIBID_KIVPL2, "1.0", "kivPlayList2 1.0 ﾀｲﾌﾟ ﾗｲﾌﾞﾗﾘ"};

// Built on the first call, from a class table that is itself a function static, so neither depends
// on the order in which globals are initialised.
const kiv::com::ModuleInfo &moduleInfo() {
    static const kiv::com::ModuleInfo info{classes(), &typeLib};
    return info;
}

} // namespace

KIV_COM_MODULE(moduleInfo)
