/*
 * Builds a playlist library in memory and the MOP inputs to run against it, then turns result
 * lists into short text that a test can compare. The constructor lays out the stacks, the shelves
 * and one keyword map per list type; books are added afterwards by writing an XML document,
 * loading it into a connection and opening chapters on it through schemes. The order of a type's
 * keywords ties it together: it decides where each value lands in a row, what the maps are given
 * and what keywordField answers. The XML helpers are plain string builders whose output is meant
 * for mopMethod and mopTargets.
 */
#include "TranslatorWorld.h"

#include <gtest/gtest.h>

namespace vjtest {

namespace {

const std::vector<std::string> &keywordsOf(const std::string &type) {
    return listType(type).keywords;
}

// A failed load is recorded as a test failure, but the schema object is still returned, so the
// caller carries on with it.
ComPtr<IKWBSchema> schemeFile(ITrove *trove, const char *file) {
    ComPtr<IKWBSchema> schema;
    trove->createSchema(schema.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    schema->loadFile(bstr((settingsDir() / file).string()), &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << file;
    return schema;
}

ComPtr<IKWBSchema> schemeText(ITrove *trove, const std::string &xml) {
    ComPtr<IKWBSchema> schema;
    trove->createSchema(schema.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    schema->loadXml(bstr(xml), stXML, &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << xml;
    return schema;
}

// ASSERT_EQ returns from the enclosing function, which must therefore return void. It leaves only
// this helper: the caller goes on after a failed add.
template <class L, class N> void append(L *list, N *node) {
    ComPtr<N> added;
    ASSERT_EQ(list->add(node, added.put()), S_OK);
}

} // namespace

TranslatorWorld::TranslatorWorld() {
    library = create<IPlayListLibrary>(kivPlayList2::ProgIdPlayListLibrary);
    EXPECT_TRUE(library);
    ComPtr<IDispatch> factory;
    library->get_dataObjectFactory(factory.put());
    // The record store is taken from the library itself rather than created separately, so
    // schemas, connections and key lists come from the factory the library uses.
    trove = factory.as<ITrove>();
    ComPtr<IPlayListStacks> stacks;
    library->get_stacks(stacks.put());
    maps = create<_VJPLNamedParameterMaps>(kivVJ::ProgIdVJPLNamedParameterMaps);
    for (const char *type : {"PlayList", "LinkMovie", "RepeatEffect", "OnAirContents"}) {
        ComPtr<IPlayListStack> stack;
        library->createStack(bstr(type), stack.put());
        append(stacks.get(), stack.get());
        ComPtr<IPlayListShelves> shelves;
        stack->get_shelves(shelves.put());
        for (const char *tag : {"path", "title"}) {
            ComPtr<IPlayListShelf> shelf;
            library->createShelf(bstr(tag), shelf.put());
            append(shelves.get(), shelf.get());
        }
        ComPtr<_VJPLNamedParameterMap> map;
        // The step of 2 matches rows stored as key, value, key, value. It has to agree with
        // keywordField and with the pairs addBook writes.
        EXPECT_EQ(maps->add(bstr(type), keyList(trove.get(), keywordsOf(type)).get(), 2, map.put()),
                  S_OK);
        EXPECT_TRUE(map) << type;
    }
}

ComPtr<IPlayListStack> TranslatorWorld::stack(const std::string &type) const {
    return stackOf(library.get(), type);
}

ComPtr<IPlayListShelf> TranslatorWorld::shelf(const std::string &type,
                                              const std::string &tag) const {
    return shelfOf(library.get(), type, tag);
}

// The book comes back even when the shelf is not found; the test is then marked failed and the
// book belongs to no shelf.
ComPtr<IPlayListBook> TranslatorWorld::addEmptyBook(const std::string &type,
                                                    const std::string &shelfTag,
                                                    const std::string &tag) {
    ComPtr<IPlayListBook> book;
    library->createBook(bstr(tag), book.put());
    ComPtr<IPlayListBooks> books = booksOf(shelf(type, shelfTag).get());
    EXPECT_TRUE(books) << type << "/" << shelfTag;
    if (books)
        append(books.get(), book.get());
    return book;
}

ComPtr<IPlayListBook> TranslatorWorld::addBook(const std::string &type, const std::string &shelfTag,
                                               const std::string &tag,
                                               const std::vector<RowValues> &rows,
                                               const std::vector<ExtraChapter> &extra) {
    std::string xml = "<playListBook><attributes><attribute><key>type</key><value>" + type +
                      "</value></attribute></attributes><rows>";
    for (const RowValues &values : rows) {
        xml += "<row>";
        // Every keyword of the type is written, with an empty value when the row does not give
        // one, so that field positions are the same in all rows. A key in the row that is not a
        // keyword of the type is dropped silently.
        for (const std::string &keyword : keywordsOf(type)) {
            auto it = values.find(keyword);
            xml += "<param><key>" + keyword + "</key><value>" +
                   escapeXml(it == values.end() ? std::string() : it->second) + "</value></param>";
        }
        xml += "</row>";
    }
    xml += "</rows>";
    // Extra data goes in unescaped, after the rows and inside the root, so it must be well-formed
    // XML.
    for (const ExtraChapter &chapter : extra)
        xml += chapter.dataXml;
    xml += "</playListBook>";
    ComPtr<IKWBConnection> connection;
    trove->createConnection(connection.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    connection->loadXml(bstr(xml), stXML, &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << xml;

    ComPtr<IPlayListBook> book = addEmptyBook(type, shelfTag, tag);
    ComPtr<IPlayListChapters> chapters;
    book->get_chapters(chapters.put());
    // The order here is the order of the chapters in the book: "parameter", "attribute", then the
    // extras as passed.
    std::vector<std::pair<std::string, ComPtr<IKWBSchema>>> schemes{
        {"parameter", schemeFile(trove.get(), "playlist_scheme.xml")},
        {"attribute", schemeFile(trove.get(), "playlist_parameter_scheme.xml")}};
    for (const ExtraChapter &chapter : extra)
        schemes.emplace_back(chapter.tag, schemeText(trove.get(), chapter.schemeXml));
    for (const auto &[chapterTag, schema] : schemes) {
        ComPtr<IPlayListChapter> chapter;
        // All chapters share the one connection; only the schema differs, so each chapter is a
        // different view of the same document.
        library->createChapter(schema.get(), connection.get(), bstr(chapterTag), chapter.put());
        EXPECT_TRUE(chapter) << chapterTag;
        if (chapter)
            append(chapters.get(), chapter.get());
    }
    return book;
}

// Looks in the "parameter" chapter, so it suits books from addBook; one from addEmptyBook has no
// such chapter until a test adds it.
ComPtr<IPlayListRow> TranslatorWorld::row(IPlayListBook *book, LONG index) const {
    return rowAt(chapterOf(book, "parameter").get(), index);
}

LONG keywordField(const std::string &type, const std::string &keyword) {
    const std::vector<std::string> &keywords = keywordsOf(type);
    // A row holds the key of keyword i in field 2i and its value in field 2i + 1: the first
    // keyword's value is in field 1, the third's in field 5. An unknown keyword gives -1.
    for (std::size_t i = 0; i < keywords.size(); ++i)
        if (keywords[i] == keyword)
            return LONG(2 * i + 1);
    return -1;
}

// Only the item at index 0 is returned, so `xml` should hold the one method wanted; any after it
// are ignored.
ComPtr<IDispatch> mopMethod(const std::string &xml) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    VARIANT_BOOL ok = VARIANT_FALSE;
    parser->loadXML(bstr("<mop>" + xml + "</mop>"), &ok);
    EXPECT_EQ(ok, VARIANT_TRUE) << xml;
    ComPtr<_MOPMethods> methods;
    parser->get_methods(methods.put());
    ComPtr<IDispatch> method;
    if (methods)
        methods->get_Item(0, method.put());
    EXPECT_TRUE(method) << xml;
    return method;
}

ComPtr<_MOPListTargets> mopTargets(const std::string &xml) {
    ComPtr<IDispatch> method = mopMethod("<load><targets>" + xml + "</targets></load>");
    // The cast yields null if the parsed method is not a load method, and the result is then null
    // too.
    ComPtr<_MOPLoadMethod> load = method.as<_MOPLoadMethod>();
    ComPtr<_MOPListTargets> targets;
    if (load)
        load->get_targets(targets.put());
    return targets;
}

// Escaping lets a tag such as "A&B" reach the parser as text instead of breaking the markup.
std::string key(const std::string &text) {
    return "<target type=\"key\">" + escapeXml(text) + "</target>";
}

std::string index(const std::string &text) {
    return "<target type=\"index\">" + escapeXml(text) + "</target>";
}

std::string operation(const std::string &text) {
    return "<target type=\"operation\">" + escapeXml(text) + "</target>";
}

// Splits at each '/', so a tag that itself contains a slash cannot be given here; build that
// target with key instead.
std::string path(const std::string &keys, const std::string &row) {
    std::string xml;
    std::size_t start = 0;
    while (start <= keys.size()) {
        std::size_t end = keys.find('/', start);
        if (end == std::string::npos)
            end = keys.size();
        // Empty segments make no target: "a//b/" gives just the keys a and b, and an empty path
        // gives none.
        if (end > start)
            xml += key(keys.substr(start, end - start));
        start = end + 1;
    }
    if (!row.empty())
        xml += index(row);
    return xml;
}

std::string params(const std::vector<std::string> &keys) {
    std::string xml = "<parameters>";
    for (const std::string &k : keys)
        xml += "<parameter>" + escapeXml(k) + "</parameter>";
    return xml + "</parameters>";
}

// A stack and one of its shelves read as "Stack:PlayList Shelf:title", in list order and separated
// by single spaces. A library shows as "Library:" with nothing after the colon.
std::string describe(_playListTargets *list) {
    if (!list)
        return "<nothing>";
    LONG count = 0;
    list->get_count(&count);
    std::string text;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> node;
        list->get_item(i, node.put());
        std::string kind = "?";
        for (const char *k : {"IPlayListLibrary", "IPlayListStack", "IPlayListShelf",
                              "IPlayListBook", "IPlayListChapter", "IPlayListRow"}) {
            ComPtr<IPlayListNode> stored;
            list->getNamedItem(bstr(k), stored.put());
            // The kind is found by asking the list for its node under each interface name and
            // comparing identity with the current node. A node that is not the one stored under
            // any of these names keeps the kind "?".
            if (stored && kiv::com::sameObject(stored.get(), node.get()))
                kind = k + 9; // without "IPlayList"
        }
        if (!text.empty())
            text += " ";
        // Rows carry no tags: their title (field 1) stands for them.
        text += kind + ":" +
                (kind == "Library" ? std::string()
                 : kind == "Row"   ? fieldOf(node.as<IPlayListRow>().get(), 1)
                                   : tagOf(node));
    }
    return text;
}

std::string text(BSTR b) {
    return utf8(b);
}

} // namespace vjtest
