// kivPlayList2: the playlist tree. A library holds stacks, a stack shelves, a
// shelf books, a book chapters and a chapter rows; chapters are views of the
// record sets of a book's data document (Trove2) and rows hold its records.
// Include this header and create the classes by ProgID ("KIVPL2.PlayListLibrary")
// or class id; never link the module.
#pragma once

#include "kivcom/interfaces.h"

// Type library KIVPL2 1.0.
inline constexpr GUID LIBID_KIVPL2 = kiv::com::guid("{2D6CAB94-53D8-421C-9616-48E182313548}");
inline constexpr WORD KIVPL2_MajorVersion = 1;
inline constexpr WORD KIVPL2_MinorVersion = 0;

struct IPlayListNode;
struct IPlayListNodeList;
struct IPlayListNamedNodeMap;
struct IPlayListIDIssuer;
struct IPlayListLibrary;
struct IPlayListStacks;
struct IPlayListStack;
struct IPlayListShelves;
struct IPlayListShelf;
struct IPlayListBooks;
struct IPlayListBook;
struct IPlayListChapters;
struct IPlayListChapter;
struct IPlayListRows;
struct IPlayListRow;

// Every BOOL below is an automation boolean (VARIANT_TRUE -1, VARIANT_FALSE 0).
// A null out-parameter gives E_POINTER. Optional tag names are null BSTRs
// when not given.

// What every node of the tree answers.
struct IPlayListNode : IDispatch {
    static constexpr IID iid = kiv::com::guid("{09F902E5-9BD3-4A3C-A4F8-84577A237AA3}");
    using Base = IDispatch;
    virtual HRESULT get_tagName(BSTR *pVal) = 0;                      // dispid 201
    virtual HRESULT put_tagName(BSTR newVal) = 0;                     // 201
    virtual HRESULT get_childNodes(IPlayListNodeList **pVal) = 0;     // 202
    virtual HRESULT putref_childNodes(IPlayListNodeList *newVal) = 0; // 202
    virtual HRESULT get_playListLibrary(IPlayListLibrary **pVal) = 0; // 203
    // Deep only when `deep` is exactly VARIANT_TRUE (-1).
    virtual HRESULT cloneNode(VARIANT_BOOL deep, IPlayListNode **lpResult) = 0; // 204
    virtual HRESULT get_creationIdentifier(BSTR *pVal) = 0;                     // 205
};

// An ordered list of nodes; members are told apart by creation identifier
// (a second node with an identifier already present is refused with S_FALSE)
// and found for remove and insertBefore by identity. item outside the list
// gives null with S_OK.
struct IPlayListNodeList : IDispatch {
    static constexpr IID iid = kiv::com::guid("{FDF6DFF2-CA8D-4340-BC62-688ACC7B56CC}");
    using Base = IDispatch;
    virtual HRESULT add(IPlayListNode *node, IPlayListNode **lpResult) = 0;   // 101
    virtual HRESULT get_item(LONG index, IPlayListNode **pVal) = 0;           // 102
    virtual HRESULT get_count(LONG *pVal) = 0;                                // 103
    virtual HRESULT remove(IPlayListNode *ref, IPlayListNode **lpResult) = 0; // 104
    virtual HRESULT insertBefore(IPlayListNode *node, IPlayListNode *ref,
                                 IPlayListNode **lpResult) = 0; // 105
    virtual HRESULT clone(IPlayListNodeList **lpResult) = 0;    // 106
};

// The typed lists add members of the same names that take and give their
// element interface. Their item answers S_FALSE (with the member, or null);
// a refused add or insertBefore answers S_FALSE and still hands the element
// back. The using-declarations keep the plain members callable through a
// typed pointer.
struct IPlayListStacks : IPlayListNodeList {
    static constexpr IID iid = kiv::com::guid("{3311B7FC-38E0-4904-89FB-9E31B1AC435C}");
    using Base = IPlayListNodeList;
    using IPlayListNodeList::add;
    using IPlayListNodeList::get_item;
    using IPlayListNodeList::insertBefore;
    using IPlayListNodeList::remove;
    virtual HRESULT add(IPlayListStack *stack, IPlayListStack **lpResult) = 0;  // 1
    virtual HRESULT remove(IPlayListStack *ref, IPlayListStack **lpResult) = 0; // 2
    virtual HRESULT get_item(LONG index, IPlayListStack **pVal) = 0;            // 3
    virtual HRESULT insertBefore(IPlayListStack *stack, IPlayListStack *ref,
                                 IPlayListStack **lpResult) = 0; // 4
};

struct IPlayListShelves : IPlayListNodeList {
    static constexpr IID iid = kiv::com::guid("{FCE352D5-AC1B-4728-BA29-42ED73A90FB6}");
    using Base = IPlayListNodeList;
    using IPlayListNodeList::add;
    using IPlayListNodeList::get_item;
    using IPlayListNodeList::insertBefore;
    using IPlayListNodeList::remove;
    virtual HRESULT add(IPlayListShelf *shelf, IPlayListShelf **lpResult) = 0;  // 1
    virtual HRESULT remove(IPlayListShelf *ref, IPlayListShelf **lpResult) = 0; // 2
    virtual HRESULT get_item(LONG index, IPlayListShelf **pVal) = 0;            // 3
    virtual HRESULT insertBefore(IPlayListShelf *shelf, IPlayListShelf *ref,
                                 IPlayListShelf **lpResult) = 0; // 4
};

struct IPlayListBooks : IPlayListNodeList {
    static constexpr IID iid = kiv::com::guid("{DC3D2526-E2AB-4EC1-BD3F-D95B75D6753C}");
    using Base = IPlayListNodeList;
    using IPlayListNodeList::add;
    using IPlayListNodeList::get_item;
    using IPlayListNodeList::insertBefore;
    using IPlayListNodeList::remove;
    virtual HRESULT add(IPlayListBook *book, IPlayListBook **lpResult) = 0;   // 1
    virtual HRESULT remove(IPlayListBook *ref, IPlayListBook **lpResult) = 0; // 2
    virtual HRESULT get_item(LONG index, IPlayListBook **pVal) = 0;           // 3
    virtual HRESULT insertBefore(IPlayListBook *book, IPlayListBook *ref,
                                 IPlayListBook **lpResult) = 0; // 4
};

struct IPlayListChapters : IPlayListNodeList {
    static constexpr IID iid = kiv::com::guid("{893E2B61-5C79-47EE-8892-FA09CDC83879}");
    using Base = IPlayListNodeList;
    using IPlayListNodeList::add;
    using IPlayListNodeList::get_item;
    using IPlayListNodeList::insertBefore;
    using IPlayListNodeList::remove;
    virtual HRESULT add(IPlayListChapter *chapter, IPlayListChapter **lpResult) = 0; // 1
    virtual HRESULT remove(IPlayListChapter *ref, IPlayListChapter **lpResult) = 0;  // 2
    virtual HRESULT get_item(LONG index, IPlayListChapter **pVal) = 0;               // 3
    virtual HRESULT insertBefore(IPlayListChapter *chapter, IPlayListChapter *ref,
                                 IPlayListChapter **lpResult) = 0; // 4
};

// The rows of a chapter. With a record set, a row added without a record
// gets a new empty record appended to the set.
struct IPlayListRows : IPlayListNodeList {
    static constexpr IID iid = kiv::com::guid("{E459B5AE-C2D8-4BE7-A5A8-26BAC097E9A8}");
    using Base = IPlayListNodeList;
    using IPlayListNodeList::add;
    using IPlayListNodeList::get_item;
    using IPlayListNodeList::insertBefore;
    using IPlayListNodeList::remove;
    virtual HRESULT add(IPlayListRow *row, IPlayListRow **lpResult) = 0;    // 1
    virtual HRESULT remove(IPlayListRow *ref, IPlayListRow **lpResult) = 0; // 2
    virtual HRESULT get_item(LONG index, IPlayListRow **pVal) = 0;          // 3
    virtual HRESULT get_recordSet(IDispatch **pVal) = 0;                    // 4
    virtual HRESULT putref_recordSet(IDispatch *newVal) = 0;                // 4
    virtual HRESULT insertBefore(IPlayListRow *row, IPlayListRow *ref,
                                 IPlayListRow **lpResult) = 0; // 5
};

// The typed child-list properties give the child list as the typed list
// (null when there is none); their put takes any object that answers
// IPlayListNodeList and ignores anything else.
struct IPlayListStack : IPlayListNode {
    static constexpr IID iid = kiv::com::guid("{5368910C-BE11-4C06-9B2D-8AFE2E8AFDBC}");
    using Base = IPlayListNode;
    virtual HRESULT get_shelves(IPlayListShelves **pVal) = 0;  // 1
    virtual HRESULT put_shelves(IPlayListShelves *newVal) = 0; // 1
};

struct IPlayListShelf : IPlayListNode {
    static constexpr IID iid = kiv::com::guid("{555E4A55-9132-4B4E-A3A0-EAAC45551C1C}");
    using Base = IPlayListNode;
    virtual HRESULT get_books(IPlayListBooks **pVal) = 0;  // 1
    virtual HRESULT put_books(IPlayListBooks *newVal) = 0; // 1
};

struct IPlayListBook : IPlayListNode {
    static constexpr IID iid = kiv::com::guid("{1B956C59-42CE-4335-858F-8BE0D46F8731}");
    using Base = IPlayListNode;
    virtual HRESULT get_chapters(IPlayListChapters **pVal) = 0;  // 1
    virtual HRESULT put_chapters(IPlayListChapters *newVal) = 0; // 1
    // Writes the rows of `chapters` into the document of `connectionSource`
    // (an IKWBConnection, normally fresh from the book's empty template) and
    // gives the markup of its copy normalised under the chapters' schemas;
    // "" when anything fails.
    virtual HRESULT getXMLFromChapters(IUnknown *connectionSource, IPlayListChapters *chapters,
                                       BSTR *lpResult) = 0; // 2
    // The same document saved at filePath (replaced atomically); FALSE when
    // anything fails.
    virtual HRESULT saveBook(IUnknown *connectionSource, IPlayListChapters *chapters, BSTR filePath,
                             VARIANT_BOOL *lpResult) = 0; // 3
    virtual HRESULT get_updated(VARIANT_BOOL *pVal) = 0;  // 4
    virtual HRESULT put_updated(VARIANT_BOOL newVal) = 0; // 4
};

struct IPlayListChapter : IPlayListNode {
    static constexpr IID iid = kiv::com::guid("{466CBB3C-C2F6-44B5-85E2-297D3C8FE0DF}");
    using Base = IPlayListNode;
    virtual HRESULT get_rows(IPlayListRows **pVal) = 0;  // 1
    virtual HRESULT put_rows(IPlayListRows *newVal) = 0; // 1
    // The chapter's IKWBRecordSet. Putting one rebuilds the rows: one new row
    // per record of the set, each holding that record.
    virtual HRESULT get_recordSet(IDispatch **pVal) = 0;  // 2
    virtual HRESULT put_recordSet(IDispatch *newVal) = 0; // 2
};

struct IPlayListRow : IPlayListNode {
    static constexpr IID iid = kiv::com::guid("{739BA62C-4512-47E5-9056-1555B75A98DD}");
    using Base = IPlayListNode;
    virtual HRESULT get_record(IDispatch **pVal) = 0;     // 1: the row's IKWBRecord
    virtual HRESULT putref_record(IDispatch *newVal) = 0; // 1
};

// Nodes by tag name; the first node added under a name wins.
struct IPlayListNamedNodeMap : IDispatch {
    static constexpr IID iid = kiv::com::guid("{CA2E7EA6-0025-4BDC-8938-A8E0CC26ABB0}");
    using Base = IDispatch;
    virtual HRESULT getNamedItem(BSTR key, IPlayListNode **lpResult) = 0;     // 1
    virtual HRESULT get_count(LONG *pVal) = 0;                                // 2
    virtual HRESULT get_item(LONG index, IPlayListNode **pVal) = 0;           // 3
    virtual HRESULT remove(IPlayListNode *ref, IPlayListNode **lpResult) = 0; // 4
    virtual HRESULT add(IPlayListNode *node, IPlayListNode **lpResult) = 0;   // 5
};

// The counter behind the creation identifiers "PL0", "PL1", ...
struct IPlayListIDIssuer : IDispatch {
    static constexpr IID iid = kiv::com::guid("{C838CF8C-B512-4DEE-B882-986C1D2B0976}");
    using Base = IDispatch;
    virtual HRESULT issueCreateID(LONG *lpResult) = 0; // 1
};

// The root of a tree and the maker of all its nodes.
struct IPlayListLibrary : IPlayListNode {
    static constexpr IID iid = kiv::com::guid("{FC83BD22-1787-4055-8B13-0DCC884E2FAB}");
    using Base = IPlayListNode;
    // The record database factory (an ITrove); a new "TROVE2.Trove" at first.
    virtual HRESULT get_dataObjectFactory(IDispatch **pVal) = 0;     // 1
    virtual HRESULT putref_dataObjectFactory(IDispatch *newVal) = 0; // 1
    // An IKivLogger, or null.
    virtual HRESULT get_logger(IDispatch **pVal) = 0;                         // 2
    virtual HRESULT putref_logger(IDispatch *newVal) = 0;                     // 2
    virtual HRESULT get_idIssuer(IPlayListIDIssuer **pVal) = 0;               // 3
    virtual HRESULT putref_idIssuer(IPlayListIDIssuer *newVal) = 0;           // 3
    virtual HRESULT get_updated(VARIANT_BOOL *pVal) = 0;                      // 4
    virtual HRESULT put_updated(VARIANT_BOOL newVal) = 0;                     // 4
    virtual HRESULT get_stacks(IPlayListStacks **pVal) = 0;                   // 5
    virtual HRESULT putref_stacks(IPlayListStacks *newVal) = 0;               // 5
    virtual HRESULT createStack(BSTR tagName, IPlayListStack **lpResult) = 0; // 6
    virtual HRESULT createShelf(BSTR tagName, IPlayListShelf **lpResult) = 0; // 7
    virtual HRESULT createBook(BSTR tagName, IPlayListBook **lpResult) = 0;   // 8
    virtual HRESULT createNamedNodeMap(IPlayListNodeList *nodeList,
                                       IPlayListNamedNodeMap **lpResult) = 0; // 9
    // Index of the first member whose creation identifier equals ref's; -1 when none.
    virtual HRESULT getIndexByNodeFromNodeList(IPlayListNode *ref, IPlayListNodeList *nodeList,
                                               LONG *lpResult) = 0; // 10
    // A chapter over a new record set opened on an IKWBSchema and an
    // IKWBConnection, one row per record; null when the set does not open.
    virtual HRESULT createChapter(IUnknown *schema, IUnknown *connection, BSTR tagName,
                                  IPlayListChapter **lpResult) = 0;       // 11
    virtual HRESULT createRow(BSTR tagName, IPlayListRow **lpResult) = 0; // 12
};

inline constexpr const IID &IID_IPlayListNode = IPlayListNode::iid;
inline constexpr const IID &IID_IPlayListNodeList = IPlayListNodeList::iid;
inline constexpr const IID &IID_IPlayListStacks = IPlayListStacks::iid;
inline constexpr const IID &IID_IPlayListShelves = IPlayListShelves::iid;
inline constexpr const IID &IID_IPlayListBooks = IPlayListBooks::iid;
inline constexpr const IID &IID_IPlayListChapters = IPlayListChapters::iid;
inline constexpr const IID &IID_IPlayListRows = IPlayListRows::iid;
inline constexpr const IID &IID_IPlayListStack = IPlayListStack::iid;
inline constexpr const IID &IID_IPlayListShelf = IPlayListShelf::iid;
inline constexpr const IID &IID_IPlayListBook = IPlayListBook::iid;
inline constexpr const IID &IID_IPlayListChapter = IPlayListChapter::iid;
inline constexpr const IID &IID_IPlayListRow = IPlayListRow::iid;
inline constexpr const IID &IID_IPlayListNamedNodeMap = IPlayListNamedNodeMap::iid;
inline constexpr const IID &IID_IPlayListIDIssuer = IPlayListIDIssuer::iid;
inline constexpr const IID &IID_IPlayListLibrary = IPlayListLibrary::iid;

// The classes. PlayListNode, PlayListNodeList, PlayListStack and
// PlayListShelf are registered but made only by the module itself (stacks
// and shelves by the library's createStack and createShelf).
inline constexpr CLSID CLSID_PlayListNode =
    kiv::com::guid("{BE7375D9-FF8E-46F7-8F05-C05DC90A26DD}");
inline constexpr CLSID CLSID_PlayListNodeList =
    kiv::com::guid("{FC85D48C-5985-4D85-B9E5-4CAC2291A751}");
inline constexpr CLSID CLSID_playListLibrary =
    kiv::com::guid("{6603D837-C209-4642-B5DE-502DAD97761B}");
inline constexpr CLSID CLSID_PlayListIDIssuer =
    kiv::com::guid("{0D12B49E-E6A5-46B6-9117-25BEE61A7A91}");
inline constexpr CLSID CLSID_PlayListStacks =
    kiv::com::guid("{EFD19BFF-70F4-40E2-917F-EB846D51ECE7}");
inline constexpr CLSID CLSID_PlayListStack =
    kiv::com::guid("{2215890D-3396-41EA-8F3A-A46F555F74E8}");
inline constexpr CLSID CLSID_PlayListShelves =
    kiv::com::guid("{4E84FBF5-FE31-462C-B0A7-8F81FF9AD7DF}");
inline constexpr CLSID CLSID_PlayListShelf =
    kiv::com::guid("{14552001-6370-48F0-95A2-53D7382E784D}");
inline constexpr CLSID CLSID_PlayListBooks =
    kiv::com::guid("{0BEEC7BF-9061-421E-84C3-7E786EBEC138}");
inline constexpr CLSID CLSID_PlayListBook =
    kiv::com::guid("{B7D79D96-C60F-49D7-93B6-5FEA45DF0709}");
inline constexpr CLSID CLSID_PlayListChapters =
    kiv::com::guid("{EC9E8A2D-84BA-47EC-9EF2-7F3C2EE041E3}");
inline constexpr CLSID CLSID_PlayListChapter =
    kiv::com::guid("{E8D689AC-648C-4014-8236-A8261184A116}");
inline constexpr CLSID CLSID_PlayListRows =
    kiv::com::guid("{50EA3B68-0A18-46B9-B420-353DEACDD0B2}");
inline constexpr CLSID CLSID_PlayListRow = kiv::com::guid("{24E5C293-F1AB-4355-AB09-3F9C72878235}");
inline constexpr CLSID CLSID_PlayListNamedNodeMap =
    kiv::com::guid("{4CB10C19-7DF7-4C53-A1F8-8A6F0E2ED181}");

namespace kivPlayList2 {
inline constexpr const char *ProgIdPlayListLibrary = "KIVPL2.PlayListLibrary";
inline constexpr const char *ProgIdPlayListIDIssuer = "KIVPL2.PlayListIDIssuer";
inline constexpr const char *ProgIdPlayListStacks = "KIVPL2.PlayListStacks";
inline constexpr const char *ProgIdPlayListShelves = "KIVPL2.PlayListShelves";
inline constexpr const char *ProgIdPlayListBooks = "KIVPL2.PlayListBooks";
inline constexpr const char *ProgIdPlayListBook = "KIVPL2.PlayListBook";
inline constexpr const char *ProgIdPlayListChapters = "KIVPL2.PlayListChapters";
inline constexpr const char *ProgIdPlayListChapter = "KIVPL2.PlayListChapter";
inline constexpr const char *ProgIdPlayListRows = "KIVPL2.PlayListRows";
inline constexpr const char *ProgIdPlayListRow = "KIVPL2.PlayListRow";
inline constexpr const char *ProgIdPlayListNamedNodeMap = "KIVPL2.PlayListNamedNodeMap";
} // namespace kivPlayList2
