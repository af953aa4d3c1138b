/*
 * Gives the tests their environment, sample folders, a ready set of playlist objects and short
 * ways to read a playlist tree. VJWorld creates the objects in the order in which they depend on
 * each other, and build then loads a library from a folder. The lookup helpers walk the tree by
 * tag or index and answer an absent object with null or a marker text, so that a test can compare
 * without checking each step. dumpLibrary turns a whole library into text, and recordingLogger
 * collects log lines in memory.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

namespace vjtest {
namespace {

// The shared environment, with the trash in the temporary folder and SWF
// frames drawn by the test pattern (there is no Flash runtime here).
class VJEnvironment : public kiv::test::RegistryEnvironment {
  public:
    VJEnvironment()
        : RegistryEnvironment({"libkivmsxml.so", "libTrove2.so", "libkivLogging.so",
                               "libkivPlayList2.so", "libkivSWF.so", "libkivVJ.so",
                               "libkivMOP.so"}) {}
    // Both variables are set before the base class does its own set-up, so that whatever is
    // started there already sees them. The final 1 replaces a value inherited from the shell.
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", (tempDir() / "xdg").c_str(), 1);
        ::setenv("KIV_FLASH_RENDERER", "fake", 1);
        RegistryEnvironment::SetUp();
    }
};

// The variable exists only so that the registration runs during static initialisation, before the
// tests start. GoogleTest takes ownership of the environment, so nothing here deletes it.
const auto *const environment = ::testing::AddGlobalTestEnvironment(new VJEnvironment);

} // namespace

fs::path freshDir(const std::string &name) {
    // Counts over the whole process, so two calls with the name "a" give a-1 and a-2 and tests do
    // not meet in one folder.
    static int serial = 0;
    fs::path dir = tempDir() / (name + "-" + std::to_string(++serial));
    fs::create_directories(dir);
    return dir;
}

std::string utf8(BSTR text) {
    return kiv::com::bstrToUtf8(text);
}

fs::path settingsDir() {
    return fs::path(KIV_SOURCE_DIR) / "app" / "Settings" / "PlayList";
}

fs::path sampleDir() {
    return fs::path(KIV_SOURCE_DIR) / "app" / "SampleData";
}

fs::path copyOfSample(const std::string &name) {
    // Tests get a copy of their own to write to, so the sample data in the source tree stays as it
    // is.
    fs::path dir = freshDir(name);
    fs::copy(sampleDir(), dir, fs::copy_options::recursive);
    return dir;
}

// ---- the list types ----------------------------------------------------------------

const std::vector<ListType> &playerListTypes() {
    // The order of a type's keywords matters: valueOf turns the position of a keyword into a field
    // index, so an entry moved or left out makes it read the wrong field.
    static const std::vector<ListType> types{
        {"PlayList",
         "Movies",
         "fpl",
         "playlist_empty.xml",
         "",
         {"title", "filename", "scene", "frameLabel", "author", "genre", "creationDate",
          "totalFrame", "type", "thumbnailFile", "thumbnailFileFrame", "path", "thumbnailJPGPath",
          "thumbnailDIBPath"},
         {"filename", "thumbnailFile"},
         {"path", "thumbnailJPGPath", "thumbnailDIBPath"}},
        {"LinkMovie",
         "LinkMovies",
         "lm",
         "LinkMovie_empty.xml",
         "LinkMovie_new.xml",
         {"title", "movieName", "gatherX", "gatherY", "author", "genre", "creationDate",
          "representationFrame", "type", "path", "movieWidth", "movieHeight", "movieOffsetX",
          "movieOffsetY", "thumbnailJPGPath", "thumbnailDIBPath", "resizeWidth", "resizeHeight"},
         {"movieName"},
         {"path", "movieWidth", "movieHeight", "movieOffsetX", "movieOffsetY", "thumbnailJPGPath",
          "thumbnailDIBPath"}},
        {"RepeatEffect",
         "RepeatEffect",
         "re",
         "RepeatEffect_empty.xml",
         "RepeatEffect_newRow.xml",
         {"title", "name", "value", "count", "author", "genre", "creationDate", "type", "path"},
         {},
         {}},
        {"OnAirContents",
         "OnAirContents",
         "fc",
         "OnAirContents_empty.xml",
         "OnAirContents_new.xml",
         {"title", "filename", "author", "genre", "creationDate", "type", "path", "thumbnailFile",
          "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"},
         {"filename"},
         {"path", "thumbnailFile", "thumbnailFileFrame", "thumbnailJPGPath", "thumbnailDIBPath"}},
    };
    return types;
}

// The reference points into the static table and stays valid until the program ends. An unknown
// name throws, which ends the test at the misspelt type instead of letting it go on with a
// default.
const ListType &listType(const std::string &typeName) {
    for (const ListType &type : playerListTypes())
        if (type.typeName == typeName)
            return type;
    throw std::invalid_argument(typeName);
}

ComPtr<IKWBRecordMapKeys> keyList(ITrove *trove, const std::vector<std::string> &keys) {
    auto list = create<IKWBRecordMapKeys>(Trove2::ProgIdKWBRecordMapKeys);
    // Keys are added in the order of the vector, so the list has the same order as the keywords in
    // the table.
    for (const std::string &text : keys) {
        ComPtr<IKWBRecordMapKey> key;
        trove->createRecordMapKey(bstr(text), key.put());
        ComPtr<IKWBRecordMapKey> added;
        list->add(key.get(), added.put());
    }
    return list;
}

ComPtr<_VJPLCreationParameter> description(ITrove *trove, const ListType &type,
                                           const fs::path &root) {
    auto parameter = create<_VJPLCreationParameter>(kivVJ::ProgIdVJPLCreationParameter);
    // The player hands Windows-style setting paths resolved against its own
    // folders; the library takes "\" and "/" alike.
    parameter->put_ParameterSchema(bstr((settingsDir() / "playlist_scheme.xml").string()));
    parameter->put_AttributeSchema(
        bstr((settingsDir() / "playlist_parameter_scheme.xml").string()));
    parameter->put_EmptyResource(bstr((settingsDir() / type.emptyResource).string()));
    parameter->put_TypeName(bstr(type.typeName));
    parameter->put_FolderName(bstr(type.folderName));
    parameter->put_Extention(bstr(type.extention));
    parameter->put_PlayListPath(bstr((root / "MyLists" / type.typeName).string()));
    // For a type that names no new-row resource the property is left untouched, not set to the
    // path of the settings folder itself.
    if (!type.newRowResource.empty())
        parameter->put_NewRowResource(bstr((settingsDir() / type.newRowResource).string()));
    parameter->put_FileResourcePath(bstr(root.string()));
    parameter->put_ImportResourceFolder(bstr("_Import"));
    // Each key list is a temporary that lives until the end of its statement. The putref call has
    // to take a reference of its own, as COM rules ask of a callee that keeps an object.
    parameter->putref_Keywords(keyList(trove, type.keywords).get());
    parameter->putref_ResourceKeywords(keyList(trove, type.resourceKeywords).get());
    parameter->putref_HiddenKeywords(keyList(trove, type.hiddenKeywords).get());
    return parameter;
}

ComPtr<_VJPLCreationParameters> descriptions(ITrove *trove, const fs::path &root,
                                             const std::vector<ListType> &types) {
    auto list = create<_VJPLCreationParameters>(kivVJ::ProgIdVJPLCreationParameters);
    for (const ListType &type : types) {
        ComPtr<_VJPLCreationParameter> added;
        list->add(description(trove, type, root).get(), added.put());
    }
    return list;
}

// The order is fixed by the dependencies: the descriptions need the trove for their keys, the
// factory gets the trove before it is asked for anything, and the manager is made from the
// schemas.
VJWorld::VJWorld(const fs::path &root, const std::vector<ListType> &listTypes) {
    trove = create<ITrove>(Trove2::ProgIdTrove);
    factory = create<_kivVJFactory>(kivVJ::ProgIdkivVJFactory);
    types = descriptions(trove.get(), root, listTypes);
    factory->putref_factoryObject(trove.get());
    factory->createSchemaNamedMap(types.get(), schemas.put());
    factory->createKIVVJPlayList(schemas.get(), manager.put());
}

ComPtr<IPlayListLibrary> VJWorld::build(const fs::path &root) {
    ComPtr<IPlayListLibrary> library;
    // EXPECT and not ASSERT, because ASSERT only works in functions returning void. After a
    // failure the test goes on with whatever library came back, which may be null.
    EXPECT_EQ(manager->createVJList(bstr(root.string()), types.get(), library.put()), S_OK)
        << errorDescription();
    return library;
}

// Searches the descriptions by type name and returns null when none matches.
ComPtr<_VJPLCreationParameter> VJWorld::type(const std::string &typeName) const {
    LONG count = 0;
    types->get_count(&count);
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_VJPLCreationParameter> parameter;
        types->get_item(i, parameter.put());
        Bstr name;
        parameter->get_TypeName(name.put());
        if (name.utf8() == typeName)
            return parameter;
    }
    return nullptr;
}

// ---- the tree ------------------------------------------------------------------------

std::string tagOf(IUnknown *node) {
    ComPtr<IPlayListNode> typed;
    // The marker keeps "no node here" apart from a node whose tag is empty.
    if (!node || FAILED(node->QueryInterface(IPlayListNode::iid, typed.putVoid())))
        return "<none>";
    Bstr tag;
    typed->get_tagName(tag.put());
    return tag.utf8();
}

LONG countOf(IUnknown *list) {
    ComPtr<IPlayListNodeList> typed;
    // -1 stands for no list at all, so a test can tell it from an empty one. Loops of the form i <
    // countOf(list) then simply do not run.
    LONG count = -1;
    if (list && SUCCEEDED(list->QueryInterface(IPlayListNodeList::iid, typed.putVoid())))
        typed->get_count(&count);
    return count;
}

namespace {

// Accepts null and objects that are not nodes, and gives a null list for both. Together with
// countOf and memberAt this lets lookups be chained without checks in between.
ComPtr<IPlayListNodeList> childList(IUnknown *node) {
    ComPtr<IPlayListNode> typed;
    ComPtr<IPlayListNodeList> list;
    if (node && SUCCEEDED(node->QueryInterface(IPlayListNode::iid, typed.putVoid())))
        typed->get_childNodes(list.put());
    return list;
}

ComPtr<IPlayListNode> memberAt(IPlayListNodeList *list, LONG index) {
    ComPtr<IPlayListNode> node;
    if (list)
        list->get_item(index, node.put());
    return node;
}

// Returns the first child in list order with this tag; later ones with the same tag are not
// reached.
ComPtr<IPlayListNode> childTagged(IUnknown *node, const std::string &tag) {
    ComPtr<IPlayListNodeList> list = childList(node);
    for (LONG i = 0; i < countOf(list); ++i) {
        ComPtr<IPlayListNode> child = memberAt(list.get(), i);
        if (tagOf(child) == tag)
            return child;
    }
    return nullptr;
}

} // namespace

ComPtr<IPlayListStack> stackOf(IPlayListLibrary *library, const std::string &tag) {
    return childTagged(library, tag).as<IPlayListStack>();
}

ComPtr<IPlayListShelf> shelfOf(IPlayListLibrary *library, const std::string &stack,
                               const std::string &shelf) {
    // A null stack counts as a node without children, so a path with a missing step ends in null
    // like one whose last step is missing.
    return childTagged(stackOf(library, stack).get(), shelf).as<IPlayListShelf>();
}

ComPtr<IPlayListBook> bookOf(IPlayListLibrary *library, const std::string &stack,
                             const std::string &shelf, const std::string &book) {
    return childTagged(shelfOf(library, stack, shelf).get(), book).as<IPlayListBook>();
}

ComPtr<IPlayListChapter> chapterOf(IPlayListBook *book, const std::string &tag) {
    return childTagged(book, tag).as<IPlayListChapter>();
}

// Indexes start at 0 and run over the children of the book as they stand, whatever their tags.
ComPtr<IPlayListChapter> chapterAt(IPlayListBook *book, LONG index) {
    return memberAt(childList(book).get(), index).as<IPlayListChapter>();
}

ComPtr<IPlayListRow> rowAt(IPlayListChapter *chapter, LONG index) {
    return memberAt(childList(chapter).get(), index).as<IPlayListRow>();
}

// Takes the list itself and not its parent node. Null or an object that is not a list gives an
// empty vector.
std::vector<std::string> tagsOf(IUnknown *list) {
    std::vector<std::string> tags;
    ComPtr<IPlayListNodeList> typed;
    if (!list || FAILED(list->QueryInterface(IPlayListNodeList::iid, typed.putVoid())))
        return tags;
    for (LONG i = 0; i < countOf(typed); ++i)
        tags.push_back(tagOf(memberAt(typed.get(), i)));
    return tags;
}

ComPtr<IPlayListBooks> booksOf(IPlayListShelf *shelf) {
    ComPtr<IPlayListBooks> books;
    if (shelf)
        shelf->get_books(books.put());
    return books;
}

ComPtr<IPlayListRows> rowsOf(IPlayListChapter *chapter) {
    ComPtr<IPlayListRows> rows;
    if (chapter)
        chapter->get_rows(rows.put());
    return rows;
}

ComPtr<IKWBRecord> recordOf(IPlayListRow *row) {
    // The row hands out its record as a plain IDispatch, so the typed interface has to be asked
    // for separately.
    ComPtr<IDispatch> record;
    if (row)
        row->get_record(record.put());
    return record.as<IKWBRecord>();
}

namespace {

// No record, no field list and no field at the position all end in null, which fieldOf shows as a
// marker and setField as a test failure.
ComPtr<IKWBField> fieldAt(IKWBRecord *record, LONG position) {
    ComPtr<IKWBFields> fields;
    ComPtr<IKWBField> field;
    if (record && SUCCEEDED(record->get_fields(fields.put())) && fields)
        fields->get_item(position, field.put());
    return field;
}

} // namespace

std::string fieldOf(IPlayListRow *row, LONG position) {
    ComPtr<IKWBField> field = fieldAt(recordOf(row).get(), position);
    if (!field)
        return "<none>";
    Bstr value;
    field->get_value(value.put());
    return value.utf8();
}

void setField(IPlayListRow *row, LONG position, const std::string &value) {
    ComPtr<IKWBField> field = fieldAt(recordOf(row).get(), position);
    // ASSERT leaves only this function. The test is marked as failed, but the caller carries on
    // with the next statement.
    ASSERT_TRUE(field) << position;
    field->put_value(bstr(value));
}

std::string valueOf(IPlayListRow *row, const std::string &type, const std::string &keyword) {
    const std::vector<std::string> &keywords = listType(type).keywords;
    for (std::size_t i = 0; i < keywords.size(); ++i)
        if (keywords[i] == keyword)
            return fieldOf(row, LONG(2 * i + 1));
    // Fields come in pairs of key and value, so keyword i has its key at 2 * i and its value at 2
    // * i + 1. For PlayList, "author" is keyword 4 and its value is field 9.
    return "<no keyword " + keyword + ">";
}

std::string attributeOf(IPlayListBook *book, const std::string &key) {
    // The value is read through the library's own utility object, so tests that use this also
    // exercise getAttributeField.
    auto utility = create<_playListUtility>(kivVJ::ProgIdplayListUtility);
    ComPtr<IKWBField> field;
    ComPtr<IPlayListChapter> attribute = chapterOf(book, "attribute");
    // The order matters: the utility is asked only when the chapter exists, and the field is
    // tested only after a successful call. A field that is absent without an error also gives the
    // marker.
    if (!attribute || FAILED(utility->getAttributeField(attribute.get(), bstr(key), field.put())) ||
        !field)
        return "<none>";
    Bstr value;
    field->get_value(value.put());
    return value.utf8();
}

// ---- the dump ---------------------------------------------------------------------------

namespace {

// Writes a library as indented text. An object met a second time is written as a pointer to its
// first place, so the text shows which chapters and rows are shared and which are separate.
class Dumper {
  public:
    std::string dump(IPlayListLibrary *library) {
        ComPtr<IPlayListStacks> stacks;
        library->get_stacks(stacks.put());
        for (LONG s = 0; s < countOf(stacks); ++s) {
            ComPtr<IPlayListStack> stack;
            stacks->get_item(s, stack.put());
            m_out << "stack " << tagOf(stack) << "\n";
            ComPtr<IPlayListShelves> shelves;
            stack->get_shelves(shelves.put());
            for (LONG h = 0; h < countOf(shelves); ++h) {
                ComPtr<IPlayListShelf> shelf;
                shelves->get_item(h, shelf.put());
                m_out << "  shelf " << tagOf(shelf) << "\n";
                ComPtr<IPlayListBooks> books = booksOf(shelf.get());
                for (LONG b = 0; b < countOf(books); ++b) {
                    ComPtr<IPlayListBook> book;
                    books->get_item(b, book.put());
                    // The path of stack, shelf and book starts the label of everything inside the
                    // book, so a later reference can be traced back to its place.
                    dumpBook(book.get(), tagOf(stack) + "/" + tagOf(shelf) + "/" + tagOf(book));
                }
            }
        }
        return m_out.str();
    }

  private:
    // The label of where an object was first met, or "" when it is new (it
    // then gets `label`).
    std::string seen(IUnknown *object, const std::string &label) {
        // COM guarantees one IUnknown pointer per object, while other interface pointers of the
        // same object may differ. Only this one can serve as a key for identity.
        ComPtr<IUnknown> identity;
        object->QueryInterface(IUnknown::iid, identity.putVoid());
        // emplace leaves an existing entry alone, so the label of the first meeting stays.
        auto [it, added] = m_labels.emplace(identity.get(), label);
        // The reference kept here holds the object alive. Otherwise it could be freed during the
        // dump and a new object at the same address be taken for it.
        if (added)
            m_keep.push_back(identity);
        return added ? std::string() : it->second;
    }

    void dumpBook(IPlayListBook *book, const std::string &label) {
        m_out << "    book \"" << tagOf(book) << "\"\n";
        ComPtr<IPlayListChapters> chapters;
        book->get_chapters(chapters.put());
        for (LONG c = 0; c < countOf(chapters); ++c) {
            ComPtr<IPlayListChapter> chapter;
            chapters->get_item(c, chapter.put());
            const std::string chapterLabel = label + "/" + tagOf(chapter);
            const std::string first = seen(chapter.get(), chapterLabel);
            // A chapter seen before gets one line with its first label, and its rows are not
            // written again. An empty answer can only mean a new object, because the labels
            // contain slashes.
            if (!first.empty()) {
                m_out << "      chapter " << tagOf(chapter) << " = " << first << "\n";
                continue;
            }
            ComPtr<IPlayListRows> rows = rowsOf(chapter.get());
            m_out << "      chapter " << tagOf(chapter) << " (" << countOf(rows) << " rows)\n";
            for (LONG r = 0; r < countOf(rows); ++r) {
                ComPtr<IPlayListRow> row;
                rows->get_item(r, row.put());
                // Rows are labelled by position within the chapter, so the first row of chapter c
                // in S/H/B is S/H/B/c#0.
                const std::string rowLabel = chapterLabel + "#" + std::to_string(r);
                const std::string firstRow = seen(row.get(), rowLabel);
                if (!firstRow.empty()) {
                    m_out << "        row = " << firstRow << "\n";
                    continue;
                }
                m_out << "        row \"" << tagOf(row) << "\"";
                ComPtr<IKWBRecord> record = recordOf(row.get());
                ComPtr<IKWBFields> fields;
                LONG count = 0;
                if (record && SUCCEEDED(record->get_fields(fields.put())) && fields)
                    fields->get_count(&count);
                // Steps over pairs of key and value. The test on f + 1 drops an unpaired last
                // field: with five fields, pairs 0-1 and 2-3 are written. Without a record count
                // stays 0 and only the tag appears.
                for (LONG f = 0; f + 1 < count; f += 2) {
                    const std::string key = fieldOf(row.get(), f);
                    const std::string value = fieldOf(row.get(), f + 1);
                    // Pairs with an empty key or value are left out, so a field that is missing
                    // and one that is empty look the same in the dump.
                    if (!key.empty() && !value.empty())
                        m_out << " " << key << "=" << value;
                }
                m_out << "\n";
            }
        }
    }

    std::ostringstream m_out;
    std::map<IUnknown *, std::string> m_labels;
    std::vector<ComPtr<IUnknown>> m_keep;
};

} // namespace

std::string dumpLibrary(IPlayListLibrary *library) {
    // A new Dumper for each call, so labels from one dump cannot turn up as references in the
    // next.
    return Dumper().dump(library);
}

// ---- logging ---------------------------------------------------------------------------

class RecordingLogger final
    : public kiv::com::ComObject<RecordingLogger, IKivLogger, ISupportErrorInfo> {
  public:
    std::vector<std::string> lines;

    // Passes no text, so the call succeeds without adding a line.
    HRESULT initializeLog(BSTR, VARIANT_BOOL *r) override { return take("init", nullptr, r); }
    HRESULT fatal(BSTR s, VARIANT_BOOL *r) override { return take("fatal", s, r); }
    HRESULT error(BSTR s, VARIANT_BOOL *r) override { return take("error", s, r); }
    HRESULT warn(BSTR s, VARIANT_BOOL *r) override { return take("warn", s, r); }
    HRESULT info(BSTR s, VARIANT_BOOL *r) override { return take("info", s, r); }
    HRESULT debug(BSTR s, VARIANT_BOOL *r) override { return take("debug", s, r); }
    HRESULT trace(BSTR s, VARIANT_BOOL *r) override { return take("trace", s, r); }

  private:
    // Shared by all levels: a text becomes one line such as "warn: text", a null text adds none.
    // The result pointer is optional, and logging reports success each time.
    HRESULT take(const char *level, BSTR text, VARIANT_BOOL *r) {
        if (text)
            lines.push_back(std::string(level) + ": " + utf8(text));
        if (r)
            *r = VARIANT_TRUE;
        return S_OK;
    }
};

// `lines` receives the address of a vector inside the logger. It is valid only as long as someone
// holds the logger, so the caller has to keep the returned pointer while reading the lines.
ComPtr<IKivLogger> recordingLogger(std::vector<std::string> **lines) {
    auto logger = kiv::com::makeCom<RecordingLogger>();
    *lines = &logger->lines;
    return ComPtr<IKivLogger>(logger.get());
}

} // namespace vjtest
