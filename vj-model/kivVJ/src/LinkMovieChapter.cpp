// playListUtility.buildLinkMovieChapter: one row per movie or picture file
// of a folder, made from the template row of the link-movie type.
#include "kivVJModule.h"
#include "playListUtility.h"

#include "kivshell/clock.h"
#include "kivshell/folder.h"
#include "kivshell/path.h"
#include "kivtext/text.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <sys/stat.h>

namespace kiv::vj {

namespace {

// Evaluates the call once and returns its failure from the enclosing function. The do/while makes
// it one statement, which the unbraced uses after an if below depend on.
#define VJ_TRY(call)                                                                               \
    do {                                                                                           \
        const HRESULT hr_ = (call);                                                                \
        if (FAILED(hr_))                                                                           \
            return hr_;                                                                            \
    } while (false)

// The keywords the builder fills itself, in the order of kKeywords.
enum Keyword { MovieName, Title, CreationDate, Author, Genre, GatherX, GatherY, KeywordCount };
// positions is indexed by Keyword, so both lists must stay in step. The size comes from
// KeywordCount: a keyword added only to the enum still compiles, but leaves an empty name here.
constexpr std::array<std::u16string_view, KeywordCount> kKeywords{
    u"movieName", u"title", u"creationDate", u"author", u"genre", u"gatherX", u"gatherY"};

// The extension is lowered first, so "A.JPG" is taken as well as "a.jpg".
bool isMovieOrPicture(std::string_view fileName) {
    const std::string extension = kiv::text::asciiLower(kiv::shell::extension(fileName));
    return extension == ".swf" || extension == ".jpg" || extension == ".jpeg";
}

const char16_t *gatherText(GatherType gather) {
    switch (gather) {
    case gatherHead:
        return u"head";
    case gatherCenter:
        return u"center";
    case gatherTail:
        return u"tail";
    }
    // Null for any other value tells the builder to leave that field unset.
    return nullptr;
}

// "yyyy/mm/dd hh:mm:ss" of the file's last change, in local time.
std::u16string modificationTime(const std::string &path) {
    struct stat info {};
    // A file that cannot be examined gets an empty date; the chapter is still built.
    if (stat(path.c_str(), &info) != 0)
        return {};
    const auto time = std::chrono::system_clock::time_point(std::chrono::seconds(info.st_mtime));
    const kiv::shell::LocalDateTime local = kiv::shell::localDateTime(time);
    // The usual text takes 19 characters and a terminator; snprintf cuts anything longer than the
    // buffer.
    char text[32];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", local.year, local.month,
                  local.day, local.hour, local.minute, local.second);
    return toUtf16(text);
}

// The last element of a folder path, whichever separators it uses and with
// or without a separator at its end.
std::string lastElement(std::string_view folder) {
    // Stopping at one character keeps a root "/" from being trimmed to nothing.
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\'))
        folder.remove_suffix(1);
    return std::string(kiv::shell::fileName(folder));
}

} // namespace

// The files are taken in the order of the folder's listing (sorted by name).
HRESULT playListUtility::buildLinkMovieChapter(IPlayListBook *book, IPlayListChapter *chapter,
                                               IKWBRecord *recordNewRow, BSTR strFolder,
                                               BSTR strAuthor, BSTR strGenre, GatherType gatherX,
                                               GatherType gatherY, ListNamingMethod namingMethod,
                                               VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;

    const std::string folderText = kiv::com::bstrToUtf8(strFolder);
    // The slash form goes to the file system, while the caller's own spelling is kept for the
    // messages.
    const std::string folder = kiv::shell::toSlashes(folderText);
    struct stat folderInfo {};
    if (folder.empty() || stat(folder.c_str(), &folderInfo) != 0 || !S_ISDIR(folderInfo.st_mode))
        return failure(ERROR_PATH_NOT_FOUND_HR,
                       u"フォルダ " + toUtf16(folderText) + u" が見つかりません。",
                       playListUtility::Source, _playListUtility::iid);
    std::error_code listError;
    const std::vector<std::string> names =
        kiv::shell::listFolder(folder, kiv::shell::FolderEntries::Files, &listError);
    if (listError)
        return failure(HRESULT_FROM_WIN32(unsigned(listError.value())),
                       u"フォルダ " + toUtf16(folderText) + u" を読めません。",
                       playListUtility::Source, _playListUtility::iid);

    // The rows are touched only now, after the folder has been checked and listed, so a wrong or
    // unreadable folder leaves the chapter as it was.
    ComPtr<IPlayListRows> rows;
    VJ_TRY(kivVJModule::chapterRows(chapter, &rows));
    // Removes the first row until none is left. The count is read again on each pass, because the
    // rows behind a removed one move up.
    for (;;) {
        LONG count = 0;
        VJ_TRY(rows->get_count(&count));
        if (count == 0)
            break;
        ComPtr<IPlayListRow> first;
        VJ_TRY(rows->get_item(0, first.put()));
        ComPtr<IPlayListRow> removed;
        VJ_TRY(rows->remove(first.get(), removed.put()));
    }

    // Key fields and the values of keywords the builder does not set are
    // copied from the template into every row.
    std::array<LONG, KeywordCount> positions{};
    // The template positions to copy into each row. Values the builder fills itself are left out,
    // so the copying at the end cannot overwrite them.
    std::vector<LONG> copied;
    ComPtr<IKWBFields> templateFields;
    LONG fieldCount = 0;
    if (recordNewRow)
        VJ_TRY(recordNewRow->get_fields(templateFields.put()));
    if (templateFields)
        VJ_TRY(templateFields->get_count(&fieldCount));
    // The record alternates key and value: a key at an even position p has its value at p + 1.
    // With "title" at 2, positions[Title] becomes 3 and only 2 is copied; for an unknown key at 4,
    // both 4 and 5 are copied.
    for (LONG p = 0; p < fieldCount; p += 2) {
        copied.push_back(p);
        std::u16string key;
        VJ_TRY(kivVJModule::fieldValue(recordNewRow, p, &key));
        bool own = false;
        for (std::size_t k = 0; k < kKeywords.size(); ++k) {
            // The comparison regards case. If the template repeats a keyword, the later position
            // wins.
            if (key == kKeywords[k]) {
                positions[k] = p + 1;
                own = true;
            }
        }
        if (!own)
            copied.push_back(p + 1);
    }
    // Value positions are odd, so 0 can only mean that the keyword was not found. Each keyword
    // must be in the template; without one, or without a template at all, the answer is
    // VARIANT_FALSE with S_OK, and the chapter has already been emptied.
    for (LONG position : positions) {
        if (position == 0)
            return S_OK;
    }

    ComPtr<IPlayListLibrary> library;
    // The library is needed only to create rows, so an empty folder succeeds without a book. The
    // test is on the whole listing, so a folder holding only other kinds of files still needs one.
    if (!names.empty()) {
        VJ_TRY(book ? book->get_playListLibrary(library.put()) : E_POINTER);
        if (!library)
            return failure(E_POINTER, u"ブックにライブラリがありません。", playListUtility::Source,
                           _playListUtility::iid);
    }
    const std::u16string folderName = toUtf16(lastElement(folderText));
    const std::u16string author(kiv::com::bstrView(strAuthor));
    const std::u16string genre(kiv::com::bstrView(strGenre));
    for (const std::string &name : names) {
        if (!isMovieOrPicture(name))
            continue;
        ComPtr<IPlayListRow> row;
        VJ_TRY(library->createRow(nullptr, row.put()));
        ComPtr<IPlayListRow> added;
        // The row joins the chapter before its fields are filled, so a failure further down leaves
        // it and the earlier rows there.
        VJ_TRY(rows->add(row.get(), added.put()));
        ComPtr<IKWBRecord> record;
        VJ_TRY(kivVJModule::rowRecord(row.get(), &record));

        const std::u16string fileName = toUtf16(name);
        // Any other naming method uses the whole file name as the title.
        const std::u16string title =
            namingMethod == lnmNonExtension ? toUtf16(kiv::shell::baseName(name)) : fileName;
        auto set = [&](Keyword keyword, std::u16string_view value) {
            return kivVJModule::setFieldValue(record.get(), positions[keyword], value);
        };
        // The stored name is relative to the parent of the folder: for "/data/movies/" and "a.swf"
        // it is "movies/a.swf".
        VJ_TRY(set(MovieName, folderName + u"/" + fileName));
        VJ_TRY(set(Title, title));
        VJ_TRY(set(CreationDate, modificationTime(folder + "/" + name)));
        VJ_TRY(set(Author, author));
        VJ_TRY(set(Genre, genre));
        // Without a text the field keeps what the new row came with; the template's value is not
        // copied either, as gatherX and gatherY count as the builder's own keywords.
        if (const char16_t *text = gatherText(gatherX))
            VJ_TRY(set(GatherX, text));
        if (const char16_t *text = gatherText(gatherY))
            VJ_TRY(set(GatherY, text));
        // This also writes the key fields, for the builder's own keywords too, so the row gets the
        // same layout as the template and the positions found there hold for it.
        for (LONG position : copied) {
            ComPtr<IKWBField> source;
            VJ_TRY(templateFields->get_item(position, source.put()));
            if (!source)
                continue;
            Bstr value;
            VJ_TRY(source->get_value(value.put()));
            VJ_TRY(kivVJModule::setFieldValue(record.get(), position, value.view()));
        }
    }
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

} // namespace kiv::vj
