// A book file from outside (imported, restored, another user's) opened as
// the player opens it: the first byte picks the list type, the rest is the
// file. Both chapters are read row by row, field by field; the book is then
// saved over the type's empty template and the saved file must open again
// with the same rows (less a trailing row that carries no value, which the
// save normalises away).
#include "FuzzSupport.h"

#include "Trove2.h"
#include "kivPlayList2.h"

#include <fstream>
#include <string>
#include <vector>

using kiv::com::Bstr;
using kiv::com::ComPtr;
namespace fs = std::filesystem;

namespace {

const char *const emptyTemplates[] = {"playlist_empty.xml", "LinkMovie_empty.xml",
                                      "OnAirContents_empty.xml", "RepeatEffect_empty.xml"};

fs::path settingsFile(const char *name) {
    return fs::path(KIV_FUZZ_MODULE_DIR) / ".." / "Settings" / "PlayList" / name;
}

struct Shared {
    ComPtr<ITrove> trove;
    ComPtr<IPlayListLibrary> library;
    ComPtr<IKWBSchema> parameterSchema;
    ComPtr<IKWBSchema> attributeSchema;
};

Shared &shared() {
    static Shared s;
    return s;
}

ComPtr<IKWBSchema> loadSchema(const char *name) {
    ComPtr<IKWBSchema> schema;
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (FAILED(shared().trove->createSchema(schema.put())) || !schema ||
        FAILED(schema->loadFile(Bstr::fromUtf8(settingsFile(name).string()), &ok)) || !ok) {
        std::fprintf(stderr, "book_open: cannot load the scheme %s\n", name);
        std::abort();
    }
    return schema;
}

ComPtr<IKWBConnection> loadConnection(const fs::path &path) {
    ComPtr<IKWBConnection> connection;
    shared().trove->createConnection(connection.put());
    VARIANT_BOOL ok = VARIANT_FALSE;
    if (!connection || FAILED(connection->loadFile(Bstr::fromUtf8(path.string()), &ok)))
        __builtin_trap(); // an unreadable file is an answer, never a failed call
    return ok ? connection : nullptr;
}

ComPtr<IPlayListChapter> openChapter(IKWBSchema *schema, IKWBConnection *connection,
                                     const char16_t *tag) {
    ComPtr<IPlayListChapter> chapter;
    shared().library->createChapter(schema, connection, Bstr(tag), chapter.put());
    return chapter;
}

// Every field value of the chapter's rows, a list per row. Saving
// normalises the book: a row that carries no value at all and is the last of
// its list is removed, so such trailing rows are left out here.
std::vector<std::vector<std::string>> readRows(IPlayListChapter *chapter) {
    std::vector<std::vector<std::string>> rowValues;
    if (!chapter)
        return rowValues;
    ComPtr<IPlayListRows> rows;
    LONG count = 0;
    if (FAILED(chapter->get_rows(rows.put())) || !rows || FAILED(rows->get_count(&count)))
        return rowValues;
    for (LONG r = 0; r < count; ++r) {
        std::vector<std::string> &values = rowValues.emplace_back();
        ComPtr<IPlayListRow> row;
        rows->get_item(r, row.put());
        ComPtr<IDispatch> dispatch;
        if (!row || FAILED(row->get_record(dispatch.put())) || !dispatch) {
            values.push_back("(no record)");
            continue;
        }
        auto record = dispatch.as<IKWBRecord>();
        ComPtr<IKWBFields> fields;
        LONG fieldCount = 0;
        if (!record || FAILED(record->get_fields(fields.put())) || !fields ||
            FAILED(fields->get_count(&fieldCount)))
            continue;
        for (LONG f = 0; f < fieldCount; ++f) {
            ComPtr<IKWBField> field;
            Bstr value;
            fields->get_item(f, field.put());
            if (field && SUCCEEDED(field->get_value(value.put())))
                values.push_back(value.utf8());
            else
                values.push_back("(failed)");
        }
    }
    auto blank = [](const std::vector<std::string> &values) {
        for (const std::string &value : values)
            if (!value.empty())
                return false;
        return true;
    };
    while (!rowValues.empty() && blank(rowValues.back()))
        rowValues.pop_back();
    return rowValues;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    kivfuzz::setUp("book_open",
                   {"libkivmsxml.so", "libTrove2.so", "libkivLogging.so", "libkivPlayList2.so"});
    Shared &s = shared();
    s.trove = kivfuzz::create<ITrove>("Trove2.Trove");
    s.library = kivfuzz::create<IPlayListLibrary>("KIVPL2.PlayListLibrary");
    s.parameterSchema = loadSchema("playlist_scheme.xml");
    s.attributeSchema = loadSchema("playlist_parameter_scheme.xml");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    Shared &s = shared();
    const char *emptyTemplate = emptyTemplates[data[0] % 4];
    fs::path input = kivfuzz::scratchDir() / "input.fpl";
    {
        std::ofstream out(input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
    }
    auto connection = loadConnection(input);
    if (!connection)
        return 0;
    auto parameter = openChapter(s.parameterSchema.get(), connection.get(), u"parameter");
    auto attribute = openChapter(s.attributeSchema.get(), connection.get(), u"attribute");
    auto parameterRows = readRows(parameter.get());
    auto attributeRows = readRows(attribute.get());
    if (!parameter || !attribute)
        return 0;

    ComPtr<IPlayListBook> book;
    ComPtr<IPlayListChapters> chapters;
    if (FAILED(s.library->createBook(Bstr(u"input.fpl"), book.put())) || !book ||
        FAILED(book->get_chapters(chapters.put())) || !chapters)
        __builtin_trap();
    ComPtr<IPlayListChapter> added;
    chapters->add(parameter.get(), added.put());
    chapters->add(attribute.get(), added.put());

    auto source = loadConnection(settingsFile(emptyTemplate));
    if (!source)
        std::abort();
    fs::path saved = kivfuzz::scratchDir() / "saved.fpl";
    fs::remove(saved);
    VARIANT_BOOL wrote = VARIANT_FALSE;
    book->saveBook(source.get(), chapters.get(), Bstr::fromUtf8(saved.string()), &wrote);
    if (!wrote)
        return 0;
    auto reopened = loadConnection(saved);
    if (!reopened)
        __builtin_trap(); // a saved book must open again
    auto parameterAgain = openChapter(s.parameterSchema.get(), reopened.get(), u"parameter");
    auto attributeAgain = openChapter(s.attributeSchema.get(), reopened.get(), u"attribute");
    if (!parameterAgain || !attributeAgain)
        __builtin_trap();
    if (readRows(parameterAgain.get()) != parameterRows ||
        readRows(attributeAgain.get()) != attributeRows)
        __builtin_trap();
    return 0;
}
