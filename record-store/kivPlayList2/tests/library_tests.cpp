// The library: defaults, creation identifiers, create methods, logging,
// lookups, cloning of every kind, and the lifetime of a tree.
#include "TestSupport.h"

#include "kivLogging.h"
#include "kivcom/object.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <functional>

namespace pl2test {
namespace {

using Ids = std::vector<std::string>;

// A logger that keeps the debug lines it is given.
class RecordingLogger final : public kiv::com::ComObject<RecordingLogger, IKivLogger> {
  public:
    // Holds the text of debug calls alone, in call order; the other levels leave no trace here.
    std::vector<std::string> lines;
    // Every method returns this value, so a test can turn the whole logger into a failing one by
    // setting it.
    HRESULT result = S_OK;
    HRESULT initializeLog(BSTR, VARIANT_BOOL *r) override { return done(r); }
    HRESULT fatal(BSTR, VARIANT_BOOL *r) override { return done(r); }
    HRESULT error(BSTR, VARIANT_BOOL *r) override { return done(r); }
    HRESULT warn(BSTR, VARIANT_BOOL *r) override { return done(r); }
    HRESULT info(BSTR, VARIANT_BOOL *r) override { return done(r); }
    // The line is stored before the result is returned, so lines also counts the calls that a
    // failing logger answers with an error.
    HRESULT debug(BSTR line, VARIANT_BOOL *r) override {
        lines.push_back(kiv::com::bstrToUtf8(line));
        return done(r);
    }
    HRESULT trace(BSTR, VARIANT_BOOL *r) override { return done(r); }

  private:
    // Shared ending of all the methods. The out flag is VARIANT_FALSE even when result is S_OK, so
    // code that took the flag for success would see each call as refused.
    HRESULT done(VARIANT_BOOL *r) {
        *r = VARIANT_FALSE;
        return result;
    }
};

// Asks the module itself whether any of its objects are still alive: S_OK when none are, S_FALSE
// otherwise. The lifetime tests use it as their leak check.
HRESULT canUnloadNow() {
    std::string path = std::string(KIV_TEST_MODULE_DIR) + "/libkivPlayList2.so";
    // RTLD_NOLOAD gives a handle only if the module is already in the process. A fresh load would
    // have no objects and would answer S_OK without proving anything.
    void *handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    auto fn =
        handle ? reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow")) : nullptr;
    // E_FAIL differs from both S_OK and S_FALSE, so a module that isn't loaded fails either
    // expectation instead of passing for an empty one.
    HRESULT hr = fn ? fn() : E_FAIL;
    // Gives back the reference that the dlopen above added; the module stays loaded through its
    // earlier users.
    if (handle)
        ::dlclose(handle);
    return hr;
}

// A chapter over an empty record set, made by the library.
ComPtr<IPlayListChapter> emptyChapter(IPlayListLibrary *library, const char *tag) {
    // The trove, schema and connection are local, so what the chapter needs of them has to outlive
    // this function through the chapter's own references.
    auto trove = newTrove();
    ComPtr<IKWBSchema> schema;
    ComPtr<IKWBConnection> connection;
    trove->createSchema(schema.put());
    trove->createConnection(connection.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    // The scan path goes through list to item. The document loaded below has a list without an
    // item, so the record set starts with no records.
    schema->loadXml(bstr("<S><KWB_Target><KWB_Scan>list</KWB_Scan><KWB_Scan>item</KWB_Scan>"
                         "</KWB_Target><KWB_Mapping><KWB_Value Name=\"v\"/></KWB_Mapping></S>"),
                    stXML, &ok);
    connection->loadXml(bstr("<doc><list/></doc>"), stXML, &ok);
    ComPtr<IPlayListChapter> chapter;
    library->createChapter(schema.get(), connection.get(), bstr(tag), chapter.put());
    return chapter;
}

// Pins the state of a library before anything is set: empty tag and identifier, an empty stacks
// list, no logger, but a factory and an issuer already in place.
TEST(PlayListLibrary, NewLibraryDefaults) {
    auto library = newLibrary();
    ASSERT_TRUE(library);
    EXPECT_EQ(tagOf(library), "");
    EXPECT_EQ(idOf(library), "");
    ComPtr<IPlayListStacks> stacks;
    ASSERT_EQ(library->get_stacks(stacks.put()), S_OK);
    ASSERT_TRUE(stacks);
    EXPECT_EQ(countOf(stacks.get()), 0);
    ComPtr<IPlayListNodeList> childNodes;
    library->get_childNodes(childNodes.put());
    // Both pointers are brought to the same interface before they are compared, since one object
    // may have different addresses for different interfaces. stacks and childNodes are two views
    // of one list.
    EXPECT_EQ(childNodes.get(), stacks.as<IPlayListNodeList>().get());
    // Starts as the opposite of the expected value, so a get that writes nothing is caught.
    VARIANT_BOOL updated = VARIANT_TRUE;
    library->get_updated(&updated);
    EXPECT_EQ(updated, VARIANT_FALSE);
    ComPtr<IPlayListLibrary> self;
    library->get_playListLibrary(self.put());
    // A library is its own playListLibrary, while other nodes name the library that created them.
    EXPECT_EQ(self.get(), library.get());
    ComPtr<IDispatch> logger;
    library->get_logger(logger.put());
    EXPECT_FALSE(logger);
    ComPtr<IDispatch> factory;
    library->get_dataObjectFactory(factory.put());
    EXPECT_TRUE(factory.as<ITrove>());
    ComPtr<IPlayListIDIssuer> issuer;
    library->get_idIssuer(issuer.put());
    EXPECT_TRUE(issuer);
}

TEST(PlayListLibrary, PropertiesHoldWhatIsPut) {
    auto library = newLibrary();
    auto trove = newTrove();
    library->putref_dataObjectFactory(trove.get());
    ComPtr<IDispatch> factory;
    library->get_dataObjectFactory(factory.put());
    EXPECT_EQ(factory.as<ITrove>().get(), trove.get());
    // Null is stored like any other value: the next get gives null and doesn't bring back the
    // factory that a new library starts with.
    library->putref_dataObjectFactory(nullptr);
    library->get_dataObjectFactory(factory.put());
    EXPECT_FALSE(factory);
    library->put_updated(VARIANT_TRUE);
    VARIANT_BOOL updated = VARIANT_FALSE;
    library->get_updated(&updated);
    EXPECT_EQ(updated, VARIANT_TRUE);
    library->put_tagName(bstr("root"));
    EXPECT_EQ(tagOf(library), "root");
}

// ---- creation identifiers ------------------------------------------------------

enum class Make { Stack, Shelf, Book, Row, Chapter, NewIssuer, Clone };

// A sequence of steps and the identifiers they must yield. NewIssuer makes no node, so a case with
// that step has one identifier fewer than it has steps.
struct IdentifierCase {
    const char *name;
    std::vector<Make> steps;
    Ids ids; // identifier of each node made, in order (a clone step gives the clone's)
};

const IdentifierCase identifierCases[] = {
    {"first nodes are PL0, PL1 whatever their kinds",
     {Make::Stack, Make::Shelf, Make::Book, Make::Row},
     {"PL0", "PL1", "PL2", "PL3"}},
    {"a chapter takes a number like any node",
     {Make::Row, Make::Chapter, Make::Row},
     {"PL0", "PL1", "PL2"}},
    {"a new issuer numbers from 0 again",
     {Make::Book, Make::Book, Make::NewIssuer, Make::Book},
     {"PL0", "PL1", "PL0"}},
    {"a clone of the library takes the next number and shares the counter",
     {Make::Row, Make::Clone, Make::Row},
     {"PL0", "PL1", "PL2"}},
};

class PlayListIdentifierCases : public ::testing::TestWithParam<IdentifierCase> {};

// Plays the steps against one library and collects an identifier after each step that makes a
// node. For Book, Book, NewIssuer, Book the list becomes PL0, PL1, PL0.
TEST_P(PlayListIdentifierCases, Run) {
    const IdentifierCase &c = GetParam();
    SCOPED_TRACE(c.name);
    auto library = newLibrary();
    Ids ids;
    for (Make step : c.steps) {
        // Declared inside the loop, so each step starts with an empty pointer and no node of an
        // earlier step can be read by mistake.
        ComPtr<IPlayListNode> node;
        switch (step) {
        case Make::Stack: {
            ComPtr<IPlayListStack> n;
            library->createStack(nullptr, n.put());
            node = n.as<IPlayListNode>();
            break;
        }
        case Make::Shelf: {
            ComPtr<IPlayListShelf> n;
            library->createShelf(nullptr, n.put());
            node = n.as<IPlayListNode>();
            break;
        }
        case Make::Book: {
            ComPtr<IPlayListBook> n;
            library->createBook(nullptr, n.put());
            node = n.as<IPlayListNode>();
            break;
        }
        case Make::Row: {
            ComPtr<IPlayListRow> n;
            library->createRow(nullptr, n.put());
            node = n.as<IPlayListNode>();
            break;
        }
        case Make::Chapter:
            // The chapter needs a schema and a connection, so it comes from the helper. The
            // identifier case with Row, Chapter, Row shows that this uses up just one number.
            node = emptyChapter(library.get(), "c").as<IPlayListNode>();
            break;
        case Make::NewIssuer:
            // The new issuer is held here by a temporary that goes at the end of the statement, so
            // the library has to keep a reference of its own.
            library->putref_idIssuer(create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer").get());
            // Skips the push below, because there is no node to read an identifier from.
            continue;
        case Make::Clone:
            // The library has no children here, so the clone uses one number, its own, and later
            // rows of the source carry on after it.
            library->cloneNode(VARIANT_FALSE, node.put());
            break;
        }
        ids.push_back(idOf(node.get()));
    }
    EXPECT_EQ(ids, c.ids);
}

// The tests are named by index because the case texts contain spaces and commas, which gtest
// doesn't accept in a test name. The text itself appears through SCOPED_TRACE.
INSTANTIATE_TEST_SUITE_P(PlayListIdentifiers, PlayListIdentifierCases,
                         ::testing::ValuesIn(identifierCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(PlayListIdentifiers, IssuerCountsFromZero) {
    auto issuer = create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer");
    for (LONG expected : {0, 1, 2}) {
        // Reset to -1 on each round, so a call that writes nothing can't pass with the number of
        // the round before.
        LONG id = -1;
        EXPECT_EQ(issuer->issueCreateID(&id), S_OK);
        EXPECT_EQ(id, expected);
    }
    EXPECT_EQ(issuer->issueCreateID(nullptr), E_POINTER);
}

// The clones share the issuer of their source, so numbers taken through any of the three libraries
// must come from one counter.
TEST(PlayListIdentifiers, LibraryAndTwoClonesNeverRepeatAnIdentifier) {
    auto library = newLibrary();
    ComPtr<IPlayListNode> first, second;
    library->cloneNode(VARIANT_TRUE, first.put());
    library->cloneNode(VARIANT_TRUE, second.put());
    std::vector<ComPtr<IPlayListLibrary>> libraries{library, first.as<IPlayListLibrary>(),
                                                    second.as<IPlayListLibrary>()};
    // The source library isn't listed, since its own identifier is empty. The two clones come
    // first, then the rows.
    Ids ids{idOf(first), idOf(second)};
    for (int round = 0; round < 3; ++round)
        for (auto &lib : libraries) {
            ComPtr<IPlayListRow> row;
            lib->createRow(nullptr, row.put());
            ids.push_back(idOf(row));
        }
    // Sorting puts equal identifiers side by side, which is all adjacent_find needs. That the
    // order is by text, with PL10 before PL2, doesn't matter.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // Two clones and three rounds of three rows make 11. The count guards against a loop that
    // collected too little to show a repeat.
    EXPECT_EQ(ids.size(), 11u);
}

// ---- create methods ------------------------------------------------------------

TEST(PlayListLibrary, CreateMethodsSetLibraryTagAndChildList) {
    auto library = newLibrary();
    ComPtr<IPlayListStack> stack;
    ComPtr<IPlayListShelf> shelf;
    ComPtr<IPlayListBook> book, untitled;
    ComPtr<IPlayListRow> row;
    ASSERT_EQ(library->createStack(bstr("PlayList"), stack.put()), S_OK);
    ASSERT_EQ(library->createShelf(bstr("title"), shelf.put()), S_OK);
    ASSERT_EQ(library->createBook(bstr("曲集.kpl"), book.put()), S_OK);
    // A null tag is accepted and reads back as an empty string.
    ASSERT_EQ(library->createBook(nullptr, untitled.put()), S_OK);
    ASSERT_EQ(library->createRow(bstr(""), row.put()), S_OK);
    EXPECT_EQ(tagOf(stack), "PlayList");
    EXPECT_EQ(tagOf(shelf), "title");
    EXPECT_EQ(tagOf(book), "曲集.kpl");
    EXPECT_EQ(tagOf(untitled), "");
    // The nodes are brought to the common interface so that one loop can check the owner of each
    // kind.
    for (auto node : {stack.as<IPlayListNode>(), shelf.as<IPlayListNode>(),
                      book.as<IPlayListNode>(), row.as<IPlayListNode>()}) {
        ComPtr<IPlayListLibrary> owner;
        node->get_playListLibrary(owner.put());
        EXPECT_EQ(owner.get(), library.get());
    }
    ComPtr<IPlayListShelves> shelves;
    EXPECT_EQ(stack->get_shelves(shelves.put()), S_OK);
    EXPECT_TRUE(shelves);
    ComPtr<IPlayListBooks> books;
    EXPECT_EQ(shelf->get_books(books.put()), S_OK);
    EXPECT_TRUE(books);
    ComPtr<IPlayListChapters> chapters;
    EXPECT_EQ(book->get_chapters(chapters.put()), S_OK);
    EXPECT_TRUE(chapters);
    ComPtr<IPlayListNodeList> none;
    // A row has no child list. The get still succeeds and gives null, so callers have to test the
    // pointer and not just the result code.
    EXPECT_EQ(row->get_childNodes(none.put()), S_OK);
    EXPECT_FALSE(none);
}

// Without a library there is no issuer to take a number from, so the identifier stays empty.
// Cloning such a node works all the same, and the copy has no identifier either.
TEST(PlayListLibrary, NodesMadeByClassHaveNoLibraryNorIdentifier) {
    auto book = create<IPlayListBook>(kivPlayList2::ProgIdPlayListBook);
    ASSERT_TRUE(book);
    ComPtr<IPlayListLibrary> owner;
    EXPECT_EQ(book->get_playListLibrary(owner.put()), S_OK);
    EXPECT_FALSE(owner);
    EXPECT_EQ(idOf(book), "");
    ComPtr<IPlayListNode> copy;
    ASSERT_EQ(book->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
    EXPECT_EQ(idOf(copy.get()), "");
}

// Shows that the typed put is looser than the typed get: the put takes whatever is a node list,
// while the get fails if the stored list isn't of its own type.
TEST(PlayListLibrary, TypedChildListPropertiesTakeAnyNodeList) {
    auto library = newLibrary();
    ComPtr<IPlayListStack> stack;
    library->createStack(nullptr, stack.put());
    auto books = create<IPlayListBooks>(kivPlayList2::ProgIdPlayListBooks);
    // Another kind of list becomes the child list; the typed get then
    // cannot give it as shelves.
    EXPECT_EQ(stack->put_shelves(reinterpret_cast<IPlayListShelves *>(books.get())), S_OK);
    ComPtr<IPlayListNodeList> childNodes;
    stack->get_childNodes(childNodes.put());
    EXPECT_EQ(childNodes.get(), books.as<IPlayListNodeList>().get());
    ComPtr<IPlayListShelves> shelves;
    // A stored list of another kind gives E_NOINTERFACE, whereas having no list at all gives S_OK
    // with a null pointer, as checked at the end of this block.
    EXPECT_EQ(stack->get_shelves(shelves.put()), E_NOINTERFACE);
    EXPECT_FALSE(shelves);
    // Something that is no list is ignored, and so is null.
    auto issuer = create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer");
    // Both ignored values report S_OK, so the books list still being in place is what shows that
    // they had no effect.
    EXPECT_EQ(stack->put_shelves(reinterpret_cast<IPlayListShelves *>(issuer.get())), S_OK);
    EXPECT_EQ(stack->put_shelves(nullptr), S_OK);
    stack->get_childNodes(childNodes.put());
    EXPECT_EQ(childNodes.get(), books.as<IPlayListNodeList>().get());
    // childNodes itself takes null.
    EXPECT_EQ(stack->putref_childNodes(nullptr), S_OK);
    EXPECT_EQ(stack->get_shelves(shelves.put()), S_OK);
    EXPECT_FALSE(shelves);

    auto stacks = create<IPlayListStacks>(kivPlayList2::ProgIdPlayListStacks);
    EXPECT_EQ(library->putref_stacks(stacks.get()), S_OK);
    ComPtr<IPlayListStacks> current;
    library->get_stacks(current.put());
    EXPECT_EQ(current.get(), stacks.get());
}

// ---- logging ---------------------------------------------------------------------

TEST(PlayListLibrary, CreateStackLogsEachStep) {
    auto library = newLibrary();
    auto logger = kiv::com::makeCom<RecordingLogger>();
    // The library gets the logger as a plain interface pointer, while the test keeps the concrete
    // type and can read lines directly.
    library->putref_logger(logger.get());
    ComPtr<IPlayListStack> stack;
    ASSERT_EQ(library->createStack(bstr("PlayList"), stack.put()), S_OK);
    EXPECT_EQ(logger->lines, (std::vector<std::string>{
                                 "CPlayListLibrary::createStack(): call",
                                 "CPlayListLibrary::createStack(): 1",
                                 "CPlayListLibrary::createStack(): 2",
                                 "CPlayListLibrary::createStack(): 3",
                                 "CPlayListLibrary::createStack(): 4",
                                 "CPlayListLibrary::createStack(): finish",
                             }));
    // Emptied first, so that whatever is found below can only come from createBook.
    logger->lines.clear();
    ComPtr<IPlayListBook> book;
    library->createBook(nullptr, book.put());
    EXPECT_TRUE(logger->lines.empty()) << "only createStack logs";
}

// Logging must not decide whether a stack is made. Three loggers are tried: one whose calls all
// fail, an object that is no logger, and the null logger.
TEST(PlayListLibrary, LoggerFailuresAndStrangersDoNotStopCreateStack) {
    auto library = newLibrary();
    auto failing = kiv::com::makeCom<RecordingLogger>();
    failing->result = E_FAIL;
    auto stranger = create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer");
    auto nullLogger = create<IKivLogger>(kivLogging::ProgIdKivLoggerNull);
    ASSERT_TRUE(nullLogger);
    // The list holds bare pointers; the three variables above own the objects for the whole loop.
    for (IDispatch *logger :
         std::initializer_list<IDispatch *>{failing.get(), stranger.get(), nullLogger.get()}) {
        library->putref_logger(logger);
        ComPtr<IPlayListStack> stack;
        EXPECT_EQ(library->createStack(nullptr, stack.put()), S_OK);
        EXPECT_TRUE(stack);
    }
    // Six lines is the full set of a successful createStack, so the library goes on logging after
    // the first failure instead of giving up on the logger.
    EXPECT_EQ(failing->lines.size(), 6u);
}

// ---- lookups -----------------------------------------------------------------------

TEST(PlayListLibrary, GetIndexByNodeFromNodeListMatchesIdentifiers) {
    auto library = newLibrary();
    ComPtr<IPlayListRow> a, b, c;
    library->createRow(bstr("a"), a.put()); // PL0
    library->createRow(bstr("b"), b.put()); // PL1
    library->createRow(bstr("c"), c.put()); // PL2
    // With a new issuer the count starts again, so the next row gets PL0, the identifier that a
    // already has.
    library->putref_idIssuer(create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer").get());
    ComPtr<IPlayListRow> twinOfA;
    library->createRow(bstr("twin"), twinOfA.put()); // PL0 again
    auto rows = create<IPlayListRows>(kivPlayList2::ProgIdPlayListRows);
    ComPtr<IPlayListRow> out;
    // b goes in before a, so a sits at index 1. A lookup that returned 0 by default could not pass
    // for a hit.
    rows->add(b.get(), out.put());
    rows->add(a.get(), out.put());

    // c has PL2 while the members have PL1 and PL0, so it is not found. A null node or a null list
    // also counts as not found and gives -1, not an error.
    struct Case {
        const char *name;
        IPlayListRow *ref;
        IPlayListNodeList *list;
        LONG index;
    } cases[] = {
        {"a member", a.get(), rows.get(), 1},
        {"another node with a member's identifier", twinOfA.get(), rows.get(), 1},
        {"a node whose identifier no member has", c.get(), rows.get(), -1},
        {"null ref", nullptr, rows.get(), -1},
        {"null list", a.get(), nullptr, -1},
    };
    for (const Case &cs : cases) {
        // 99 is none of the expected results, so an index that was not written shows up.
        LONG index = 99;
        // The converted pointer is a temporary that lives until the end of the whole statement and
        // therefore outlasts the call. A null ref must stay null and is not converted.
        EXPECT_EQ(library->getIndexByNodeFromNodeList(
                      cs.ref ? ComPtr<IPlayListRow>(cs.ref).as<IPlayListNode>().get() : nullptr,
                      cs.list, &index),
                  S_OK)
            << cs.name;
        EXPECT_EQ(index, cs.index) << cs.name;
    }
    // A missing output is the one null that is refused here.
    EXPECT_EQ(library->getIndexByNodeFromNodeList(nullptr, rows.get(), nullptr), E_POINTER);
}

// The map is keyed by tag name. An empty list gives an empty map, not an error.
TEST(PlayListLibrary, CreateNamedNodeMapFromLists) {
    auto library = newLibrary();
    auto chapters = create<IPlayListChapters>(kivPlayList2::ProgIdPlayListChapters);
    ComPtr<IPlayListNamedNodeMap> map;
    ASSERT_EQ(library->createNamedNodeMap(chapters.get(), map.put()), S_OK);
    LONG count = -1;
    map->get_count(&count);
    EXPECT_EQ(count, 0);
    // Keeps the nodes in the order they were added, so that the lookup can be compared with the
    // exact object expected.
    std::vector<ComPtr<IPlayListNode>> nodes;
    for (const char *tag : {"parameter", "attribute", "parameter"}) {
        ComPtr<IPlayListRow> row;
        library->createRow(bstr(tag), row.put());
        nodes.push_back(row.as<IPlayListNode>());
        ComPtr<IPlayListNode> out;
        chapters->add(nodes.back().get(), out.put());
    }
    ASSERT_EQ(library->createNamedNodeMap(chapters.get(), map.put()), S_OK);
    map->get_count(&count);
    // Three rows but two different tags: the second "parameter" isn't counted.
    EXPECT_EQ(count, 2);
    ComPtr<IPlayListNode> found;
    map->getNamedItem(bstr("parameter"), found.put());
    // With a repeated tag the first node added wins.
    EXPECT_EQ(found.get(), nodes[0].get());
    // The failed call also empties the output, which held the map from the call before, so a
    // caller can't go on using an old map by accident.
    EXPECT_EQ(library->createNamedNodeMap(nullptr, map.put()), E_POINTER);
    EXPECT_FALSE(map);
    EXPECT_EQ(library->createNamedNodeMap(chapters.get(), nullptr), E_POINTER);
}

TEST(PlayListLibrary, NullOutParameters) {
    auto library = newLibrary();
    ComPtr<IPlayListRow> row;
    library->createRow(nullptr, row.put());
    // Each entry wraps one call with a null output. The lambdas capture library and row by
    // reference, so they have to run inside this test. The name is there to tell which call
    // failed.
    std::vector<std::pair<const char *, std::function<HRESULT()>>> calls{
        {"tagName", [&] { return library->get_tagName(nullptr); }},
        {"childNodes", [&] { return library->get_childNodes(nullptr); }},
        {"playListLibrary", [&] { return library->get_playListLibrary(nullptr); }},
        {"cloneNode", [&] { return library->cloneNode(VARIANT_TRUE, nullptr); }},
        {"creationIdentifier", [&] { return library->get_creationIdentifier(nullptr); }},
        {"dataObjectFactory", [&] { return library->get_dataObjectFactory(nullptr); }},
        {"logger", [&] { return library->get_logger(nullptr); }},
        {"idIssuer", [&] { return library->get_idIssuer(nullptr); }},
        {"updated", [&] { return library->get_updated(nullptr); }},
        {"stacks", [&] { return library->get_stacks(nullptr); }},
        {"createStack", [&] { return library->createStack(nullptr, nullptr); }},
        {"createShelf", [&] { return library->createShelf(nullptr, nullptr); }},
        {"createBook", [&] { return library->createBook(nullptr, nullptr); }},
        {"createRow", [&] { return library->createRow(nullptr, nullptr); }},
        {"createChapter",
         [&] { return library->createChapter(nullptr, nullptr, nullptr, nullptr); }},
        {"row tagName", [&] { return row->get_tagName(nullptr); }},
        {"row playListLibrary", [&] { return row->get_playListLibrary(nullptr); }},
        {"row cloneNode", [&] { return row->cloneNode(VARIANT_FALSE, nullptr); }},
        {"row creationIdentifier", [&] { return row->get_creationIdentifier(nullptr); }},
        {"row record", [&] { return row->get_record(nullptr); }},
    };
    for (auto &[name, call] : calls)
        EXPECT_EQ(call(), E_POINTER) << name;
}

// ---- cloning ---------------------------------------------------------------------

enum class Kind { Stack, Shelf, Book, Chapter, Row };

// One kind of node and the exact flag value passed to cloneNode; the value matters, not just
// whether it is zero.
struct CloneCase {
    Kind kind;
    VARIANT_BOOL deep;
};

// The enumerator's value is the index into the array, so the names must stay in the order of Kind
// and a new kind needs a name here too.
std::string kindName(Kind k) {
    const char *names[] = {"Stack", "Shelf", "Book", "Chapter", "Row"};
    return names[int(k)];
}

// Makes the source node (PL0) of a kind, tagged "source"; every kind but a
// row gets two rows (PL1, PL2) as children.
ComPtr<IPlayListNode> makeSource(IPlayListLibrary *library, Kind kind, IID *iid) {
    ComPtr<IPlayListNode> node;
    switch (kind) {
    case Kind::Stack: {
        ComPtr<IPlayListStack> n;
        library->createStack(bstr("source"), n.put());
        node = n.as<IPlayListNode>();
        *iid = IID_IPlayListStack;
        break;
    }
    case Kind::Shelf: {
        ComPtr<IPlayListShelf> n;
        library->createShelf(bstr("source"), n.put());
        node = n.as<IPlayListNode>();
        *iid = IID_IPlayListShelf;
        break;
    }
    case Kind::Book: {
        ComPtr<IPlayListBook> n;
        library->createBook(bstr("source"), n.put());
        // Set here so that the clone test has a known value to look for in the copy.
        n->put_updated(VARIANT_TRUE);
        node = n.as<IPlayListNode>();
        *iid = IID_IPlayListBook;
        break;
    }
    case Kind::Chapter:
        node = emptyChapter(library, "source").as<IPlayListNode>();
        *iid = IID_IPlayListChapter;
        break;
    case Kind::Row: {
        ComPtr<IPlayListRow> n;
        library->createRow(bstr("source"), n.put());
        // Any object will do as the record, since the clone test compares only pointers. The trove
        // is a temporary, so the row keeps it alive.
        n->putref_record(newTrove().get());
        *iid = IID_IPlayListRow;
        // Leaves early, because a row has no child list and the code below would call through a
        // null pointer.
        return n.as<IPlayListNode>();
    }
    }
    // Reached through the general list interface, which is why plain rows can be added under a
    // stack, a shelf or a book as well. For a chapter this is its rows list.
    ComPtr<IPlayListNodeList> children;
    node->get_childNodes(children.put());
    for (const char *tag : {"first", "second"}) {
        ComPtr<IPlayListRow> row;
        // Made after the source, so the numbers come out as PL1 and PL2. The clone test relies on
        // this order.
        library->createRow(bstr(tag), row.put());
        ComPtr<IPlayListNode> out;
        children->add(row.as<IPlayListNode>().get(), out.put());
    }
    return node;
}

class PlayListCloneCases : public ::testing::TestWithParam<CloneCase> {};

// Clones one node of each kind with each flag value, checks what all kinds have in common, and
// then what a book, a chapter and a row add.
TEST_P(PlayListCloneCases, Run) {
    const CloneCase &c = GetParam();
    auto library = newLibrary();
    IID iid{};
    ComPtr<IPlayListNode> source = makeSource(library.get(), c.kind, &iid);
    ASSERT_TRUE(source);
    ComPtr<IPlayListNode> copy;
    ASSERT_EQ(source->cloneNode(c.deep, copy.put()), S_OK);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), source.get());
    ComPtr<IUnknown> typed;
    EXPECT_EQ(copy->QueryInterface(iid, typed.putVoid()), S_OK) << "same kind";
    EXPECT_EQ(tagOf(copy.get()), "source");
    ComPtr<IPlayListLibrary> owner;
    copy->get_playListLibrary(owner.put());
    EXPECT_EQ(owner.get(), library.get());
    bool hasChildren = c.kind != Kind::Row;
    // The source is PL0 and its rows are PL1 and PL2, so the copy gets PL3. A row has no children,
    // which leaves PL1 for its copy. The node takes its number before its children do; in a
    // library clone the order is reversed.
    EXPECT_EQ(idOf(copy.get()), hasChildren ? "PL3" : "PL1");

    ComPtr<IPlayListNodeList> sourceChildren, copyChildren;
    source->get_childNodes(sourceChildren.put());
    copy->get_childNodes(copyChildren.put());
    if (!hasChildren) {
        EXPECT_FALSE(copyChildren);
    } else {
        ASSERT_TRUE(copyChildren);
        // Even a shallow copy gets a list of its own, so adding to the copy can't change the
        // source.
        EXPECT_NE(copyChildren.get(), sourceChildren.get());
        ComPtr<IUnknown> sameListType, expectedType;
        // The copy's list is of the source list's class: it answers the same
        // typed interface.
        for (IID listIid :
             {IID_IPlayListShelves, IID_IPlayListBooks, IID_IPlayListChapters, IID_IPlayListRows})
            EXPECT_EQ(SUCCEEDED(copyChildren->QueryInterface(listIid, sameListType.putVoid())),
                      SUCCEEDED(sourceChildren->QueryInterface(listIid, expectedType.putVoid())));
        // Only -1 counts as deep. The flag value 1 takes the other branch and must give an empty
        // list, although it isn't zero.
        if (c.deep == VARIANT_TRUE) {
            EXPECT_EQ(tagsOf(copyChildren.get()), (std::vector<std::string>{"first", "second"}));
            // The children's copies follow their parent's PL3 in list order.
            EXPECT_EQ(idsOf(copyChildren.get()), (Ids{"PL4", "PL5"}));
            ComPtr<IPlayListNode> a, b;
            copyChildren->get_item(0, a.put());
            sourceChildren->get_item(0, b.put());
            // Equal tags alone could come from shared children; the pointers show that the rows
            // were copied.
            EXPECT_NE(a.get(), b.get());
        } else {
            EXPECT_EQ(countOf(copyChildren.get()), 0);
        }
    }
    // What each kind adds.
    if (c.kind == Kind::Book) {
        // Starts as false, so only a flag that was really copied gives VARIANT_TRUE.
        VARIANT_BOOL updated = VARIANT_FALSE;
        copy.as<IPlayListBook>()->get_updated(&updated);
        EXPECT_EQ(updated, VARIANT_TRUE);
    }
    if (c.kind == Kind::Chapter) {
        ComPtr<IDispatch> a, b;
        source.as<IPlayListChapter>()->get_recordSet(a.put());
        copy.as<IPlayListChapter>()->get_recordSet(b.put());
        EXPECT_TRUE(a);
        // The record set is shared and not copied, in shallow clones as well as in deep ones.
        EXPECT_EQ(a.get(), b.get());
        ComPtr<IDispatch> rowsSet;
        copyChildren.as<IPlayListRows>()->get_recordSet(rowsSet.put());
        EXPECT_EQ(rowsSet.get(), a.get()) << "the rows list's clone shares the record set";
    }
    if (c.kind == Kind::Row) {
        ComPtr<IDispatch> a, b;
        source.as<IPlayListRow>()->get_record(a.put());
        copy.as<IPlayListRow>()->get_record(b.put());
        EXPECT_TRUE(a);
        // As with the record set, the copy of a row points to the same record object.
        EXPECT_EQ(a.get(), b.get());
    }
}

// Five kinds with three flag values give 15 cases. The value 1 is there because it is nonzero
// without being VARIANT_TRUE.
std::vector<CloneCase> cloneCases() {
    std::vector<CloneCase> cases;
    for (Kind k : {Kind::Stack, Kind::Shelf, Kind::Book, Kind::Chapter, Kind::Row})
        for (VARIANT_BOOL deep : {VARIANT_BOOL(-1), VARIANT_BOOL(1), VARIANT_BOOL(0)})
            cases.push_back({k, deep});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PlayListClone, PlayListCloneCases, ::testing::ValuesIn(cloneCases()),
                         [](const auto &info) {
                             // Gives names such as Book_deepMinus1 and Book_deep1. The minus sign
                             // is spelled out because gtest doesn't accept it in a test name.
                             return kindName(info.param.kind) + "_deep" +
                                    (info.param.deep < 0 ? "Minus1"
                                                         : std::to_string(info.param.deep));
                         });

// Adding a row to a chapter's list binds it to a new record, so a deep clone that filled its list
// by the ordinary add could create records. This test shows that it doesn't.
TEST(PlayListClone, DeepCloneOfAChapterSharesTheRowsRecords) {
    auto library = newLibrary();
    auto chapter = emptyChapter(library.get(), "c");
    ComPtr<IPlayListRows> rows;
    chapter->get_rows(rows.put());
    ComPtr<IPlayListRow> row, out;
    library->createRow(nullptr, row.put());
    rows->add(row.get(), out.put()); // bound to a new record of the set
    ComPtr<IDispatch> record;
    row->get_record(record.put());
    // Without this check two null records would compare as equal below.
    ASSERT_TRUE(record);
    ComPtr<IPlayListNode> copy;
    chapter->cloneNode(VARIANT_TRUE, copy.put());
    ComPtr<IPlayListRows> copyRows;
    copy.as<IPlayListChapter>()->get_rows(copyRows.put());
    ComPtr<IPlayListRow> copyRow;
    copyRows->get_item(0, copyRow.put());
    ComPtr<IDispatch> copyRecord;
    copyRow->get_record(copyRecord.put());
    EXPECT_EQ(copyRecord.get(), record.get());
    ComPtr<IDispatch> recordSet;
    rows->get_recordSet(recordSet.put());
    LONG count = 0;
    // The set is shared by both chapters, so a record made during the clone would raise the count
    // to 2.
    recordSet.as<IKWBRecordSet>()->get_count(&count);
    EXPECT_EQ(count, 1) << "cloning added no record";
}

// Separates what a library clone shares (issuer, factory, logger) from what it copies (tag,
// updated flag, and the stacks list with its nodes).
TEST(PlayListClone, LibraryCloneSharesIssuerFactoryLoggerAndCopiesTheTree) {
    auto library = newLibrary();
    auto logger = kiv::com::makeCom<RecordingLogger>();
    library->putref_logger(logger.get());
    library->put_updated(VARIANT_TRUE);
    library->put_tagName(bstr("root"));
    ComPtr<IPlayListStacks> stacks;
    library->get_stacks(stacks.put());
    for (const char *tag : {"PlayList", "LinkMovie"}) {
        ComPtr<IPlayListStack> stack, out;
        // The two stacks take PL0 and PL1, which is where the numbers of the copies further down
        // start from.
        library->createStack(bstr(tag), stack.put());
        stacks->add(stack.get(), out.put());
    }
    ComPtr<IPlayListNode> copyNode;
    ASSERT_EQ(library->cloneNode(VARIANT_TRUE, copyNode.put()), S_OK);
    auto copy = copyNode.as<IPlayListLibrary>();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), library.get());
    EXPECT_EQ(tagOf(copy), "root");
    // The copy's descendants are PL2 and PL3; the copy itself takes PL4.
    EXPECT_EQ(idOf(copy), "PL4");
    // Cloning gives the copy an identifier but doesn't give one to the source.
    EXPECT_EQ(idOf(library), "");
    ComPtr<IPlayListLibrary> self;
    copy->get_playListLibrary(self.put());
    // The copy is its own library, unlike the copied stacks, which are checked at the end.
    EXPECT_EQ(self.get(), copy.get());
    ComPtr<IPlayListIDIssuer> a, b;
    library->get_idIssuer(a.put());
    copy->get_idIssuer(b.put());
    EXPECT_EQ(a.get(), b.get());
    ComPtr<IDispatch> fa, fb, la, lb;
    library->get_dataObjectFactory(fa.put());
    copy->get_dataObjectFactory(fb.put());
    EXPECT_EQ(fa.get(), fb.get());
    library->get_logger(la.put());
    copy->get_logger(lb.put());
    EXPECT_EQ(la.get(), lb.get());
    VARIANT_BOOL updated = VARIANT_FALSE;
    copy->get_updated(&updated);
    EXPECT_EQ(updated, VARIANT_TRUE);

    ComPtr<IPlayListStacks> copyStacks;
    copy->get_stacks(copyStacks.put());
    ASSERT_TRUE(copyStacks);
    EXPECT_NE(copyStacks.get(), stacks.get());
    EXPECT_EQ(tagsOf(copyStacks.get()), (std::vector<std::string>{"PlayList", "LinkMovie"}));
    EXPECT_EQ(idsOf(copyStacks.get()), (Ids{"PL2", "PL3"}));
    // The copies of the descendants still name the library they came from.
    ComPtr<IPlayListStack> copied;
    copyStacks->get_item(0, copied.put());
    ComPtr<IPlayListLibrary> owner;
    copied->get_playListLibrary(owner.put());
    EXPECT_EQ(owner.get(), library.get());

    // A shallow copy still has a stacks list, just an empty one, so callers can add to it at once.
    ComPtr<IPlayListNode> shallow;
    ASSERT_EQ(library->cloneNode(VARIANT_FALSE, shallow.put()), S_OK);
    ComPtr<IPlayListStacks> shallowStacks;
    shallow.as<IPlayListLibrary>()->get_stacks(shallowStacks.put());
    ASSERT_TRUE(shallowStacks);
    EXPECT_EQ(countOf(shallowStacks.get()), 0);
}

// ---- lifetime ----------------------------------------------------------------------

TEST(PlayListLifetime, TreeIsFreedWhenTheLastOutsideReferenceGoes) {
    // Starts from a module without live objects, so that the later answers speak of this test's
    // objects alone.
    ASSERT_EQ(canUnloadNow(), S_OK) << "an earlier test left objects behind";
    // Declared outside the block, because it has to be the one reference that survives it.
    ComPtr<IPlayListBook> kept;
    {
        auto library = newLibrary();
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        ComPtr<IPlayListStack> stack, out;
        library->createStack(bstr("PlayList"), stack.put());
        stacks->add(stack.get(), out.put());
        ComPtr<IPlayListShelves> shelves;
        stack->get_shelves(shelves.put());
        ComPtr<IPlayListShelf> shelf, shelfOut;
        library->createShelf(bstr("path"), shelf.put());
        shelves->add(shelf.get(), shelfOut.put());
        ComPtr<IPlayListBooks> books;
        shelf->get_books(books.put());
        ComPtr<IPlayListBook> bookOut;
        library->createBook(bstr("kept"), kept.put());
        books->add(kept.get(), bookOut.put());
    }
    // The held book still reaches a working library.
    ComPtr<IPlayListLibrary> owner;
    // All other outside pointers went with the block, so the library is reached here through the
    // book alone.
    kept->get_playListLibrary(owner.put());
    ASSERT_TRUE(owner);
    ComPtr<IPlayListRow> row;
    EXPECT_EQ(owner->createRow(nullptr, row.put()), S_OK);
    // The stack, shelf and book took PL0 to PL2. The next number shows that this is the same
    // library with its counter intact and not a new one.
    EXPECT_EQ(idOf(row), "PL3");
    // Both have to go first: they too are outside references, and the check after them is meant to
    // show what the book holds on its own.
    owner.reset();
    row.reset();
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    kept.reset();
    EXPECT_EQ(canUnloadNow(), S_OK) << "library and tree kept each other alive";
}

// Copied stacks name the source library as their owner, so the source must stay usable as long as
// the copy's tree needs it, even with no outside pointer to it.
TEST(PlayListLifetime, CloneOfALibraryOutlivesItsSource) {
    ComPtr<IPlayListLibrary> copy;
    {
        auto library = newLibrary();
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        ComPtr<IPlayListStack> stack, out;
        library->createStack(bstr("PlayList"), stack.put());
        stacks->add(stack.get(), out.put());
        ComPtr<IPlayListNode> node;
        library->cloneNode(VARIANT_TRUE, node.put());
        // node and library go at the end of the block, which leaves copy as the only outside
        // reference.
        copy = node.as<IPlayListLibrary>();
    }
    ComPtr<IPlayListStacks> stacks;
    copy->get_stacks(stacks.put());
    ComPtr<IPlayListStack> stack;
    stacks->get_item(0, stack.put());
    ASSERT_TRUE(stack);
    ComPtr<IPlayListLibrary> source;
    stack->get_playListLibrary(source.put());
    ASSERT_TRUE(source) << "the source library lives on for the copies";
    ComPtr<IPlayListShelf> shelf;
    EXPECT_EQ(source->createShelf(nullptr, shelf.put()), S_OK);
    // The stack is PL0, its copy PL1 and the library's clone PL2, so the shelf made through the
    // source gets PL3.
    EXPECT_EQ(idOf(shelf), "PL3");
    source.reset();
    shelf.reset();
    stack.reset();
    stacks.reset();
    // The copy goes last, after the pointers into its tree. The module must then be empty, the
    // source library included.
    copy.reset();
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// Keeps a book, a rows list and a row from different levels of one tree, drops the rest, and then
// gives the parts up one by one. Objects must remain as long as a single part is held, and none
// after the last.
TEST(PlayListLifetime, NodesHeldOutsideKeepWorkingAfterTheLibraryGoes) {
    ASSERT_EQ(canUnloadNow(), S_OK) << "an earlier test left objects behind";
    ComPtr<IPlayListBook> book;
    ComPtr<IPlayListRows> rows;
    ComPtr<IPlayListRow> row;
    {
        auto library = newLibrary();
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        ComPtr<IPlayListStack> stack, stackOut;
        library->createStack(bstr("PlayList"), stack.put());
        stacks->add(stack.get(), stackOut.put());
        ComPtr<IPlayListShelves> shelves;
        stack->get_shelves(shelves.put());
        ComPtr<IPlayListShelf> shelf, shelfOut;
        library->createShelf(bstr("title"), shelf.put());
        shelves->add(shelf.get(), shelfOut.put());
        ComPtr<IPlayListBooks> books;
        shelf->get_books(books.put());
        ComPtr<IPlayListBook> bookOut;
        library->createBook(bstr("book"), book.put());
        books->add(book.get(), bookOut.put());
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        auto chapter = emptyChapter(library.get(), "parameter");
        ASSERT_TRUE(chapter);
        ComPtr<IPlayListChapter> chapterOut;
        chapters->add(chapter.get(), chapterOut.put());
        chapter->get_rows(rows.put());
        ComPtr<IPlayListRow> rowOut;
        library->createRow(bstr("row"), row.put());
        rows->add(row.get(), rowOut.put());
        // The last outside reference goes through another of the library's
        // interfaces.
        auto dispatch = library.as<IDispatch>();
        // The library pointer goes first and dispatch keeps the same object until the block ends,
        // so references taken through different interfaces have to count alike.
        library.reset();
    }
    // The parts still held reach their records, their library and each other.
    ComPtr<IDispatch> record;
    row->get_record(record.put());
    EXPECT_TRUE(record.as<IKWBRecord>());
    ComPtr<IPlayListLibrary> owner;
    row->get_playListLibrary(owner.put());
    ASSERT_TRUE(owner);
    ComPtr<IPlayListRow> another, anotherOut;
    EXPECT_EQ(owner->createRow(nullptr, another.put()), S_OK);
    // The list still accepts rows although nothing outside holds its chapter directly any more.
    EXPECT_EQ(rows->add(another.get(), anotherOut.put()), S_OK);
    ComPtr<IPlayListNode> copy;
    EXPECT_EQ(book->cloneNode(VARIANT_TRUE, copy.put()), S_OK);
    ComPtr<IPlayListChapters> copyChapters;
    copy.as<IPlayListBook>()->get_chapters(copyChapters.put());
    // The chapter was added before the library pointer went, and the book can still reach and deep
    // copy it.
    EXPECT_EQ(countOf(copyChapters.get()), 1);
    // The lambdas capture the pointers by reference, so each one clears the real variable. rows is
    // left out on purpose and is released after the loop.
    const std::vector<std::function<void()>> releases{
        [&] { owner.reset(); }, [&] { another.reset(); }, [&] { anotherOut.reset(); },
        [&] { row.reset(); },   [&] { book.reset(); },    [&] { copyChapters.reset(); },
        [&] { copy.reset(); }};
    for (const auto &release : releases) {
        // Checked before each release, so the loop proves at every step that what is still held
        // keeps the module in use.
        EXPECT_EQ(canUnloadNow(), S_FALSE);
        release();
    }
    EXPECT_EQ(canUnloadNow(), S_FALSE) << "the rows list still holds its rows";
    rows.reset();
    // record is still held at this point, so S_OK also shows that it doesn't count among this
    // module's objects.
    EXPECT_EQ(canUnloadNow(), S_OK);
}

// Each library's list holds a stack that belongs to the other. Since a stack leads back to its
// library, simple counting would close a ring: first, its list, second's stack, second, its list,
// first's stack, first.
TEST(PlayListLifetime, LibrariesHoldingEachOthersNodesAreBothFreed) {
    ASSERT_EQ(canUnloadNow(), S_OK) << "an earlier test left objects behind";
    auto first = newLibrary();
    auto second = newLibrary();
    // Two rounds: a stack of first goes into second's list, then the other way round. The bare
    // pointers are valid because first and second still own the libraries.
    for (auto [owner, holder] :
         {std::pair{first.get(), second.get()}, {second.get(), first.get()}}) {
        // Local to the round, so after the loop the stacks are held by the lists and not by the
        // test.
        ComPtr<IPlayListStack> stack, out;
        owner->createStack(nullptr, stack.put());
        ComPtr<IPlayListStacks> stacks;
        holder->get_stacks(stacks.put());
        ASSERT_EQ(stacks->add(stack.get(), out.put()), S_OK);
    }
    first.reset();
    // second is still held from outside, and it needs the stack of first in its list, so nothing
    // may be reported as free yet.
    EXPECT_EQ(canUnloadNow(), S_FALSE);
    second.reset();
    EXPECT_EQ(canUnloadNow(), S_OK) << "the two libraries kept each other alive";
}

} // namespace
} // namespace pl2test
