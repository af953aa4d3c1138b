/*
 * Builds a library for the property tests and reaches single values in its books through their COM
 * interfaces. start writes the books as files, loads the library and then keeps it together with
 * the tool, so it has to run before books, fields or attributes are asked for. A row's value is
 * found by looking up the keyword's position in the type's parameter map and taking the field at
 * that position. An attribute is found by its key in the attribute chapter. The log filter is
 * static and needs none of this state.
 */
#include "ItemPropsTestSupport.h"

#include "kivcom/com.h"

using kiv::com::Bstr;
using kiv::com::ComPtr;

// Fontconfig's caches keep a few blocks until exit; they are not ours to report.
extern "C" const char *__lsan_default_suppressions() {
    // LeakSanitizer looks this function up by its fixed name, hence the C linkage. The text is a
    // pattern matched against the stack of a leak.
    return "leak:libfontconfig.so";
}

namespace itemtest {

void ItemPropsFixture::start(const std::vector<Book> &books, const std::string &profile) {
    prepare(true, profile);
    // Written before initLibrary, so that the books are on disk when the library is read.
    for (const Book &b : books)
        writeData(b.file, kiv::test::bookXml(b.attributes, b.rows));
    library = app->initLibrary();
    // A failure returns from start with tool still null. As the fixtures call start from SetUp,
    // GoogleTest then skips the test body.
    ASSERT_TRUE(library);
    app->setLibrary(library.get());
    tool = std::make_unique<CPlayListTool>(*app);
}

ComPtr<IPlayListBook> ItemPropsFixture::book(const std::string &type, const std::string &shelf,
                                             const std::string &title) {
    return tool->getBook(library.get(), type, shelf, title);
}

namespace {

// Walks from the book over its parameter chapter, row and record to the field itself, so a
// put_value on the result changes the library. The type must have a parameter map and the row must
// exist, since each step uses the object that the step before it gave.
ComPtr<IKWBField> rowField(CLumoraPlayer2App &app, CPlayListTool &tool, IPlayListLibrary *library,
                           IPlayListBook *book, int row, const std::string &type,
                           const std::string &keyword) {
    ComPtr<_VJPLNamedParameterMap> map;
    app.getNamedParameterMaps()->getNamedItem(Bstr::fromUtf8(type), map.put());
    LONG position = -1;
    map->getNamedItem(Bstr::fromUtf8(keyword), &position);
    ComPtr<IPlayListChapter> chapter =
        tool.getChapter(library, book, CPlayListTool::ParameterChapter);
    ComPtr<IPlayListRows> rows;
    chapter->get_rows(rows.put());
    ComPtr<IPlayListRow> item;
    rows->get_item(row, item.put());
    ComPtr<IDispatch> object;
    item->get_record(object.put());
    ComPtr<IKWBFields> fields;
    // The record comes as a plain IDispatch and must be asked for IKWBRecord before its fields can
    // be read.
    object.as<IKWBRecord>()->get_fields(fields.put());
    ComPtr<IKWBField> found;
    fields->get_item(position, found.put());
    return found;
}

} // namespace

std::string ItemPropsFixture::field(IPlayListBook *book, int row, const std::string &type,
                                    const std::string &keyword) {
    ComPtr<IKWBField> found = rowField(*app, *tool, library.get(), book, row, type, keyword);
    Bstr value;
    found->get_value(value.put());
    return value.utf8();
}

void ItemPropsFixture::setField(IPlayListBook *book, int row, const std::string &type,
                                const std::string &keyword, const std::string &value) {
    ComPtr<IKWBField> found = rowField(*app, *tool, library.get(), book, row, type, keyword);
    found->put_value(Bstr::fromUtf8(value));
}

std::string ItemPropsFixture::attribute(IPlayListBook *book, const std::string &key) {
    ComPtr<IPlayListChapter> chapter =
        tool->getChapter(library.get(), book, CPlayListTool::AttributeChapter);
    ComPtr<IKWBField> found = tool->getAttributeField(chapter.get(), key);
    // "(none)" keeps a missing key apart from a key whose value is empty.
    if (!found)
        return "(none)";
    Bstr value;
    found->get_value(value.put());
    return value.utf8();
}

std::vector<std::string> ItemPropsFixture::logLines(const std::string &level,
                                                    const std::string &text) {
    std::vector<std::string> lines;
    // The level must start the line, so the word "error" inside a warning's text does not count.
    for (const std::string &line : lumoratest::recordingLog().lines)
        if (line.starts_with(level + ": ") && line.find(text) != std::string::npos)
            lines.push_back(line);
    return lines;
}

} // namespace itemtest
