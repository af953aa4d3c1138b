// KWBConnection: loading, the XML text, saving in place of the old file,
// normalised clones and the error object's texts.
#include "RecordTestSupport.h"

#include "kivcom/registry.h"

#include <sys/stat.h>

namespace trove2test {
namespace {

namespace fs = std::filesystem;

// Made through a trove because the connection's entry in the class table has no creator of its
// own. The result is null if the trove cannot be created.
ComPtr<IKWBConnection> newConnection() {
    ComPtr<IKWBConnection> connection;
    if (auto trove = newTrove()) {
        EXPECT_EQ(trove->createConnection(connection.put()), S_OK);
    }
    return connection;
}

struct ErrorText {
    std::string description;
    std::string source;
    GUID guid{};
};

// Takes the calling thread's error object.
ErrorText takeError() {
    ErrorText text;
    ComPtr<IErrorInfo> info;
    // GetErrorInfo also clears the thread's error object, so a second call without a new failure
    // would give "(none)".
    if (GetErrorInfo(0, info.put()) != S_OK || !info)
        return {"(none)", "(none)", GUID_NULL};
    Bstr description, source;
    info->GetDescription(description.put());
    info->GetSource(source.put());
    info->GetGUID(&text.guid);
    text.description = description.utf8();
    text.source = source.utf8();
    return text;
}

// Empties what an earlier run may have left, because several tests compare the complete list of
// files in their folder.
fs::path freshFolder(const char *name) {
    fs::path folder = tempDir() / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

// A schema list holding the set's own schema.
ComPtr<IKWBSchemas> schemasOf(IKWBRecordSet *set) {
    ComPtr<IKWBSchema> schema;
    set->get_schema(schema.put());
    auto schemas = create<IKWBSchemas>("Trove2.KWBSchemas");
    schemas->add(schema.get(), nullptr);
    return schemas;
}

// The set's connection copied under the set's own schema (null if the
// copy fails).
ComPtr<IKWBConnection> cloneUnderItsSchema(IKWBRecordSet *set) {
    ComPtr<IKWBConnection> connection, copy;
    set->get_connection(connection.put());
    // The temporary schema list lives until the end of the full expression, so the raw pointer
    // stays valid throughout the clone.
    if (connection->clone(schemasOf(set).get(), copy.put()) != S_OK)
        return {};
    return copy;
}

// The set's own connection normalised in place under the set's schema, the
// set let go of first (null if the normalising fails).
ComPtr<IKWBConnection> normalizedInPlace(ComPtr<IKWBRecordSet> set) {
    // The connection and the schema list are both fetched before the set is dropped, as they can
    // be reached only through it. The set is taken by value: callers move theirs in, so clearing
    // the parameter gives up the test's last reference to it, and the connection is then
    // normalised without the test holding a record set over its document.
    ComPtr<IKWBConnection> connection;
    set->get_connection(connection.put());
    auto schemas = schemasOf(set.get());
    set = nullptr;
    auto inPlace = connection.as<IKWBConnectionInPlace>();
    if (!inPlace || inPlace->normalizeInPlace(schemas.get()) != S_OK)
        return {};
    return connection;
}

std::vector<std::string> folderEntries(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of directory iteration is unspecified, so the names are sorted to compare equal to
    // a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Text that does not parse is no error of the call: it returns S_OK and reports the failure
// through the result, after which get_xml fails because the document has no root element. The
// second case shows that the declaration, comment and processing instruction around the root are
// left out of the XML text and that attributes come back in double quotes.
TEST(KWBConnection, LoadXmlFromText) {
    const struct {
        const char *text;
        SourceType type;
        HRESULT hr;
        VARIANT_BOOL result;
        const char *xml; // "(failed)" when get_xml fails
    } cases[] = {
        {"<a><b/></a>", stXML, S_OK, VARIANT_TRUE, "<a><b/></a>"},
        {"<?xml version=\"1.0\"?><!--c--><a x='1'/><?pi?>", stXML, S_OK, VARIANT_TRUE,
         "<a x=\"1\"/>"},
        {"<a>", stXML, S_OK, VARIANT_FALSE, "(failed)"},
        {"", stXML, S_OK, VARIANT_FALSE, "(failed)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        auto connection = newConnection();
        // A value that is neither VARIANT_TRUE nor VARIANT_FALSE, so the comparison below also
        // proves that loadXml wrote the result.
        VARIANT_BOOL result = 0x55;
        EXPECT_EQ(connection->loadXml(bstr(c.text), c.type, &result), c.hr);
        EXPECT_EQ(result, c.result);
        Bstr path;
        connection->get_sourcePath(path.put());
        // A load from text sets an empty but non-null path, which tells it from a connection that
        // has loaded nothing, where the path is null.
        EXPECT_FALSE(path.isNull());
        EXPECT_EQ(path.utf8(), "");
        EXPECT_EQ(connectionXml(connection.get()), c.xml);
    }
}

// A connection that has never loaded differs from one whose load failed: get_xml succeeds with a
// null string here, while after a failed load it returns E_POINTER.
TEST(KWBConnection, NewConnectionHoldsNothing) {
    auto connection = newConnection();
    Bstr xml, path;
    EXPECT_EQ(connection->get_xml(xml.put()), S_OK);
    EXPECT_TRUE(xml.isNull());
    EXPECT_EQ(connection->get_sourcePath(path.put()), S_OK);
    EXPECT_TRUE(path.isNull());
    ComPtr<IUnknown> document;
    EXPECT_EQ(connection->get_documentSource(document.put()), S_OK);
    EXPECT_FALSE(document);
    // Starts true, so the check below shows that saveFile itself writes VARIANT_FALSE. Having
    // nothing to save counts as S_OK without a file, not as a failure of the call.
    VARIANT_BOOL saved = VARIANT_TRUE;
    EXPECT_EQ(connection->saveFile(bstr((tempDir() / "never.xml").c_str()), &saved), S_OK);
    EXPECT_EQ(saved, VARIANT_FALSE);
    EXPECT_FALSE(fs::exists(tempDir() / "never.xml"));
    auto errorInfo = connection.as<ISupportErrorInfo>();
    ASSERT_TRUE(errorInfo);
    // S_OK is the answer for the connection's own interface, S_FALSE for one whose errors it does
    // not describe, here IDispatch.
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IKWBConnection::iid), S_OK);
    EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IDispatch::iid), S_FALSE);
    auto points = connection.as<IConnectionPointContainer>();
    ASSERT_TRUE(points);
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(points->FindConnectionPoint(DIID__IKWBConnectionEvents, point.put()), S_OK);
}

TEST(KWBConnection, LoadFileKeepsThePathAndShowsOnlyTheRoot) {
    fs::path folder = freshFolder("connection_load");
    fs::path file = folder / "data.xml";
    writeFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- note -->\n"
                    "<root a=\"1\"><x>y</x></root>\n");
    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(connection->loadFile(bstr(file.c_str()), &result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    Bstr path;
    connection->get_sourcePath(path.put());
    EXPECT_EQ(path.utf8(), file.string());
    EXPECT_EQ(connectionXml(connection.get()), "<root a=\"1\"><x>y</x></root>");

    // The whole document is saved, declaration and comment included.
    fs::path copy = folder / "copy.xml";
    VARIANT_BOOL saved = VARIANT_FALSE;
    EXPECT_EQ(connection->saveFile(bstr(copy.c_str()), &saved), S_OK);
    EXPECT_EQ(saved, VARIANT_TRUE);
    std::string text = fileText(copy);
    EXPECT_NE(text.find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos) << text;
    EXPECT_NE(text.find("<!-- note -->"), std::string::npos) << text;

    // A load that fails still replaces what was there: the path becomes that of the missing file,
    // and the earlier document is gone, so get_xml has no root to write.
    fs::path missing = folder / "missing.xml";
    EXPECT_EQ(connection->loadFile(bstr(missing.c_str()), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    connection->get_sourcePath(path.put());
    EXPECT_EQ(path.utf8(), missing.string());
    Bstr xml;
    EXPECT_EQ(connection->get_xml(xml.put()), E_POINTER);
}

// Checks three failures that fill the thread's error object. In the first and third, the call
// fails before the held document is replaced, so "<kept/>" is still there afterwards; this differs
// from text that does not parse, which does replace it.
TEST(KWBConnection, ErrorsCarryTheirTextAndTheVersionedProgId) {
    const char *const source = "Trove2.KWBConnection.1";

    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(connection->loadXml(bstr("<kept/>"), stXML, &result), S_OK);
    // Clears the error object first, so that takeError can only see what the next call leaves.
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(connection->loadXml(bstr("<other/>"), SourceType(2), &result), DISP_E_EXCEPTION);
    EXPECT_EQ(result, VARIANT_FALSE);
    ErrorText error = takeError();
    EXPECT_EQ(error.description, "対応していないソース形式です。");
    EXPECT_EQ(error.source, source);
    EXPECT_EQ(error.guid, GUID_NULL);
    EXPECT_EQ(connectionXml(connection.get()), "<kept/>");

    ComPtr<IKWBConnection> copy;
    SetErrorInfo(0, nullptr);
    // The new connection holds no document, so even a plain copy without schemas is refused.
    EXPECT_EQ(newConnection()->clone(nullptr, copy.put()), DISP_E_EXCEPTION);
    EXPECT_FALSE(copy);
    error = takeError();
    EXPECT_EQ(error.description, "複製元データソースが無効です");
    EXPECT_EQ(error.source, source);

    // Without a registered DOM class the document cannot be made.
    ASSERT_EQ(kiv::com::registry::update([](kiv::com::registry::Key &root) {
                  root.create(kiv::com::registry::ClassesRoot)->remove("MSXML.DOMDocument");
              }),
              S_OK);
    SetErrorInfo(0, nullptr);
    // The result and the error are only stored at this point. The class removed above is needed by
    // other tests, so the DOM module is registered again before the outcome is checked.
    HRESULT hr = connection->loadXml(bstr("<new/>"), stXML, &result);
    error = takeError();
    ASSERT_EQ(kiv::test::registerModule("libkivmsxml.so"), S_OK);
    EXPECT_EQ(hr, DISP_E_EXCEPTION);
    EXPECT_EQ(error.description, "内部オブジェクトの初期化に失敗しました。");
    EXPECT_EQ(error.source, source);
    EXPECT_EQ(connectionXml(connection.get()), "<kept/>");
}

TEST(KWBConnection, CloneWithoutSchemasIsAnIndependentCopy) {
    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    fs::path file = freshFolder("connection_clone") / "source.xml";
    writeFile(file, "<a><b></b><c>1</c></a>");
    ASSERT_EQ(connection->loadFile(bstr(file.c_str()), &result), S_OK);
    ComPtr<IKWBConnection> copy;
    ASSERT_EQ(connection->clone(nullptr, copy.put()), S_OK);
    ASSERT_TRUE(copy);
    // Without schemas nothing is normalised: the empty b is written in its short form but stays in
    // the copy.
    EXPECT_EQ(connectionXml(copy.get()), "<a><b/><c>1</c></a>");
    Bstr path;
    copy->get_sourcePath(path.put());
    // The copy takes over the source path as well as the content.
    EXPECT_EQ(path.utf8(), file.string());

    ComPtr<IUnknown> document;
    copy->get_documentSource(document.put());
    auto root = rootNode(document.as<IXMLDOMDocument>().get());
    // Setting the root's text replaces all its children. Only the copy shows the change, so the
    // two connections do not share a document.
    root->put_text(bstr("changed"));
    EXPECT_EQ(connectionXml(copy.get()), "<a>changed</a>");
    EXPECT_EQ(connectionXml(connection.get()), "<a><b/><c>1</c></a>");
}

// The first ITEM loses its empty b. The second loses both values but stays as an empty element,
// because another ITEM follows it. The third loses its empty id attribute and keeps both values.
TEST(KWBConnection, CloneUnderSchemasRemovesEmptyDataFromTheCopyOnly) {
    const char *data = "<DOC><LIST><ITEM><a>1</a><b/></ITEM><ITEM><a/><b/></ITEM>"
                       "<ITEM id=''><a>3</a><b>4</b></ITEM></LIST></DOC>";
    auto set = openSet(listSchema("<KWB_Attribute Name='id'/><KWB_Value Name='a'/>"
                                  "<KWB_Value Name='b'/>"),
                       data);
    ASSERT_TRUE(set);
    ComPtr<IKWBConnection> connection;
    set->get_connection(connection.put());
    auto schemas = schemasOf(set.get());
    ComPtr<IKWBConnection> copy;
    ASSERT_EQ(connection->clone(schemas.get(), copy.put()), S_OK);
    EXPECT_EQ(connectionXml(copy.get()),
              "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/><ITEM><a>3</a><b>4</b></ITEM></LIST></DOC>");
    // The input is parsed and written again before comparing, because the DOM writes id='' with
    // double quotes; a direct comparison with the literal would fail although nothing had changed.
    EXPECT_EQ(connectionXml(connection.get()), xmlOfNode(rootNode(parseXml(data).get()).get()));

    // A copy of a document without a root element cannot be normalised.
    auto broken = newConnection();
    VARIANT_BOOL result = VARIANT_TRUE;
    // The failed load leaves a document without a root, which both ways of normalising answer with
    // E_POINTER. A connection that has never loaded has no document at all and gives
    // DISP_E_EXCEPTION instead.
    broken->loadXml(bstr("<unclosed>"), stXML, &result);
    EXPECT_EQ(broken->clone(schemas.get(), copy.put()), E_POINTER);
    // The pointer held the copy made earlier, so this also shows that a failed clone leaves null
    // and not the old object.
    EXPECT_FALSE(copy);
    EXPECT_EQ(broken.as<IKWBConnectionInPlace>()->normalizeInPlace(schemas.get()), E_POINTER);
    EXPECT_EQ(newConnection().as<IKWBConnectionInPlace>()->normalizeInPlace(schemas.get()),
              DISP_E_EXCEPTION);

    // In place, the same document loses the same data.
    ComPtr<IKWBConnection> own = normalizedInPlace(std::move(set));
    ASSERT_TRUE(own);
    EXPECT_EQ(connectionXml(own.get()),
              "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/><ITEM><a>3</a><b>4</b></ITEM></LIST></DOC>");
}

TEST(KWBConnection, CloneCleansEveryRecordAlsoAfterRecordsThatGoAway) {
    // A record whose fields were all empty leaves the copy; the records after
    // it are cleaned all the same.
    const struct {
        const char *data;
        const char *formal;
    } cases[] = {
        {"<DOC><LIST><X><a/></X><Y><a>2</a><b/></Y></LIST></DOC>",
         "<DOC><LIST><Y><a>2</a></Y></LIST></DOC>"},
        {"<DOC><LIST><ITEM><a>1</a></ITEM><ITEM><a/></ITEM><ITEM><a/><b/></ITEM></LIST></DOC>",
         "<DOC><LIST><ITEM><a>1</a></ITEM><ITEM/></LIST></DOC>"},
        {"<DOC><LIST><ITEM><a/></ITEM><!--c--><ITEM><a>3</a><b/></ITEM></LIST></DOC>",
         "<DOC><LIST><ITEM/><!--c--><ITEM><a>3</a></ITEM></LIST></DOC>"},
    };
    // In the first case X is emptied and no later sibling is called X, so it goes, while Y keeps a
    // and loses b. In the second, the middle ITEM stays because a third follows it, and the third,
    // being the last, goes. In the third case the comment between the records does not hide the
    // later ITEM, so the emptied first one stays.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        auto set = openSet(listSchema("<KWB_Value Name='a'/><KWB_Value Name='b'/>"), c.data);
        ASSERT_TRUE(set);
        ComPtr<IKWBConnection> copy = cloneUnderItsSchema(set.get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(connectionXml(copy.get()), c.formal);
        // Normalised in place, the document becomes what the copy is.
        ComPtr<IKWBConnection> own = normalizedInPlace(std::move(set));
        ASSERT_TRUE(own);
        EXPECT_EQ(connectionXml(own.get()), c.formal);
    }
}

TEST(KWBConnection, CloneSweepsGroupsAndComparesNamesAsTheDomNamesThem) {
    // Elements the binding adds for groups go again; an emptied element
    // stays while a later sibling has its name, a processing instruction's
    // target or an element's name with its prefix.
    const std::string group = "<KWB_Group Name='p' Length='3'><KWB_Value Name='k'/>"
                              "<KWB_Value Name='v'/></KWB_Group>";
    const std::string pair = "<KWB_Value Name='a'/><KWB_Value Name='b'/>";
    const struct {
        // A reference, not a copy: the rows bind to the strings group and pair above, which have
        // to outlive the table.
        const std::string &mapping;
        const char *data;
        const char *formal;
    } cases[] = {
        {group,
         "<DOC><LIST><ITEM><p><k>a</k><v>1</v></p><p><k>b</k><v/></p></ITEM>"
         "<ITEM><p><k/></p></ITEM></LIST></DOC>",
         "<DOC><LIST><ITEM><p><k>a</k><v>1</v></p><p><k>b</k></p></ITEM></LIST></DOC>"},
        {group, "<DOC><LIST><ITEM><p/><p><v>2</v></p></ITEM></LIST></DOC>",
         "<DOC><LIST><ITEM><p/><p><v>2</v></p></ITEM></LIST></DOC>"},
        {pair, "<DOC><LIST><ITEM><a/></ITEM><?ITEM x?></LIST></DOC>",
         "<DOC><LIST><ITEM/><?ITEM x?></LIST></DOC>"},
        {pair, "<DOC><LIST><ITEM><a/></ITEM><?other x?></LIST></DOC>",
         "<DOC><LIST><?other x?></LIST></DOC>"},
        {pair, "<DOC xmlns:n='u'><LIST><ITEM><a/></ITEM><n:ITEM><a>1</a><b/></n:ITEM></LIST></DOC>",
         "<DOC xmlns:n=\"u\"><LIST><n:ITEM><a>1</a></n:ITEM></LIST></DOC>"},
        {pair, "<DOC><LIST><ITEM><a/><c/></ITEM><ITEM c='1'><b/></ITEM></LIST></DOC>",
         "<DOC><LIST><ITEM><a/><c/></ITEM><ITEM c=\"1\"/></LIST></DOC>"},
    };
    // The group asks for 3 repeats but the data has at most 2, so none of the elements added to
    // fill it up may be left in the result. In the second case the empty first p stays because
    // another p follows. An ITEM emptied before the instruction <?ITEM x?> stays, before <?other
    // x?> it goes, and it also goes before n:ITEM, since the prefix makes that a different name.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data);
        auto set = openSet(listSchema(c.mapping), c.data);
        ASSERT_TRUE(set);
        ComPtr<IKWBConnection> copy = cloneUnderItsSchema(set.get());
        ASSERT_TRUE(copy);
        EXPECT_EQ(connectionXml(copy.get()), c.formal);
        // Normalised in place, the document becomes what the copy is.
        ComPtr<IKWBConnection> own = normalizedInPlace(std::move(set));
        ASSERT_TRUE(own);
        EXPECT_EQ(connectionXml(own.get()), c.formal);
    }
}

TEST(KWBConnection, DocumentSourceHandsOutCountedReferences) {
    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    connection->loadXml(bstr("<a/>"), stXML, &result);
    // Each pass releases the reference it received. If the getter did not add one, these releases
    // would use up the connection's own, and reading the XML after the loop would touch a
    // destroyed document.
    for (int i = 0; i < 2; ++i) {
        ComPtr<IUnknown> document;
        EXPECT_EQ(connection->get_documentSource(document.put()), S_OK);
        EXPECT_TRUE(document.as<IXMLDOMDocument>());
    }
    EXPECT_EQ(connectionXml(connection.get()), "<a/>");
}

TEST(KWBConnection, SaveReplacesTheFileWithoutWritingIntoIt) {
    fs::path folder = freshFolder("connection_save");
    fs::path file = folder / "settings.xml";
    writeFile(file, "<old>kept while open</old>");
    // The mode is set explicitly so that the check after the save can tell whether the new file
    // took over the old one's permissions.
    fs::permissions(file, fs::perms(0640));
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Kept open across the save. While it is open the old inode cannot be freed and reused, so the
    // new file is certain to have a different number and the comparison below is meaningful.
    FILE *oldFile = std::fopen(file.c_str(), "rb");
    ASSERT_TRUE(oldFile);

    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    connection->loadXml(bstr("<new>data</new>"), stXML, &result);
    VARIANT_BOOL saved = VARIANT_FALSE;
    EXPECT_EQ(connection->saveFile(bstr(file.c_str()), &saved), S_OK);
    EXPECT_EQ(saved, VARIANT_TRUE);

    // The old file was replaced by a new one, not rewritten: a reader that
    // had it open still reads the old text whole.
    char buffer[64] = {};
    std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, oldFile);
    std::fclose(oldFile);
    EXPECT_EQ(std::string(buffer, n), "<old>kept while open</old>");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);
    // The mask drops the file type bits of st_mode and leaves the permission bits.
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_NE(fileText(file).find("<new>data</new>"), std::string::npos);
    // The target is the only entry, so no temporary file is left beside it.
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"settings.xml"});
}

TEST(KWBConnection, SaveTakesNamesUpToTheFileSystemLimit) {
    fs::path folder = freshFolder("connection_long_name");
    // 251 letters and the 4 of ".xml" make 255 bytes, the usual limit for one name on Linux. A
    // temporary file named by adding to the target's name would go over it and make the save fail.
    const std::string name = std::string(251, 'b') + ".xml";
    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    connection->loadXml(bstr("<book/>"), stXML, &result);
    VARIANT_BOOL saved = VARIANT_FALSE;
    EXPECT_EQ(connection->saveFile(bstr((folder / name).c_str()), &saved), S_OK);
    EXPECT_EQ(saved, VARIANT_TRUE);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{name});
}

// Two kinds of refusal are told apart: a document without content gives S_OK with a false result,
// while a target that cannot be written gives a failing HRESULT. In both, the file already on disk
// keeps its text.
TEST(KWBConnection, SaveRefusesWhatWouldLoseData) {
    fs::path folder = freshFolder("connection_refuse");
    fs::path good = folder / "good.xml";
    writeFile(good, "<good>1</good>");

    // A reload that failed leaves an empty document: it must not replace
    // the good file.
    auto connection = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(connection->loadFile(bstr(good.c_str()), &result), S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    writeFile(folder / "broken.xml", "<broken>");
    connection->loadFile(bstr((folder / "broken.xml").c_str()), &result);
    ASSERT_EQ(result, VARIANT_FALSE);
    VARIANT_BOOL saved = VARIANT_TRUE;
    EXPECT_EQ(connection->saveFile(bstr(good.c_str()), &saved), S_OK);
    EXPECT_EQ(saved, VARIANT_FALSE);
    EXPECT_EQ(fileText(good), "<good>1</good>");

    // From here on the connection holds a proper document, so the failures below come from the
    // target and not from the content.
    connection->loadXml(bstr("<new/>"), stXML, &result);
    const struct {
        const char *name;
        fs::path target;
    } failing[] = {
        {"missing folder", folder / "no" / "such.xml"},
        {"read-only file", folder / "readonly.xml"},
    };
    writeFile(folder / "readonly.xml", "<ro/>");
    // On POSIX, renaming over a file needs write permission for the folder and not for the file,
    // so this mode alone would not stop a replacement; the save has to refuse it.
    fs::permissions(folder / "readonly.xml", fs::perms(0444));
    for (const auto &c : failing) {
        SCOPED_TRACE(c.name);
        saved = VARIANT_TRUE;
        EXPECT_TRUE(FAILED(connection->saveFile(bstr(c.target.c_str()), &saved)));
        EXPECT_EQ(saved, VARIANT_FALSE);
    }
    EXPECT_EQ(fileText(folder / "readonly.xml"), "<ro/>");
    // Neither failed save leaves a temporary file or an empty target behind.
    EXPECT_EQ(folderEntries(folder),
              (std::vector<std::string>{"broken.xml", "good.xml", "readonly.xml"}));
}

// Markup in place of an element's children: the file a save of those
// children as nodes writes, refused where a save is.
TEST(KWBConnection, SaveWithContentWritesWhatSaveWritesAndRefusesWhereSaveDoes) {
    fs::path folder = freshFolder("connection_content");
    // The reference file: the same book with its rows held as real nodes and saved in the ordinary
    // way.
    auto whole = newConnection();
    VARIANT_BOOL result = VARIANT_FALSE;
    whole->loadXml(bstr("<book><a>1</a><rows><row>x</row><row/></rows></book>"), stXML, &result);
    VARIANT_BOOL saved = VARIANT_FALSE;
    ASSERT_EQ(whole->saveFile(bstr((folder / "whole.xml").c_str()), &saved), S_OK);

    auto connection = newConnection();
    connection->loadXml(bstr("<book><a>1</a><rows/></book>"), stXML, &result);
    ComPtr<IUnknown> source;
    ASSERT_EQ(connection->get_documentSource(source.put()), S_OK);
    ComPtr<IXMLDOMElement> root;
    ASSERT_EQ(source.as<IXMLDOMDocument>()->get_documentElement(root.put()), S_OK);
    ComPtr<IXMLDOMNode> rows;
    // rows is the last child of the root and has no children, which makes it a place where content
    // can be put in.
    ASSERT_EQ(root->get_lastChild(rows.put()), S_OK);
    auto inPlace = connection.as<IKWBConnectionInPlace>();
    ASSERT_TRUE(inPlace);
    // Stops at the first write that returns false and reports E_FAIL. The two pieces together are
    // exactly the children that rows has in the reference document.
    const auto content = [](const IKWBConnectionInPlace::MarkupWriter &write) {
        return write("<row>x</row>") && write("<row/>") ? S_OK : E_FAIL;
    };
    EXPECT_EQ(inPlace->saveFileWithContent(bstr((folder / "spliced.xml").c_str()), rows.get(),
                                           content, &saved),
              S_OK);
    EXPECT_EQ(saved, VARIANT_TRUE);
    // Compares the complete files, so the declaration, line ends and the tags around the content
    // have to agree too, not just the rows.
    EXPECT_EQ(fileText(folder / "spliced.xml"), fileText(folder / "whole.xml"));

    writeFile(folder / "readonly.xml", "<ro/>");
    fs::permissions(folder / "readonly.xml", fs::perms(0444));
    // Reset to true, because the successful save above left it so and only a written VARIANT_FALSE
    // should pass the check.
    saved = VARIANT_TRUE;
    EXPECT_EQ(inPlace->saveFileWithContent(bstr((folder / "readonly.xml").c_str()), rows.get(),
                                           content, &saved),
              E_ACCESSDENIED);
    EXPECT_EQ(saved, VARIANT_FALSE);
    EXPECT_EQ(fileText(folder / "readonly.xml"), "<ro/>");
    // An element that holds children of its own.
    EXPECT_EQ(inPlace->saveFileWithContent(bstr((folder / "other.xml").c_str()), root.get(),
                                           content, &saved),
              E_INVALIDARG);
    // No other.xml appears: an element that already has children is refused without a file being
    // left at the target.
    EXPECT_EQ(folderEntries(folder),
              (std::vector<std::string>{"readonly.xml", "spliced.xml", "whole.xml"}));
}

} // namespace
} // namespace trove2test
