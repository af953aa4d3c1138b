// The translators' foundations: the slot and map collections,
// the node kinds, the number of a record text, and target navigation over a
// library.
#include "TranslatorWorld.h"
#include "kivVJModule.h"

#include "kivtest/dispatch.h"

#include <gtest/gtest.h>

using namespace vjtest;
using kiv::com::Variant;
using kiv::test::errorSource;

namespace {

// A null object, or one that does not answer for IPlayListNode, comes back as an empty pointer.
// The HRESULT is dropped, so callers judge by the pointer, and the calls can be nested straight
// into an add.
ComPtr<IPlayListNode> nodeOf(IUnknown *object) {
    ComPtr<IPlayListNode> node;
    if (object)
        object->QueryInterface(IPlayListNode::iid, node.putVoid());
    return node;
}

} // namespace

// ---- slots and maps ------------------------------------------------------------------------

TEST(TranslatorCollections, MoviesAreAddedOnceByName) {
    auto movies = create<_kivVJMovies>(kivVJ::ProgIdkivVJMovies);
    ASSERT_TRUE(movies);
    ComPtr<_kivVJMovie> first, second, empty;
    // The return code alone cannot tell an accepted movie from a refused one: a repeated or an
    // empty name also gives S_OK and just leaves the out pointer empty. Each add is therefore
    // checked by its code and by its pointer.
    ASSERT_EQ(movies->add(bstr("3"), first.put()), S_OK);
    ASSERT_TRUE(first);
    ASSERT_EQ(movies->add(bstr("3"), second.put()), S_OK);
    EXPECT_FALSE(second);
    ASSERT_EQ(movies->add(bstr(""), empty.put()), S_OK);
    EXPECT_FALSE(empty);
    // Three adds were made, and the count of 1 shows that neither refused name left an entry
    // behind.
    LONG count = 0;
    movies->get_count(&count);
    EXPECT_EQ(count, 1);
    Bstr name;
    first->get_movieName(name.put());
    EXPECT_EQ(name.utf8(), "3");
    // The flag starts as VARIANT_FALSE, so the check holds just when the getter really writes the
    // default of a new movie.
    VARIANT_BOOL visible = VARIANT_FALSE;
    first->get_visibled(&visible);
    EXPECT_EQ(visible, VARIANT_TRUE);
    ComPtr<_playListTargets> targets;
    first->get_targets(targets.put());
    EXPECT_FALSE(targets);

    ComPtr<_kivVJMovie> found, outside;
    // Lookup has to hand out the object that add created, which is why identity is compared and
    // not the name.
    movies->getNamedItem(bstr("3"), found.put());
    EXPECT_TRUE(kiv::com::sameObject(found.get(), first.get()));
    // Out of range answers Nothing, without failing.
    EXPECT_EQ(movies->get_item(1, outside.put()), S_OK);
    EXPECT_FALSE(outside);
    EXPECT_EQ(movies->get_item(-1, outside.put()), S_OK);
    EXPECT_FALSE(outside);
    // Removal goes by the object, not by a position or name, and removing null is accepted with
    // S_OK.
    EXPECT_EQ(movies->remove(nullptr), S_OK);
    EXPECT_EQ(movies->remove(first.get()), S_OK);
    movies->get_count(&count);
    EXPECT_EQ(count, 0);
}

TEST(TranslatorCollections, TargetsKeepOneNodeOfEachKindAndCloneSharesThem) {
    TranslatorWorld world;
    ComPtr<IPlayListBook> book =
        world.addBook("PlayList", "title", "b", {{{"title", "r0"}}, {{"title", "r1"}}});
    // "kivVJ.playlistTargets" is the player's spelling.
    auto list = create<_playListTargets>("kivVJ.playlistTargets");
    ASSERT_TRUE(list);
    ComPtr<IPlayListNode> added;
    // The second argument is the key of the slot, here the interface name of the node's kind.
    // Library and row have different keys, so both are taken.
    ASSERT_EQ(list->add(nodeOf(world.library.get()).get(), bstr("IPlayListLibrary"), added.put()),
              S_OK);
    EXPECT_TRUE(added);
    ASSERT_EQ(
        list->add(nodeOf(world.row(book.get(), 0).get()).get(), bstr("IPlayListRow"), added.put()),
        S_OK);
    EXPECT_TRUE(added);
    // Row r1 comes under a key that row r0 already holds. The first node stays, and the refusal
    // shows just in the pointer, which held r0 from the call before and is now empty.
    ASSERT_EQ(
        list->add(nodeOf(world.row(book.get(), 1).get()).get(), bstr("IPlayListRow"), added.put()),
        S_OK);
    EXPECT_FALSE(added);
    ASSERT_EQ(list->add(nodeOf(book.get()).get(), bstr(""), added.put()), S_OK);
    EXPECT_FALSE(added);
    // Four adds leave two entries: the library and row r0. The second row and the node with the
    // empty key are not counted.
    LONG count = 0;
    list->get_count(&count);
    EXPECT_EQ(count, 2);

    // The copy is a list of its own, but its entries are the same node objects. Code that changes
    // a cloned list leaves the source list alone, while a change to a node shows through both.
    ComPtr<_playListTargets> copy;
    ASSERT_EQ(list->Clone(copy.put()), S_OK);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(kiv::com::sameObject(copy.get(), list.get()));
    ComPtr<IPlayListNode> original, cloned;
    list->getNamedItem(bstr("IPlayListRow"), original.put());
    copy->getNamedItem(bstr("IPlayListRow"), cloned.put());
    EXPECT_TRUE(cloned);
    EXPECT_TRUE(kiv::com::sameObject(original.get(), cloned.get()));
    // The text lists kind and tag in the order of adding. The library has an empty tag, which
    // gives "Library:" with nothing after the colon.
    EXPECT_EQ(describe(copy.get()), "Library: Row:r0");

    ComPtr<IPlayListNode> missing;
    // A name that is absent is a normal answer here, S_OK with no node, in contrast to the
    // positional calls below.
    EXPECT_EQ(list->getNamedItem(bstr("IPlayListBook"), missing.put()), S_OK);
    EXPECT_FALSE(missing);
    // Positional access out of range fails with error info naming the class.
    EXPECT_EQ(list->get_item(2, missing.put()), DISP_E_BADINDEX);
    // The source carries the class's own spelling with a capital L, although the object was
    // created under the other spelling.
    EXPECT_EQ(errorSource(), "kivVJ.playListTargets");
    EXPECT_EQ(list->remove(5), DISP_E_BADINDEX);
    // With two entries the valid positions are 0 and 1, so 2 and 5 were refused above. Taking out
    // position 0 leaves one entry.
    EXPECT_EQ(list->remove(0), S_OK);
    list->get_count(&count);
    EXPECT_EQ(count, 1);
}

TEST(TranslatorCollections, NamedParameterMapsPlaceKeywordsByStep) {
    TranslatorWorld world;
    auto maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    ComPtr<_VJPLNamedParameterMap> map, refused;
    // A keyword's position is 1 plus its index in the list times the step. With step 2, "title"
    // gets 1 + 0 * 2 = 1, "filename" 1 + 1 * 2 = 3 and "scene" 1 + 2 * 2 = 5, the odd fields of a
    // record of key and value pairs.
    ASSERT_EQ(maps->add(bstr("PlayList"),
                        keyList(world.trove.get(), {"title", "filename", "scene"}).get(), 2,
                        map.put()),
              S_OK);
    ASSERT_TRUE(map);
    LONG position = 0;
    for (auto [keyword, expected] : {std::pair{"title", 1}, std::pair{"filename", 3},
                                     std::pair{"scene", 5}, std::pair{"frameLabel", -1}}) {
        // The variable is reused from round to round, so "frameLabel" gives -1 just when the call
        // writes it; otherwise the 5 of "scene" would still stand.
        map->getNamedItem(bstr(keyword), &position);
        EXPECT_EQ(position, expected) << keyword;
    }
    // A step of 1 is refused, without an error code. The lookup that follows checks that no empty
    // map was left under the key.
    ASSERT_EQ(
        maps->add(bstr("LinkMovie"), keyList(world.trove.get(), {"title"}).get(), 1, refused.put()),
        S_OK);
    EXPECT_FALSE(refused);
    ComPtr<_VJPLNamedParameterMap> none;
    maps->getNamedItem(bstr("LinkMovie"), none.put());
    EXPECT_FALSE(none);
    // A key present already, an empty key and no keywords add nothing.
    maps->add(bstr("PlayList"), keyList(world.trove.get(), {"x"}).get(), 2, refused.put());
    EXPECT_FALSE(refused);
    maps->add(bstr(""), keyList(world.trove.get(), {"x"}).get(), 2, refused.put());
    EXPECT_FALSE(refused);
    maps->add(bstr("RepeatEffect"), nullptr, 2, refused.put());
    EXPECT_FALSE(refused);
    maps->getNamedItem(bstr(""), none.put());
    EXPECT_FALSE(none);

    // A keyword listed twice keeps its first position.
    ComPtr<_VJPLNamedParameterMap> twice;
    // By its place in the list the second "title" would land on 1 + 2 * 2 = 5. It is dropped, so
    // "title" stays at 1 and "filename" at 3.
    maps->add(bstr("OnAirContents"),
              keyList(world.trove.get(), {"title", "filename", "title"}).get(), 2, twice.put());
    ASSERT_TRUE(twice);
    twice->getNamedItem(bstr("title"), &position);
    EXPECT_EQ(position, 1);
    LONG answer = 0;
    // The answer tells what happened: -1 for a keyword that the map already has, otherwise the
    // position just stored. "filename" thus keeps 3 and is not moved to 9.
    twice->add(bstr("filename"), 9, &answer);
    EXPECT_EQ(answer, -1);
    twice->add(bstr("other"), 9, &answer);
    EXPECT_EQ(answer, 9);
    // Removing an absent keyword does no harm. The position still holds 1 from the lookup above,
    // so the -1 below has to come from the new call.
    twice->removeNameItem(bstr("filename"));
    twice->removeNameItem(bstr("absent"));
    twice->getNamedItem(bstr("filename"), &position);
    EXPECT_EQ(position, -1);

    // The late-bound path of the player's start-up.
    Variant result;
    // The same lookup goes through IDispatch by method name, with the key in a string variant. The
    // map must arrive as VT_DISPATCH, so that a late-bound caller can go on calling methods on it.
    ASSERT_EQ(kiv::test::invoke(maps.get(), u"getNamedItem", DISPATCH_METHOD,
                                {Variant::fromString(u"PlayList")}, &result),
              S_OK);
    ASSERT_EQ(result.vt, VT_DISPATCH);
}

TEST(TranslatorCollections, MethodsRefuseARepeatedKeyAndLoadsAreOrdered) {
    auto methods = create<_kivVJMOPMethods>(kivVJ::ProgIdkivVJMOPMethods);
    auto method = create<_kivVJMOPMethod>(kivVJ::ProgIdkivVJMOPMethod);
    ASSERT_TRUE(methods && method);
    ComPtr<_kivVJMOPMethod> added;
    // This collection stores the object it is given, and the out pointer returns that very object
    // instead of a new one.
    ASSERT_EQ(methods->add(bstr("OnAirContents"), method.get(), added.put()), S_OK);
    EXPECT_TRUE(kiv::com::sameObject(added.get(), method.get()));
    // Keys match without regard to case here, so "onaircontents" meets the entry "OnAirContents".
    // Unlike the movies, a repeated key is a failure with error info and not a silent refusal.
    EXPECT_TRUE(FAILED(methods->add(bstr("onaircontents"), method.get(), added.put())));
    EXPECT_EQ(errorSource(), "kivVJ.kivVJMOPMethods");
    // An empty key is still the quiet case: S_OK, and the pointer that held the method is empty
    // afterwards.
    ASSERT_EQ(methods->add(bstr(""), method.get(), added.put()), S_OK);
    EXPECT_FALSE(added);
    VARIANT_BOOL valid = VARIANT_FALSE;
    methods->isVaildItem(bstr("OnAirContents"), &valid);
    EXPECT_EQ(valid, VARIANT_TRUE);
    // The flag is still VARIANT_TRUE from the call before, so a key that is absent has to be
    // answered by writing VARIANT_FALSE.
    methods->isVaildItem(bstr("PlayList"), &valid);
    EXPECT_EQ(valid, VARIANT_FALSE);
    // One method is stored, at position 0, so 1 is the first position past the end for get_item
    // and for remove alike.
    EXPECT_EQ(methods->get_item(1, added.put()), DISP_E_BADINDEX);
    EXPECT_FALSE(errorDescription().empty());
    EXPECT_EQ(methods->remove(1), DISP_E_BADINDEX);
    EXPECT_EQ(methods->remove(0), S_OK);

    // The default translator gives the empty text for everything.
    Bstr text;
    // Both arguments may be null for the default translator: the call succeeds and hands back an
    // empty text instead of failing.
    ASSERT_EQ(method->analyzedMOPMethod(nullptr, nullptr, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");
    ASSERT_EQ(method->getMOMLString(qmmInitialize, text.put()), S_OK);
    EXPECT_EQ(text.utf8(), "");

    auto loads = create<_kivVJMOPLoads>(kivVJ::ProgIdkivVJMOPLoads);
    ASSERT_TRUE(loads);
    ComPtr<_kivVJMOPLoad> load;
    ASSERT_EQ(loads->add(nullptr, load.put()), S_OK);
    EXPECT_FALSE(load);
    // The count starts at -1, so the 0 has to be written by the call. Adding null succeeded above
    // but stored nothing, and position 0 is therefore already out of range.
    LONG count = -1;
    loads->get_count(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(loads->get_item(0, load.put()), DISP_E_BADINDEX);
    EXPECT_EQ(errorSource(), "kivVJ.kivVJMOPLoads");
}

// ---- kinds and numbers -------------------------------------------------------------------

TEST(TranslatorModule, NodeKindsAreReadByQueryInterface) {
    using kiv::vj::kivVJModule::NodeKind;
    using kiv::vj::kivVJModule::nodeKind;
    using kiv::vj::kivVJModule::typeName;
    TranslatorWorld world;
    ComPtr<IPlayListBook> book = world.addBook("PlayList", "title", "b", {{{"title", "r0"}}});
    EXPECT_EQ(nodeKind(world.library.get()), NodeKind::Library);
    EXPECT_EQ(nodeKind(world.stack("PlayList").get()), NodeKind::Stack);
    EXPECT_EQ(nodeKind(world.shelf("PlayList", "title").get()), NodeKind::Shelf);
    EXPECT_EQ(nodeKind(book.get()), NodeKind::Book);
    EXPECT_EQ(nodeKind(chapterOf(book.get(), "parameter").get()), NodeKind::Chapter);
    // The name of a kind is its interface name, the same text that keys the entries of a target
    // list.
    EXPECT_EQ(typeName(world.row(book.get(), 0).get()), u"IPlayListRow");
    // Null is a kind of its own, and an object that is no node, such as the parameter maps, gets
    // an empty name instead of an error.
    EXPECT_EQ(nodeKind(nullptr), NodeKind::None);
    EXPECT_EQ(typeName(world.maps.get()), u"");
}

TEST(TranslatorModule, NumbersOfRecordTexts) {
    using kiv::vj::kivVJModule::numberOf;
    struct Case {
        std::u16string text;
        LONG value;
    };
    // A half goes to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A leading
    // blank is skipped and reading stops at the first character that does not fit, so " 7x" gives
    // 7. A text without a number gives 0.
    for (const Case &c :
         {Case{u"2.5", 2}, Case{u"3.5", 4}, Case{u"-2.5", -2}, Case{u" 7x", 7}, Case{u"x", 0}}) {
        // The start value of 99 is none of the expected results, so the 0 for "x" has to be
        // written by the call.
        LONG value = 99;
        EXPECT_EQ(numberOf(c.text, &value, u"test"), S_OK);
        EXPECT_EQ(value, c.value);
    }
    LONG value = 0;
    // 99999999999 is beyond the LONG maximum of 2147483647, which is reported and not cut down.
    // The third argument becomes the source of the error info, so that callers can name
    // themselves.
    EXPECT_EQ(numberOf(u"99999999999", &value, u"kivVJ.test"), DISP_E_OVERFLOW);
    EXPECT_EQ(errorSource(), "kivVJ.test");
}

// ---- target navigation
// -----------------------------------------------------------------------------

class ResolveTargets : public ::testing::Test {
  protected:
    // Both books stand on one shelf, in this order. The looping tests rely on that: "small"
    // follows "book", with seven rows r0 to r6 in one and three rows s0 to s2 in the other.
    void SetUp() override {
        std::vector<RowValues> rows;
        for (int i = 0; i < 7; ++i)
            rows.push_back({{"title", "r" + std::to_string(i)}});
        book = world.addBook("PlayList", "title", "book", rows);
        small = world.addBook("PlayList", "title", "small",
                              {{{"title", "s0"}}, {{"title", "s1"}}, {{"title", "s2"}}});
    }

    // The resolution of targets from previous as text; "error" for a failure.
    std::string resolve(const std::string &targets, _playListTargets *previous = nullptr,
                        ComPtr<_playListTargets> *kept = nullptr) {
        // A failure returns before kept is touched, so a caller's list changes just on success. A
        // success without a list reads "<nothing>" and is thus distinct from "error".
        ComPtr<_playListTargets> result;
        const HRESULT hr = kiv::vj::kivVJModule::resolveTargets(
            world.library.get(), mopTargets(targets).get(), previous, &result);
        if (FAILED(hr))
            return "error";
        if (kept)
            *kept = result;
        return describe(result.get());
    }

    // Builds a starting position for the operation tests by walking from the library with no
    // previous list.
    ComPtr<_playListTargets> at(const std::string &targets) {
        ComPtr<_playListTargets> result;
        resolve(targets, nullptr, &result);
        return result;
    }

    // Declared before the books, so it is destroyed after them: members go in reverse order, and
    // the books are released while the world still exists.
    TranslatorWorld world;
    ComPtr<IPlayListBook> book;
    ComPtr<IPlayListBook> small;
};

TEST_F(ResolveTargets, PathsFromTheLibrary) {
    const std::string chapter = "Library: Stack:PlayList Shelf:title Book:book Chapter:parameter";
    // No targets at all is the shortest path, the library alone, and not an empty result.
    EXPECT_EQ(resolve(""), "Library:");
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "3")), chapter + " Row:r3");
    // Index 7 on 7 rows ends at the chapter; a negative index too.
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "7")), chapter);
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "-1")), chapter);
    // Halves to the even neighbour; no number is child 0.
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "2.5")), chapter + " Row:r2");
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "3.5")), chapter + " Row:r4");
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "x")), chapter + " Row:r0");
    // A number too large for a LONG fails the whole resolution, while an index that is just out of
    // range stops at the chapter.
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "99999999999")), "error");
    // An unknown key ends above it; keys compare exactly.
    EXPECT_EQ(resolve(path("PlayList/title/nobook/parameter")),
              "Library: Stack:PlayList Shelf:title");
    EXPECT_EQ(resolve(path("playlist")), "Library:");
    // Targets past a row end the walk at the row.
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "1") + index("0")),
              chapter + " Row:r1");
    // Index targets select stacks too.
    EXPECT_EQ(resolve(index("1")), "Library: Stack:LinkMovie");
}

TEST_F(ResolveTargets, ClearAnywhereGivesNothing) {
    EXPECT_EQ(resolve(operation("clear")), "<nothing>");
    ComPtr<_playListTargets> row = at(path("PlayList/title/book/parameter", "1"));
    EXPECT_EQ(resolve(operation("clear"), row.get()), "<nothing>");
    EXPECT_EQ(resolve(path("PlayList/title/book/parameter", "1") + operation("clear"), row.get()),
              "<nothing>");
    // Also after the walk stopped at an unknown key or at a row.
    EXPECT_EQ(resolve(key("nothing") + operation("clear"), row.get()), "<nothing>");
    // The walk goes from r1 to r2, then cannot go below a row for the index. The clear behind it
    // still counts, so the targets have to be looked at past the point where the walk stops.
    EXPECT_EQ(resolve(operation("loopForward") + index("0") + operation("clear"), row.get()),
              "<nothing>");
}

TEST_F(ResolveTargets, OperationsMoveThePreviousPosition) {
    const std::string chapter = "Library: Stack:PlayList Shelf:title Book:book Chapter:parameter";
    ComPtr<_playListTargets> last = at(path("PlayList/title/book/parameter", "6"));
    ComPtr<_playListTargets> first = at(path("PlayList/title/book/parameter", "0"));
    // The seven rows form a ring: one step forward from index 6 gives 0, and one step back from 0
    // gives 6.
    EXPECT_EQ(resolve(operation("loopForward"), last.get()), chapter + " Row:r0");
    EXPECT_EQ(resolve(operation("loopBackward"), first.get()), chapter + " Row:r6");
    EXPECT_EQ(resolve(operation("loopForward"), first.get()), chapter + " Row:r1");
    EXPECT_EQ(resolve(operation("moveParent"), first.get()), chapter);
    EXPECT_EQ(resolve(operation(".."), first.get()), chapter);
    // Targets after an operation go on from where it ended. moveParent leaves r0 for the chapter,
    // and the index then selects r3 there.
    EXPECT_EQ(resolve(operation("moveParent") + index("3"), first.get()), chapter + " Row:r3");
    // Unknown operations and names in another case change nothing.
    EXPECT_EQ(resolve(operation("LoopForward"), first.get()), chapter + " Row:r0");
    // Books loop on their shelf.
    ComPtr<_playListTargets> bookPosition = at(path("PlayList/title/book"));
    EXPECT_EQ(resolve(operation("loopForward"), bookPosition.get()),
              "Library: Stack:PlayList Shelf:title Book:small");
    // The previous position is not changed.
    EXPECT_EQ(describe(first.get()), chapter + " Row:r0");
    // No previous position: Nothing; an empty previous list fails.
    EXPECT_EQ(resolve(operation("loopForward")), "<nothing>");
    auto empty = create<_playListTargets>(kivVJ::ProgIdplayListTargets);
    EXPECT_EQ(resolve(operation("loopForward"), empty.get()), "error");
    // moveParent at the library stays there.
    ComPtr<_playListTargets> top = at("");
    EXPECT_EQ(resolve(operation("moveParent"), top.get()), "Library:");
}

// Review point 1: the result stays the path from the library to the current
// node, whatever the number of operations.
TEST_F(ResolveTargets, SeveralOperationsKeepThePath) {
    const std::string chapter = "Library: Stack:PlayList Shelf:title Book:small Chapter:parameter";
    ComPtr<_playListTargets> row0 = at(path("PlayList/title/small/parameter", "0"));
    ComPtr<_playListTargets> twice;
    // Two steps lead from s0 over s1 to s2. The kept list is the start of the next resolution,
    // which wraps to s0 and needs the chapter above the row to be still in the list.
    EXPECT_EQ(resolve(operation("loopForward") + operation("loopForward"), row0.get(), &twice),
              chapter + " Row:s2");
    EXPECT_EQ(resolve(operation("loopForward"), twice.get()), chapter + " Row:s0");
    // Three steps back on three rows make a full circle: s0, s2, s1 and s0 again.
    EXPECT_EQ(
        resolve(operation("loopBackward") + operation("loopBackward") + operation("loopBackward"),
                row0.get()),
        chapter + " Row:s0");
    EXPECT_EQ(resolve(operation("moveParent") + operation("moveParent"), row0.get()),
              "Library: Stack:PlayList Shelf:title Book:small");
    EXPECT_EQ(resolve(operation("moveParent") + operation("loopBackward"), row0.get()),
              "Library: Stack:PlayList Shelf:title Book:small Chapter:attribute");
    // The position climbs from s0 to the chapter and on to book "small", steps back to "book" and
    // goes down again to r1. An entry left over from "small" would show in the path.
    EXPECT_EQ(resolve(operation("moveParent") + operation("moveParent") +
                          operation("loopBackward") + key("parameter") + index("1"),
                      row0.get()),
              "Library: Stack:PlayList Shelf:title Book:book Chapter:parameter Row:r1");
}

TEST(TargetHelpers, TypeNameParentAndOperationTest) {
    using namespace kiv::vj::kivVJModule;
    TranslatorWorld world;
    ComPtr<IPlayListBook> book =
        world.addBook("RepeatEffect", "title", "fx", {{{"name", "blink"}}});
    ComPtr<_playListTargets> position;
    ASSERT_EQ(resolveTargets(world.library.get(),
                             mopTargets(path("RepeatEffect/title/fx/parameter", "0")).get(),
                             nullptr, &position),
              S_OK);
    std::u16string type;
    // The type name is the tag of the stack on the path, not the kind of the last node. A null
    // list and a path that ends at the library have no stack, and both give an empty text.
    ASSERT_EQ(getTargetsTypeName(position.get(), &type), S_OK);
    EXPECT_EQ(type, u"RepeatEffect");
    ASSERT_EQ(getTargetsTypeName(nullptr, &type), S_OK);
    EXPECT_EQ(type, u"");
    ComPtr<_playListTargets> top;
    resolveTargets(world.library.get(), mopTargets("").get(), nullptr, &top);
    getTargetsTypeName(top.get(), &type);
    EXPECT_EQ(type, u"");

    ComPtr<IPlayListNode> parent;
    // The parent is found through the list, as the entry above the given node. The library is
    // first and has none, and a row that is not on the list gets none either.
    ASSERT_EQ(
        getParentTarget(nodeOf(world.row(book.get(), 0).get()).get(), position.get(), &parent),
        S_OK);
    EXPECT_EQ(tagOf(parent), "parameter");
    getParentTarget(nodeOf(world.library.get()).get(), position.get(), &parent);
    EXPECT_FALSE(parent);
    getParentTarget(nodeOf(world.row(book.get(), 0).get()).get(), top.get(), &parent);
    EXPECT_FALSE(parent);

    // Starts as true, so a null list has to write false. A single operation among ordinary keys is
    // enough for true.
    bool operations = true;
    hasOperationTarget(nullptr, &operations);
    EXPECT_FALSE(operations);
    hasOperationTarget(mopTargets(key("a") + operation("x")).get(), &operations);
    EXPECT_TRUE(operations);
    ComPtr<_playListTargets> none;
    // Without a library or without a target list there is nothing to walk, which counts as success
    // with no result.
    EXPECT_EQ(resolveTargets(nullptr, mopTargets("").get(), nullptr, &none), S_OK);
    EXPECT_FALSE(none);
    EXPECT_EQ(resolveTargets(world.library.get(), nullptr, nullptr, &none), S_OK);
    EXPECT_FALSE(none);
}
