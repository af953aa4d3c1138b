// What the classes of the module share and never show to callers: two
// interfaces answered only inside this module, and the creators of the
// classes.
#pragma once

#include "kivPlayList2.h"

#include "kivcom/object.h"

#include <string>
#include <string_view>

namespace kivpl2 {

class PlayListNode;

using kiv::com::Bstr;
using kiv::com::ComPtr;

// Kept by a library so that it can tell how many of the references it holds
// come from the nodes it made (see PlayListLibrary::Release).
struct ILibraryNodeReferences : IUnknown {
    static constexpr IID iid = kiv::com::guid("{B0A957AD-3394-43FC-BE8A-3E185D5AFDFF}");
    using Base = IUnknown;
    virtual void nodeReferenceAdded() = 0;
    virtual void nodeReferenceDropped() = 0;
};

// Lets a chapter empty its own rows list in one step instead of removing the
// rows one by one from the front, and make room for the rows it is about to
// add.
struct INodeListContents : IUnknown {
    static constexpr IID iid = kiv::com::guid("{FE153E8C-A1F2-4A7A-9DB2-0965F23A5050}");
    using Base = IUnknown;
    virtual void removeAll() = 0;
    virtual void reserve(std::size_t count) = 0;
    // Appends one of our nodes whose creation identifier is `id`, as add
    // would, but without a typed list's step after an insertion: for a row
    // that already holds its record. True when the node went in.
    virtual bool appendNode(IPlayListNode *node, std::u16string_view id) = 0;
};

// Answered by the nodes of this module: the generic node that keeps their
// tag name, creation identifier and library, read without a BSTR copy.
struct IOwnNode : IUnknown {
    static constexpr IID iid = kiv::com::guid("{6D0C5E4B-2A7F-4C1B-9E35-8B4F1D27A6C3}");
    using Base = IUnknown;
    virtual PlayListNode *genericNode() = 0;
};

// The generic node of one of our nodes, found with one query and no
// reference kept; null for a node of another module.
PlayListNode *ownGenericNode(IUnknown *node);

// The creation identifier of a node ("" when it has none or cannot tell).
std::u16string creationIdentifierOf(IPlayListNode *node);
// The same as a view, kept by the node while its identifier stays as it is
// when the node is one of ours, else by `holder`.
std::u16string_view viewCreationIdentifier(IPlayListNode *node, std::u16string *holder);

// "PL<n>" with the next number of the issuer; empty when there is no issuer
// or it fails.
std::u16string issueIdentifier(IPlayListIDIssuer *issuer);

// A BSTR copy for an out-parameter; never null.
inline BSTR allocOut(std::u16string_view s) {
    return kiv::com::allocBstr(s);
}

// Creators of the classes, used by the class table and by the library.
HRESULT createPlayListIDIssuer(IPlayListIDIssuer **out);
HRESULT createPlayListNamedNodeMap(IPlayListNamedNodeMap **out);
HRESULT createPlayListLibrary(IPlayListLibrary **out);

} // namespace kivpl2
