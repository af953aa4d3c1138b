// The late-bound members of the module's dispatch tables, built with the
// runtime's builders (kivcom/dispatch.h), plus the one member of our own: the
// put of a typed child-list property.
#pragma once

#include "kivPlayList2.h"

#include "kivcom/dispatch.h"

namespace kivpl2::dispatch {

using kiv::com::ComPtr;
using kiv::com::DispatchMember;
using kiv::com::disp::Get;
using kiv::com::disp::Method;
using kiv::com::disp::put;
using kiv::com::disp::Put;

// Every parameter of this type library is optional to a late-bound caller:
// a missing one reads as null, 0 or false.
template <class I, class... Args>
DispatchMember call(const char16_t *name, DISPID id, WORD kind, HRESULT (I::*method)(Args...)) {
    return kiv::com::disp::call(name, id, kind, method, kiv::com::disp::Arguments::AllOptional);
}

// The put of a typed child-list property (shelves, books, chapters, rows):
// any node list becomes the child list, anything else (null too) is ignored.
inline DispatchMember childListPut(const char16_t *name, DISPID id) {
    return {name, id, Put, [](IUnknown *self, DISPPARAMS *params, VARIANT *) {
                ComPtr<IPlayListNode> node;
                HRESULT hr = self->QueryInterface(IPlayListNode::iid, node.putVoid());
                if (FAILED(hr))
                    return hr;
                kiv::com::disp::In<IUnknown *> value;
                hr = value.read(kiv::com::dispArgument(params, 0));
                if (FAILED(hr))
                    return hr;
                ComPtr<IPlayListNodeList> list;
                if (!value.get() ||
                    FAILED(value.get()->QueryInterface(IPlayListNodeList::iid, list.putVoid())))
                    return S_OK;
                return node->putref_childNodes(list.get());
            }};
}

// The members of IPlayListNode, which every node's table starts with.
#define KIVPL2_NODE_DISPATCH_MEMBERS                                                               \
    kivpl2::dispatch::call(u"tagName", 201, kivpl2::dispatch::Get, &IPlayListNode::get_tagName),   \
        kivpl2::dispatch::put(u"tagName", 201, &IPlayListNode::put_tagName),                       \
        kivpl2::dispatch::call(u"childNodes", 202, kivpl2::dispatch::Get,                          \
                               &IPlayListNode::get_childNodes),                                    \
        kivpl2::dispatch::put(u"childNodes", 202, &IPlayListNode::putref_childNodes),              \
        kivpl2::dispatch::call(u"playListLibrary", 203, kivpl2::dispatch::Get,                     \
                               &IPlayListNode::get_playListLibrary),                               \
        kivpl2::dispatch::call(u"cloneNode", 204, kivpl2::dispatch::Method,                        \
                               &IPlayListNode::cloneNode),                                         \
        kivpl2::dispatch::call(u"creationIdentifier", 205, kivpl2::dispatch::Get,                  \
                               &IPlayListNode::get_creationIdentifier)

} // namespace kivpl2::dispatch

// The members of IPlayListNodeList, which every list's table ends with.
#define KIVPL2_NODE_LIST_DISPATCH_MEMBERS                                                          \
    kivpl2::dispatch::call(                                                                        \
        u"add", 101, kivpl2::dispatch::Method,                                                     \
        static_cast<HRESULT (IPlayListNodeList::*)(IPlayListNode *, IPlayListNode **)>(            \
            &IPlayListNodeList::add)),                                                             \
        kivpl2::dispatch::call(                                                                    \
            u"item", 102, kivpl2::dispatch::Get,                                                   \
            static_cast<HRESULT (IPlayListNodeList::*)(LONG, IPlayListNode **)>(                   \
                &IPlayListNodeList::get_item)),                                                    \
        kivpl2::dispatch::call(u"count", 103, kivpl2::dispatch::Get,                               \
                               &IPlayListNodeList::get_count),                                     \
        kivpl2::dispatch::call(                                                                    \
            u"remove", 104, kivpl2::dispatch::Method,                                              \
            static_cast<HRESULT (IPlayListNodeList::*)(IPlayListNode *, IPlayListNode **)>(        \
                &IPlayListNodeList::remove)),                                                      \
        kivpl2::dispatch::call(u"insertBefore", 105, kivpl2::dispatch::Method,                     \
                               static_cast<HRESULT (IPlayListNodeList::*)(                         \
                                   IPlayListNode *, IPlayListNode *, IPlayListNode **)>(           \
                                   &IPlayListNodeList::insertBefore)),                             \
        kivpl2::dispatch::call(u"clone", 106, kivpl2::dispatch::Method, &IPlayListNodeList::clone)
