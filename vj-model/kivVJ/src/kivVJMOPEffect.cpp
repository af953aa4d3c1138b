/*
 * Translates a set-effect method into MOML text and remembers, slot by slot, which playlist nodes
 * each effect came from. A method's targets are resolved to a list of nodes; if the list is of the
 * RepeatEffect type, a clone goes into each slot named by the method's parameters and the nodes'
 * rows are written as XML elements. The stored slots are later read back to write the whole
 * current state for an initialize query. Both paths turn a row into an element with the same code,
 * which finds its fields through a keyword map, so the maps must be set before any text can come
 * out.
 */
#include "kivVJMOPEffect.h"

#include "Dispatch.h"
#include "TranslatorLists.h"
#include "kivMOP.h"
#include "kivVJModule.h"
#include "kivtext/values.h"

namespace kiv::vj {

namespace {

constexpr const char16_t *Source = u"kivVJ.kivVJMOPEffect";
// Serves both as the type name a target list must have and as the key of the keyword map for that
// type, so the two have to stay equal.
constexpr std::u16string_view RepeatEffect = u"RepeatEffect";

using kivVJModule::escapeAttribute;
using kivVJModule::escapeText;
using kivVJModule::NodeKind;

// Gives null with S_OK for an empty list, so callers check the node as well as the result. The
// list itself must not be null.
HRESULT lastNode(_playListTargets *list, ComPtr<IPlayListNode> *node) {
    *node = nullptr;
    LONG count = 0;
    HRESULT hr = list->get_count(&count);
    if (FAILED(hr) || count == 0)
        return hr;
    return list->get_item(count - 1, node->put());
}

// The "parameter" chapter of a book through a named node map of its chapters
// made by `library`; null (S_OK) when there is no map or no such chapter.
HRESULT parameterChapter(IPlayListLibrary *library, IPlayListBook *book,
                         ComPtr<IPlayListChapter> *chapter) {
    *chapter = nullptr;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr = book->get_chapters(chapters.put());
    if (FAILED(hr) || !chapters || !library)
        return hr;
    ComPtr<IPlayListNamedNodeMap> map;
    if (FAILED(hr = library->createNamedNodeMap(chapters.get(), map.put())) || !map)
        return hr;
    ComPtr<IPlayListNode> node;
    if (FAILED(hr = map->getNamedItem(Bstr(u"parameter"), node.put())))
        return hr;
    *chapter = node.as<IPlayListChapter>();
    return S_OK;
}

// The elements of every row of a chapter.
HRESULT chapterElements(IPlayListChapter *chapter, std::u16string_view target,
                        _VJPLNamedParameterMap *map, std::u16string *out) {
    ComPtr<IPlayListRows> rows;
    HRESULT hr = chapter->get_rows(rows.put());
    if (FAILED(hr) || !rows)
        return hr;
    LONG count = 0;
    if (FAILED(hr = rows->get_count(&count)))
        return hr;
    // Rows are appended in chapter order. A failing row stops the loop with the earlier rows
    // already in the text, so callers collect into a local string and drop it on failure.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListRow> row;
        if (FAILED(hr = rows->get_item(i, row.put())) ||
            FAILED(hr = effectElementString(row.get(), target, map, out)))
            return hr;
    }
    return S_OK;
}

} // namespace

// Appends one element for one row, or nothing if the row or map is null. For target A and a row
// with name zoom, value 5 and count 2, the element is called zoom, carries target A and count 2 as
// attributes, and has 5 as its text. It is appended only after every field has been read, so a
// failure leaves the text as it was.
HRESULT effectElementString(IPlayListRow *row, std::u16string_view target,
                            _VJPLNamedParameterMap *map, std::u16string *out) {
    if (!row || !map)
        return S_OK;
    // Starting at -1 lets a keyword that was not found be told from position 0, which is a real
    // field.
    LONG name = -1, value = -1, count = -1;
    HRESULT hr;
    if (FAILED(hr = map->getNamedItem(Bstr(u"name"), &name)) ||
        FAILED(hr = map->getNamedItem(Bstr(u"value"), &value)) ||
        FAILED(hr = map->getNamedItem(Bstr(u"count"), &count)))
        return hr;
    // All three keywords are required, even for a row that would be skipped below. The error names
    // the first one that is missing.
    for (auto [position, keyword] :
         {std::pair{name, u"name"}, std::pair{value, u"value"}, std::pair{count, u"count"}}) {
        if (position < 0)
            return failure(DISP_E_BADINDEX,
                           u"キーワード " + std::u16string(keyword) + u" がマップにありません。",
                           Source, _kivVJMOPEffect::iid);
    }
    std::u16string n, v, c;
    if (FAILED(hr = kivVJModule::rowFieldValue(row, name, &n)))
        return hr;
    // The name is written as the tag itself, where escaping cannot help, so it must be a valid XML
    // name. A row with an empty or unfit name is passed over with success and does not stop the
    // rest of its chapter.
    if (n.empty() || !kiv::text::isXmlName(n))
        return S_OK;
    if (FAILED(hr = kivVJModule::rowFieldValue(row, value, &v)) ||
        FAILED(hr = kivVJModule::rowFieldValue(row, count, &c)))
        return hr;
    *out += u"<";
    *out += n;
    *out += u" target=\"";
    *out += escapeAttribute(target);
    *out += u"\" count=\"";
    *out += escapeAttribute(c);
    *out += u"\" >";
    *out += escapeText(v);
    *out += u"</";
    *out += n;
    *out += u">";
    return S_OK;
}

const DispatchTable &kivVJMOPEffect::dispatchTable() {
    using C = kivVJMOPEffect::DefaultInterface;
    // Ids 1 and 2 belong to this class's own properties; the two translator members bring their
    // entries with them.
    static const DispatchTable table{
        member(u"NamedParameterMaps", 1, kPutRef, &C::putref_NamedParameterMaps),
        member(u"NamedParameterMaps", 1, kGet, &C::get_NamedParameterMaps),
        member(u"movies", 2, kPutRef, &C::putref_movies),
        member(u"movies", 2, kGet, &C::get_movies),
        analyzedMOPMethodMember(),
        getMOMLStringMember(),
    };
    return table;
}

// Creates a slot collection up front, so a client need not supply one. putref_movies can replace
// it or set it to null, which is why users of m_movies test it first.
kivVJMOPEffect::kivVJMOPEffect() {
    kiv::com::createObjectAs<kivVJMovies>(m_movies.put());
}

HRESULT kivVJMOPEffect::putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) {
    m_maps = newVal;
    return S_OK;
}

HRESULT kivVJMOPEffect::get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) {
    return readObject(m_maps, pVal);
}

HRESULT kivVJMOPEffect::putref_movies(_kivVJMovies *newVal) {
    m_movies = newVal;
    return S_OK;
}

HRESULT kivVJMOPEffect::get_movies(_kivVJMovies **pVal) {
    return readObject(m_movies, pVal);
}

// A method that is not for this translator gives empty text with success; a real failure leaves
// the result null.
HRESULT kivVJMOPEffect::analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                                          BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::u16string text;
    HRESULT hr = analyzeSetEffect(varMethod, varLibrary, &text);
    if (FAILED(hr))
        return hr;
    return readText(text, lpResult);
}

HRESULT kivVJMOPEffect::getMOMLString(queryMOMLMethod method, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::u16string text;
    // The stored state is written for the initialize query alone; other queries get empty text.
    if (method == qmmInitialize) {
        HRESULT hr = getCurrentEffectString(&text);
        if (FAILED(hr))
            return hr;
    }
    return readText(text, lpResult);
}

// Gives null with S_OK when no maps are set. effectElementString accepts a null map and then
// writes nothing.
HRESULT kivVJMOPEffect::effectMap(ComPtr<_VJPLNamedParameterMap> *map) {
    *map = nullptr;
    if (!m_maps)
        return S_OK;
    return m_maps->getNamedItem(Bstr(RepeatEffect), map->put());
}

// Finds the slot for a key, or adds it on first use. On success the slot is not null, so callers
// may use it without a test.
HRESULT kivVJMOPEffect::slot(BSTR key, ComPtr<_kivVJMovie> *movie) {
    *movie = nullptr;
    if (!m_movies)
        return failure(E_POINTER, u"効果のスロットの一覧がありません。", Source, errorInfoIid);
    HRESULT hr = m_movies->getNamedItem(key, movie->put());
    if (SUCCEEDED(hr) && !*movie)
        hr = m_movies->add(key, movie->put());
    if (SUCCEEDED(hr) && !*movie)
        return failure(E_INVALIDARG, u"スロット \"" + textOf(key) + u"\" を追加できません。",
                       Source, errorInfoIid);
    return hr;
}

// Writes one setEffect element for a target list. The list must be of the RepeatEffect type, and
// its last node decides the content: a row gives that row alone, a book gives all rows of its
// "parameter" chapter, and any other kind gives no text.
HRESULT kivVJMOPEffect::getSetEffectString(IPlayListLibrary *library, _playListTargets *position,
                                           std::u16string_view target, std::u16string *out) {
    if (!library || !position || !m_maps)
        return S_OK;
    std::u16string type;
    HRESULT hr = kivVJModule::getTargetsTypeName(position, &type);
    if (FAILED(hr) || type != RepeatEffect)
        return hr;
    ComPtr<IPlayListNode> last;
    if (FAILED(hr = lastNode(position, &last)) || !last)
        return hr;
    ComPtr<_VJPLNamedParameterMap> map;
    if (FAILED(hr = effectMap(&map)))
        return hr;
    // The inner elements are gathered apart from the output, so an error midway does not leave an
    // unclosed setEffect in it.
    std::u16string elements;
    switch (kivVJModule::nodeKind(last.get())) {
    case NodeKind::Row:
        hr = effectElementString(last.as<IPlayListRow>().get(), target, map.get(), &elements);
        break;
    case NodeKind::Book: {
        ComPtr<IPlayListChapter> chapter;
        if (FAILED(hr = parameterChapter(library, last.as<IPlayListBook>().get(), &chapter)) ||
            !chapter)
            return hr;
        hr = chapterElements(chapter.get(), target, map.get(), &elements);
        break;
    }
    default:
        return S_OK;
    }
    if (FAILED(hr))
        return hr;
    *out += u"<setEffect>" + elements + u"</setEffect>";
    return S_OK;
}

// Works in one of two ways. If the targets contain an operation, each slot is resolved against its
// own previous targets and gets its own setEffect. If not, the targets are resolved once and all
// slots share one setEffect. For keys A and B that means two elements with targets A and B, or a
// single one with target "A,B".
HRESULT kivVJMOPEffect::analyzeSetEffect(IDispatch *varMethod, IPlayListLibrary *library,
                                         std::u16string *out) {
    ComPtr<_MOPSetEffectMethod> method;
    // An object that is not a set-effect method is no error here: the text stays empty and the
    // slots are left alone.
    if (!varMethod ||
        FAILED(varMethod->QueryInterface(_MOPSetEffectMethod::iid, method.putVoid())) || !m_maps ||
        !library)
        return S_OK;
    ComPtr<_MOPListParameters> parameters;
    ComPtr<_MOPListTargets> targets;
    HRESULT hr;
    if (FAILED(hr = method->get_parameters(parameters.put())) ||
        FAILED(hr = method->get_targets(targets.put())))
        return hr;
    if (!parameters)
        return failure(E_INVALIDARG, u"setEffect にパラメーターがありません。", Source,
                       errorInfoIid);
    std::vector<Bstr> keys;
    if (FAILED(hr = kivVJModule::parameterKeys(parameters.get(), &keys)))
        return hr;

    bool operations = false;
    if (FAILED(hr = kivVJModule::hasOperationTarget(targets.get(), &operations)))
        return hr;
    if (operations) {
        // The result depends on what the slot held before, so it is worked out anew for each key.
        // Slots handled before a failing key keep their new targets.
        for (const Bstr &key : keys) {
            ComPtr<_kivVJMovie> movie;
            ComPtr<_playListTargets> previous, result;
            if (FAILED(hr = slot(key.get(), &movie)) ||
                FAILED(hr = movie->get_targets(previous.put())) ||
                FAILED(hr = kivVJModule::resolveTargets(library, targets.get(), previous.get(),
                                                        &result)))
                return hr;
            std::u16string type;
            if (FAILED(hr = kivVJModule::getTargetsTypeName(result.get(), &type)))
                return hr;
            // The operation led this slot to something other than a repeat effect. Its targets are
            // cleared so that the current state no longer reports it, and the loop goes on with
            // the next key.
            if (type != RepeatEffect) {
                if (FAILED(hr = movie->putref_targets(nullptr)))
                    return hr;
                continue;
            }
            // The stored clone is also the list that is rendered, so text and slot agree.
            ComPtr<_playListTargets> copy;
            if (FAILED(hr = result->Clone(copy.put())) ||
                FAILED(hr = movie->putref_targets(copy.get())) ||
                FAILED(hr = getSetEffectString(library, copy.get(), key.view(), out)))
                return hr;
        }
        return S_OK;
    }

    // No previous targets are passed, since without an operation the outcome is the same for every
    // slot.
    ComPtr<_playListTargets> result;
    if (FAILED(hr = kivVJModule::resolveTargets(library, targets.get(), nullptr, &result)))
        return hr;
    std::u16string type;
    // This test comes before the one for empty keys, so targets of another type end with success
    // and untouched slots even if the method names no key.
    if (FAILED(hr = kivVJModule::getTargetsTypeName(result.get(), &type)) || type != RepeatEffect)
        return hr;
    if (keys.empty())
        return failure(E_INVALIDARG, u"setEffect のパラメーターが空です。", Source, errorInfoIid);
    std::u16string joined;
    for (const Bstr &key : keys) {
        // Comparing addresses spots the first key even when it is empty, which the length of the
        // text alone cannot do: an empty key followed by B must give ",B", not "B".
        if (!joined.empty() || &key != &keys.front())
            joined += u",";
        joined += key.view();
        ComPtr<_kivVJMovie> movie;
        ComPtr<_playListTargets> copy;
        // Each slot gets its own clone, so that slots set together can change separately later.
        if (FAILED(hr = slot(key.get(), &movie)) || FAILED(hr = result->Clone(copy.put())) ||
            FAILED(hr = movie->putref_targets(copy.get())))
            return hr;
    }
    return getSetEffectString(library, result.get(), joined, out);
}

// Rebuilds the effect text from the slots, with all of them inside one setEffect element, unlike
// the per-slot elements of an operation. Without a keyword map it writes nothing.
HRESULT kivVJMOPEffect::getCurrentEffectString(std::u16string *out) {
    ComPtr<_VJPLNamedParameterMap> map;
    HRESULT hr = effectMap(&map);
    if (FAILED(hr) || !map)
        return hr;
    std::u16string elements;
    LONG count = 0;
    // Without a slot collection the count stays 0, so the loop that uses m_movies does not run.
    if (m_movies && FAILED(hr = m_movies->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_kivVJMovie> movie;
        ComPtr<_playListTargets> targets;
        if (FAILED(hr = m_movies->get_item(i, movie.put())))
            return hr;
        if (!movie || FAILED(hr = movie->get_targets(targets.put())))
            return hr;
        // A slot that was cleared, or added but not yet filled, has no targets and adds nothing.
        if (!targets)
            continue;
        Bstr name;
        if (FAILED(hr = movie->get_movieName(name.put())))
            return hr;
        // A row is the more exact target, so it is looked for first; the book's chapter is used
        // only if the list has no row.
        ComPtr<IPlayListNode> row, book;
        if (FAILED(hr = kivVJModule::targetOfKind(targets.get(), NodeKind::Row, &row)))
            return hr;
        if (row) {
            if (FAILED(hr = effectElementString(row.as<IPlayListRow>().get(), name.view(),
                                                map.get(), &elements)))
                return hr;
            continue;
        }
        if (FAILED(hr = kivVJModule::targetOfKind(targets.get(), NodeKind::Book, &book)))
            return hr;
        if (!book)
            continue;
        // This query is not handed a library as analyzedMOPMethod is, so it is taken from the book
        // itself.
        ComPtr<IPlayListLibrary> library;
        if (FAILED(hr = book->get_playListLibrary(library.put())))
            return hr;
        ComPtr<IPlayListChapter> chapter;
        if (FAILED(hr = parameterChapter(library.get(), book.as<IPlayListBook>().get(), &chapter)))
            return hr;
        if (!chapter)
            return S_OK; // no map or no "parameter" chapter: the whole state is empty
        if (FAILED(hr = chapterElements(chapter.get(), name.view(), map.get(), &elements)))
            return hr;
    }
    *out += u"<setEffect>" + elements + u"</setEffect>";
    return S_OK;
}

} // namespace kiv::vj
