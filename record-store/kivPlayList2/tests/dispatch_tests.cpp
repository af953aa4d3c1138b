// Late-bound calls: the names and dispatch ids of every interface, and calls
// through IDispatch::Invoke.
#include "TestSupport.h"
#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

namespace pl2test {
namespace {

using kiv::com::Variant;

// One object to ask and the names it must know. A name missing from the list goes unnoticed: the
// test checks the listed names, not that the object has no others.
struct NameCase {
    const char *progId; // "" for a stack made by the library
    std::vector<std::pair<const char16_t *, DISPID>> names;
};

// Shared by the library, stack, book, chapter and row cases. The ids start at 201, so they can't
// collide with the small ids of a type's own members. This table must stand above nameCases: both
// are filled at start-up in the order they are written, and withNodeNames reads this one.
const std::vector<std::pair<const char16_t *, DISPID>> nodeNames{{u"tagName", 201},
                                                                 {u"childNodes", 202},
                                                                 {u"playListLibrary", 203},
                                                                 {u"cloneNode", 204},
                                                                 {u"creationIdentifier", 205}};

// Takes the list by value, so the shared node names are appended to the caller's own copy and
// nodeNames stays as it is.
std::vector<std::pair<const char16_t *, DISPID>>
withNodeNames(std::vector<std::pair<const char16_t *, DISPID>> own) {
    own.insert(own.end(), nodeNames.begin(), nodeNames.end());
    return own;
}

// Four of the typed lists share this table. The rows list has its own in nameCases, because
// recordSet takes id 4 there and moves insertBefore to 5.
const std::vector<std::pair<const char16_t *, DISPID>> typedListNames{
    {u"add", 1},          {u"remove", 2},  {u"item", 3},
    {u"insertBefore", 4}, {u"count", 103}, {u"clone", 106}};

const NameCase nameCases[] = {
    {"KIVPL2.PlayListLibrary", withNodeNames({{u"dataObjectFactory", 1},
                                              {u"logger", 2},
                                              {u"idIssuer", 3},
                                              {u"updated", 4},
                                              {u"stacks", 5},
                                              {u"createStack", 6},
                                              {u"createShelf", 7},
                                              {u"createBook", 8},
                                              {u"createNamedNodeMap", 9},
                                              {u"getIndexByNodeFromNodeList", 10},
                                              {u"createChapter", 11},
                                              {u"createRow", 12}})},
    {"", withNodeNames({{u"shelves", 1}})},
    {"KIVPL2.PlayListBook",
     withNodeNames(
         {{u"chapters", 1}, {u"getXMLFromChapters", 2}, {u"saveBook", 3}, {u"updated", 4}})},
    {"KIVPL2.PlayListChapter", withNodeNames({{u"rows", 1}, {u"recordSet", 2}})},
    {"KIVPL2.PlayListRow", withNodeNames({{u"record", 1}})},
    {"KIVPL2.PlayListStacks", typedListNames},
    {"KIVPL2.PlayListShelves", typedListNames},
    {"KIVPL2.PlayListBooks", typedListNames},
    {"KIVPL2.PlayListChapters", typedListNames},
    {"KIVPL2.PlayListRows",
     {{u"add", 1},
      {u"remove", 2},
      {u"item", 3},
      {u"recordSet", 4},
      {u"insertBefore", 5},
      {u"count", 103},
      {u"clone", 106}}},
    {"KIVPL2.PlayListNamedNodeMap",
     {{u"getNamedItem", 1}, {u"count", 2}, {u"item", 3}, {u"remove", 4}, {u"add", 5}}},
    {"KIVPL2.PlayListIDIssuer", {{u"issueCreateID", 1}}},
};

// A stack is made through a library here instead of by a ProgID. The library pointer is a
// temporary that goes at the end of the statement, so the stack must stay usable without an
// outside reference to its library.
ComPtr<IDispatch> objectFor(const char *progId) {
    if (*progId)
        return create<IDispatch>(progId);
    ComPtr<IPlayListStack> stack;
    newLibrary()->createStack(nullptr, stack.put());
    return stack.as<IDispatch>();
}

TEST(PlayListDispatch, NamesGiveTheDispatchIdsOfTheInterfaces) {
    for (const NameCase &c : nameCases) {
        auto object = objectFor(c.progId);
        ASSERT_TRUE(object) << c.progId;
        for (auto [name, id] : c.names) {
            // GetIDsOfNames wants an array of writable strings, hence the cast; one name is asked
            // for at a time.
            LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
            // No table holds the id 0, so a call that leaves the output untouched fails the
            // comparison below.
            DISPID found = 0;
            EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, 0, &found), S_OK);
            EXPECT_EQ(found, id) << c.progId << " " << Bstr(name).utf8();
        }
    }
}

// Calls a member late-bound; args in natural order. Without a result the
// call still gets a variant to write to.
HRESULT invoke(IDispatch *object, DISPID id, WORD flags, std::vector<Variant> args,
               Variant *result = nullptr) {
    Variant ignored;
    // The caller's result is used if there is one, otherwise the local variant, which is dropped
    // on return.
    return kiv::test::invoke(object, id, flags, std::move(args), result ? result : &ignored);
}

// Builds a small tree through dispatch ids alone and reads it back the same way. Each step uses an
// object that an earlier step returned, so the asserts on vt guard the uses of pdispVal after
// them.
TEST(PlayListDispatch, BuildAndWalkATreeLateBound) {
    auto library = create<IDispatch>(kivPlayList2::ProgIdPlayListLibrary);
    Variant stack;
    ASSERT_EQ(invoke(library.get(), 6, DISPATCH_METHOD, {Variant::fromUtf8("PlayList")}, &stack),
              S_OK);
    ASSERT_EQ(stack.vt, VT_DISPATCH);
    Variant tag;
    ASSERT_EQ(invoke(stack.pdispVal, 201, DISPATCH_PROPERTYGET, {}, &tag), S_OK);
    EXPECT_EQ(tag.toString(), u"PlayList");
    // The new tag is read again further down, through the list, to show that the list holds this
    // very stack and not a copy made earlier.
    ASSERT_EQ(invoke(stack.pdispVal, 201, DISPATCH_PROPERTYPUT, {Variant::fromUtf8("LinkMovie")}),
              S_OK);
    Variant id;
    invoke(stack.pdispVal, 205, DISPATCH_PROPERTYGET, {}, &id);
    // The stack is the first node to take a number: making the library used none.
    EXPECT_EQ(id.toString(), u"PL0");

    Variant stacks;
    ASSERT_EQ(invoke(library.get(), 5, DISPATCH_PROPERTYGET, {}, &stacks), S_OK);
    ASSERT_EQ(stacks.vt, VT_DISPATCH);
    Variant added;
    EXPECT_EQ(invoke(stacks.pdispVal, 1, DISPATCH_METHOD, {stack}, &added), S_OK);
    // The refused add returns S_FALSE, which is a success code, so a caller that tests only for
    // failure would miss it. The count of 1 below confirms that nothing was added.
    EXPECT_EQ(invoke(stacks.pdispVal, 1, DISPATCH_METHOD, {stack}, &added), S_FALSE)
        << "a duplicate is refused";
    Variant count;
    invoke(stacks.pdispVal, 103, DISPATCH_PROPERTYGET, {}, &count);
    EXPECT_EQ(count.toLong(), 1);
    Variant first;
    // Id 102 is in none of the name tables above. Read with an index, it gives the list element at
    // that position.
    EXPECT_EQ(invoke(stacks.pdispVal, 102, DISPATCH_PROPERTYGET, {Variant::fromLong(0)}, &first),
              S_OK);
    invoke(first.pdispVal, 201, DISPATCH_PROPERTYGET, {}, &tag);
    EXPECT_EQ(tag.toString(), u"LinkMovie");

    // cloneNode with True (-1) is deep; optional tag names may be left out.
    Variant copy;
    ASSERT_EQ(invoke(library.get(), 204, DISPATCH_METHOD, {Variant::fromBool(true)}, &copy), S_OK);
    Variant copyStacks;
    invoke(copy.pdispVal, 5, DISPATCH_PROPERTYGET, {}, &copyStacks);
    invoke(copyStacks.pdispVal, 103, DISPATCH_PROPERTYGET, {}, &count);
    EXPECT_EQ(count.toLong(), 1);
    Variant book;
    ASSERT_EQ(invoke(library.get(), 8, DISPATCH_METHOD, {}, &book), S_OK);
    // tag still holds "LinkMovie" from the read above, so the empty text proves that this get
    // wrote a new value.
    invoke(book.pdispVal, 201, DISPATCH_PROPERTYGET, {}, &tag);
    EXPECT_EQ(tag.toString(), u"");

    ASSERT_EQ(invoke(library.get(), 4, DISPATCH_PROPERTYPUT, {Variant::fromBool(true)}), S_OK);
    Variant updated;
    invoke(library.get(), 4, DISPATCH_PROPERTYGET, {}, &updated);
    // The flag must come back as a real VT_BOOL with VARIANT_TRUE (-1), not as a number.
    EXPECT_EQ(updated.vt, VT_BOOL);
    EXPECT_EQ(updated.boolVal, VARIANT_TRUE);
}

// Id 1 of a stack is its shelves property. The test puts a books list and then an object that is
// no list, once with PROPERTYPUTREF and once with PROPERTYPUT, and looks at childNodes after each.
TEST(PlayListDispatch, ChildListPutTakesAnyListAndIgnoresTheRest) {
    auto library = newLibrary();
    ComPtr<IPlayListStack> stack;
    library->createStack(nullptr, stack.put());
    auto books = create<IDispatch>(kivPlayList2::ProgIdPlayListBooks);
    ASSERT_EQ(invoke(stack.as<IDispatch>().get(), 1, DISPATCH_PROPERTYPUTREF,
                     {Variant::fromDispatch(books.get())}),
              S_OK);
    ComPtr<IPlayListNodeList> childNodes;
    stack->get_childNodes(childNodes.put());
    EXPECT_EQ(childNodes.as<IDispatch>().get(), books.get());
    auto issuer = create<IDispatch>("KIVPL2.PlayListIDIssuer");
    // The put reports S_OK although the issuer is not taken; the unchanged childNodes is the only
    // sign of it.
    EXPECT_EQ(invoke(stack.as<IDispatch>().get(), 1, DISPATCH_PROPERTYPUT,
                     {Variant::fromDispatch(issuer.get())}),
              S_OK);
    stack->get_childNodes(childNodes.put());
    EXPECT_EQ(childNodes.as<IDispatch>().get(), books.get());
}

TEST(PlayListDispatch, WrongArgumentsAndUnknownMembers) {
    auto library = create<IDispatch>(kivPlayList2::ProgIdPlayListLibrary);
    auto stacks = create<IDispatch>(kivPlayList2::ProgIdPlayListStacks);
    // An issuer is no stack.
    auto issuer = create<IDispatch>("KIVPL2.PlayListIDIssuer");
    // Unlike the child list put, which ignores a stranger, add reports a type mismatch for an
    // object of the wrong kind.
    EXPECT_EQ(invoke(stacks.get(), 1, DISPATCH_METHOD, {Variant::fromDispatch(issuer.get())}),
              DISP_E_TYPEMISMATCH);
    // 999 lies outside all the name tables above.
    EXPECT_EQ(invoke(library.get(), 999, DISPATCH_METHOD, {}), DISP_E_MEMBERNOTFOUND);
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"noSuchMember")};
    DISPID id = 0;
    EXPECT_EQ(library->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
    Variant number;
    // The failed calls before this one left the issuer alone, so its first number is still 0.
    EXPECT_EQ(invoke(issuer.get(), 1, DISPATCH_METHOD, {}, &number), S_OK);
    EXPECT_EQ(number.toLong(), 0);
}

} // namespace
} // namespace pl2test
