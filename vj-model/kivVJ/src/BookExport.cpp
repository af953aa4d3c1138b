// kivVJPlayList.exportBook: one book of the library written as a
// self-contained book file, with a chosen name and title, new resource paths,
// without the keywords private to the library and in normalised form.
#include "BookFiles.h"
#include "CreationParameter.h"
#include "Files.h"
#include "kivVJPlayList.h"

#include "kivshell/confine.h"

#include <chrono>

namespace kiv::vj {

using namespace kivVJModule;

namespace {

constexpr std::u16string_view Prefix = u"kivVJPlayList.exportBook(): ";

// Milliseconds as the log writes numbers: a blank in the sign's place.
std::u16string elapsedText(std::chrono::steady_clock::time_point start) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start)
                        .count();
    return toUtf16((ms >= 0 ? " " : "") + std::to_string(ms));
}

HRESULT loadConnection(ITrove *factory, std::u16string_view path,
                       ComPtr<IKWBConnection> *connection, bool *loaded) {
    *loaded = false;
    HRESULT hr = factory->createConnection(connection->put());
    if (FAILED(hr) || !*connection)
        return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = (*connection)->loadFile(Bstr(loadablePath(path)), &ok);
    *loaded = SUCCEEDED(hr) && ok == VARIANT_TRUE;
    return hr;
}

HRESULT saveChapters(IPlayListBook *book, IKWBConnection *connection, const std::string &path,
                     bool *saved) {
    *saved = false;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = book->get_chapters(chapters.put());
    if (FAILED(hr))
        return hr;
    VARIANT_BOOL ok = VARIANT_FALSE;
    hr = book->saveBook(connection, chapters.get(), Bstr::fromUtf8(path), &ok);
    *saved = SUCCEEDED(hr) && ok == VARIANT_TRUE;
    return hr;
}

// Calls f on the record of every row of the book's "parameter" chapter.
HRESULT forEachRow(IPlayListLibrary *library, IPlayListBook *book,
                   const std::function<HRESULT(IPlayListRow *, IKWBRecord *)> &f) {
    ComPtr<IPlayListChapter> chapter;
    HRESULT hr = namedChapter(library, book, u"parameter", &chapter);
    if (FAILED(hr) || !chapter)
        return hr;
    ComPtr<IPlayListRows> rows;
    if (FAILED(hr = chapterRows(chapter.get(), &rows)))
        return hr;
    LONG count = 0;
    if (FAILED(hr = rows->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        ComPtr<IKWBRecord> record;
        if (FAILED(hr = rows->get_item(i, row.put())) ||
            FAILED(hr = rowRecord(row.get(), &record)) || FAILED(hr = f(row.get(), record.get())))
            return hr;
    }
    return S_OK;
}

} // namespace

HRESULT kivVJPlayList::exportBook(BSTR strRootFolder, BSTR strFileName, BSTR strTitle,
                                  IPlayListLibrary *varLibrary, IPlayListBook *varBook,
                                  _VJPLCreationParameter *varParameter,
                                  _VJPLReplacementResources *varReplacementRerouces,
                                  VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    const std::u16string prefix(Prefix);
    auto log = [&](std::u16string_view text) { m_logger.debug(prefix + std::u16string(text)); };
    auto refuse = [&](std::u16string_view text) {
        log(text);
        log(u"finish");
        return S_OK;
    };
    log(u"call");

    if (!varLibrary)
        return refuse(u"ライブラリのインスタンスがありません");
    if (!varBook)
        return refuse(u"ブックのインスタンスがありません");
    if (!varParameter)
        return refuse(u"パラメータのインスタンスがありません");
    if (!varReplacementRerouces)
        return refuse(u"リソース置換のインスタンスがありません");
    ComPtr<IDispatch> factoryObject;
    HRESULT hr = varLibrary->get_dataObjectFactory(factoryObject.put());
    if (FAILED(hr))
        return hr;
    const ComPtr<ITrove> factory = factoryObject.as<ITrove>();
    if (!factory)
        return refuse(u"データファクトリのインスタンスがありません");
    const std::optional<std::string> rootFolder = existingFolder(kiv::com::bstrView(strRootFolder));
    if (!rootFolder)
        return refuse(u"エクスポート用ルートフォルダが存在しません");
    // The name comes from the caller: it must name a file of the folder and
    // nothing else.
    const std::u16string givenName = textOf(strFileName);
    if (!givenName.empty() && !isBareFileName(givenName))
        return refuse(u"エクスポートファイル名 " + givenName + u" はファイル名ではありません");

    const std::u16string emptyResource =
        parameterText(varParameter, &_VJPLCreationParameter::get_EmptyResource);
    ComPtr<IKWBConnection> connection;
    bool ok = false;
    if (FAILED(hr = loadConnection(factory.get(), emptyResource, &connection, &ok)))
        return hr;
    if (!ok)
        return refuse(emptyResource + u" が存在しません");
    log(u"終了 - 空のリストファイル読み込み");

    // The copy the export edits: the book's rows in new records over the
    // empty book, as a file written from the book would read back. A book
    // of other chapters takes that way: written to a temporary file and
    // read again.
    log(u"開始 - 一時プレイリストファイル保存");
    auto start = std::chrono::steady_clock::now();
    ComPtr<IPlayListBook> copy;
    bool copied = false;
    if (FAILED(hr = copyDetachedBook(varBook, connection.get(), u"", varParameter, varLibrary,
                                     &copy, &copied)))
        return hr;
    if (!copied) {
        const TemporaryFile temporary;
        if (!temporary.isOpen())
            return refuse(u"一時プレイリストファイルを作成できません");
        if (FAILED(hr = saveChapters(varBook, connection.get(), temporary.path(), &ok)))
            return hr;
        log(u"経過時間=" + elapsedText(start) + u" - 一時プレイリストファイル保存");
        if (!ok)
            return S_OK;
        log(u"終了 - 一時プレイリストファイル保存");

        log(u"開始 - 一時プレイリストファイル読み込み");
        const std::u16string temporaryPath = toUtf16(temporary.path());
        if (FAILED(hr = loadDetachedBook(temporaryPath, varParameter, varLibrary, &copy)))
            return hr;
        if (!copy)
            return refuse(u"一時プレイリストファイル" + temporaryPath +
                          u" の読み込みに失敗しました");
        log(u"開始 - 一時プレイリストファイル読み込み");
    } else {
        log(u"経過時間=" + elapsedText(start) + u" - 一時プレイリストファイル保存");
        if (!copy)
            return refuse(u"一時プレイリストの作成に失敗しました");
        log(u"終了 - 一時プレイリストファイル保存");
    }

    ComPtr<IPlayListChapter> attributes;
    if (FAILED(hr = namedChapter(varLibrary, copy.get(), u"attribute", &attributes)))
        return hr;
    std::u16string title = textOf(strTitle);
    if (title.empty() && FAILED(hr = tagName(copy.get(), &title)))
        return hr;
    if (FAILED(hr = setAttribute(copy.get(), attributes.get(), u"title", title)))
        return hr;
    const std::u16string extension =
        u"." + parameterText(varParameter, &_VJPLCreationParameter::get_Extention);
    const std::u16string fileName =
        givenName.empty() ? fileNameBase(title, extension) + extension : givenName;
    if (FAILED(hr = removeAttribute(attributes.get(), u"path")))
        return hr;

    log(u"開始 - 空のリソースファイル読み込み");
    if (FAILED(hr = loadConnection(factory.get(), emptyResource, &connection, &ok)))
        return hr;
    if (!ok)
        return refuse(u"空のリソースファイル" + emptyResource + u" の読み込みに失敗しました");
    log(u"終了 - 空のリソースファイル読み込み");

    log(u"開始 - リソースファイル処理");
    const ComPtr<IKWBRecordMapKeys> resourceKeywords =
        parameterKeys(varParameter, &_VJPLCreationParameter::get_ResourceKeywords);
    LONG resourceCount = 0;
    if (resourceKeywords && FAILED(hr = resourceKeywords->get_count(&resourceCount)))
        return hr;
    if (resourceCount > 0) {
        ComPtr<IKWBRecordMapper> mapper;
        if (FAILED(hr = factory->createRecordMapper(resourceKeywords.get(), mapper.put())))
            return hr;
        if (!mapper)
            return failure(E_POINTER, u"レコードマッパーを作成できません。", Source, errorInfoIid);
        hr = forEachRow(varLibrary, copy.get(), [&](IPlayListRow *, IKWBRecord *record) {
            ComPtr<IKWBRecord> mapped;
            HRESULT hr = mapper->execute(record, mapped.put());
            if (FAILED(hr))
                return hr;
            for (LONG j = 0; j < resourceCount; ++j) {
                std::u16string value;
                if (FAILED(hr = fieldValue(mapped.get(), 2 * j + 1, &value)))
                    return hr;
                ComPtr<_VJPLReplacementResource> entry;
                if (FAILED(hr = varReplacementRerouces->getNamedItem(Bstr(value), entry.put())))
                    return hr;
                if (!entry)
                    continue;
                Bstr replaced;
                if (FAILED(hr = entry->get_value(replaced.put())))
                    return hr;
                std::u16string path = replaced.str();
                for (char16_t &c : path)
                    if (c == u'\\')
                        c = u'/';
                if (FAILED(hr = setFieldValue(mapped.get(), 2 * j + 1, path)))
                    return hr;
            }
            return S_OK;
        });
        if (FAILED(hr))
            return hr;
    }
    log(u"終了 - リソースファイル処理");

    log(u"開始 - 非公開キーワード削除");
    KeywordPositions positions;
    std::vector<std::u16string> hidden;
    if (FAILED(hr = getKeywordPositions(
                   parameterKeys(varParameter, &_VJPLCreationParameter::get_Keywords).get(),
                   &positions)))
        return hr;
    if (const auto hiddenKeywords =
            parameterKeys(varParameter, &_VJPLCreationParameter::get_HiddenKeywords);
        hiddenKeywords && FAILED(hr = keywordTexts(hiddenKeywords.get(), &hidden)))
        return hr;
    std::vector<LONG> hiddenPositions;
    for (const std::u16string &keyword : hidden) {
        const LONG position = positions.position(keyword);
        if (position == 0)
            return failure(E_INVALIDARG,
                           u"非公開キーワード " + keyword + u" がキーワードにありません。", Source,
                           errorInfoIid);
        hiddenPositions.push_back(position);
    }
    hr = forEachRow(varLibrary, copy.get(), [&](IPlayListRow *, IKWBRecord *record) {
        for (LONG position : hiddenPositions) {
            HRESULT hr = setFieldValue(record, position - 1, u"");
            if (FAILED(hr) || FAILED(hr = setFieldValue(record, position, u"")))
                return hr;
        }
        return S_OK;
    });
    if (FAILED(hr))
        return hr;
    log(u"終了 - 非公開キーワード削除");
    dumpBook(prefix + u"非公開キーワード削後 - ", copy.get(), m_logger.logger());

    // Mapping on no keys keeps the pairs that have a key, in their order, and
    // drops the emptied ones.
    ComPtr<IKWBRecordMapKeys> noKeys;
    ComPtr<IKWBRecordMapper> normaliser;
    if (FAILED(hr = kiv::com::createInstance(Trove2::ProgIdKWBRecordMapKeys, &noKeys)) ||
        FAILED(hr = factory->createRecordMapper(noKeys.get(), normaliser.put())))
        return hr;
    if (!normaliser)
        return failure(E_POINTER, u"レコードマッパーを作成できません。", Source, errorInfoIid);
    hr = forEachRow(varLibrary, copy.get(), [&](IPlayListRow *row, IKWBRecord *record) {
        ComPtr<IKWBRecord> normalised;
        HRESULT hr = normaliser->execute(record, normalised.put());
        return FAILED(hr) ? hr : row->putref_record(normalised.get());
    });
    if (FAILED(hr))
        return hr;
    dumpBook(prefix + u"正規化後 - ", copy.get(), m_logger.logger());

    if (FAILED(hr = loadConnection(factory.get(), emptyResource, &connection, &ok)))
        return hr;
    log(u"開始 - エクスポートファイルの保存");
    const kiv::shell::ConfinedPath target = kiv::shell::confine(*rootFolder, toUtf8(fileName));
    if (!target)
        return refuse(u"エクスポートファイル " + fileName + u" はフォルダの外を指しています");
    start = std::chrono::steady_clock::now();
    if (FAILED(hr = saveChapters(copy.get(), connection.get(), target.path, &ok)))
        return hr;
    log(u"経過時間=" + elapsedText(start) + u" - エクスポートファイルの保存");
    if (!ok)
        return refuse(u"エクスポートファイル" + toUtf16(target.path) + u" の保存に失敗しました");
    log(u"終了 - エクスポートファイルの保存");
    log(u"finish");
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

} // namespace kiv::vj
