/*
 * Turns load requests into markup text and keeps the playback position and the link-movie slots
 * that the text is made from. analyze() takes a request by its context: "PlayList" moves the
 * position in m_targets to a new row and rebuilds the slot state from it, "LinkMovie" fills the
 * named slots. The text is then read back from that state through field positions cached from the
 * named parameter maps, so the maps must be assigned before a load has any effect. Missing maps,
 * library, row or selection mostly give empty text with S_OK, while an unknown keyword or an
 * unreadable number is an error.
 */
#include "kivVJMOPLoad.h"

#include "Dispatch.h"
#include "TranslatorLists.h"
#include "kivMOP.h"
#include "kivVJMOPSelectEffect.h"
#include "kivVJModule.h"
#include "kivtext/values.h"
#include "msxml/msxml.h"

namespace kiv::vj {

namespace {

constexpr const char16_t *Source = u"kivVJ.kivVJMOPLoad";
// The ten link keys in the order of their places in the link element: entry i of each comma list
// there belongs to key i.
constexpr std::u16string_view LinkSlotKeys[] = {u"0", u"1", u"2", u"3", u"4",
                                                u"5", u"6", u"7", u"8", u"9"};

using kivVJModule::escapeAttribute;
using kivVJModule::escapeText;
using kivVJModule::NodeKind;

// Leading and trailing blanks removed.
std::u16string trimmed(std::u16string_view text) {
    // Emptiness is tested first in both loops because front() and back() are undefined on an empty
    // view. A text of blanks alone thus ends as an empty string, and tabs or other white space
    // stay.
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return std::u16string(text);
}

// Digits and a sign are ASCII: widened as they are.
std::u16string decimal(LONG n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// factor * value / 100 made whole with halves to the even neighbour; the
// product must fit 32 bits.
HRESULT scaled(LONG factor, LONG value, LONG *out) {
    // Widened before the multiplication, so the product itself cannot overflow. The limit applies
    // to the product and not to the result: 100000 × 30000 = 3000000000 is refused although a
    // hundredth of it would fit.
    const long long product = (long long)factor * (long long)value;
    if (product > INT32_MAX || product < INT32_MIN)
        return failure(DISP_E_OVERFLOW,
                       u"位置の計算 " + decimal(factor) + u" × " + decimal(value) +
                           u" が 32 ビットの範囲を超えます。",
                       Source, _kivVJMOPLoad::iid);
    // Rounding works on the magnitude and the sign is put back at the end, so both signs round
    // alike. For example 250 gives whole 2, rest 50 and stays 2; 350 gives whole 3, rest 50 and
    // becomes 4; -350 becomes -4.
    const long long magnitude = product < 0 ? -product : product;
    long long whole = magnitude / 100;
    const long long rest = magnitude % 100;
    if (rest > 50 || (rest == 50 && whole % 2 == 1))
        ++whole;
    *out = LONG(product < 0 ? -whole : whole);
    return S_OK;
}

// Looks up the field position of a keyword. A negative position is not refused here; field()
// reports it when the value is wanted.
HRESULT positionIn(_VJPLNamedParameterMap *map, const char16_t *keyword, LONG *position) {
    return map->getNamedItem(Bstr(keyword), position);
}

// Empty items keep their commas, which is what holds the places of unused slots: "10", "" and "30"
// become "10,,30".
std::u16string joined(const std::vector<std::u16string> &items) {
    std::u16string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            text += u",";
        text += items[i];
    }
    return text;
}

} // namespace

const DispatchTable &kivVJMOPLoad::dispatchTable() {
    using C = kivVJMOPLoad::DefaultInterface;
    // Built on the first call and shared by all objects of the class. The setter and getter of a
    // property share one dispatch id and differ in the kind of call.
    static const DispatchTable table{
        member(u"logger", 1, kPutRef, &C::putref_logger),
        member(u"logger", 1, kGet, &C::get_logger),
        member(u"emptyLinkMovie", 2, kPut, &C::put_emptyLinkMovie),
        member(u"emptyLinkMovie", 2, kGet, &C::get_emptyLinkMovie),
        member(u"linkMoviePath", 3, kPut, &C::put_linkMoviePath),
        member(u"linkMoviePath", 3, kGet, &C::get_linkMoviePath),
        member(u"effect", 4, kPutRef, &C::putref_effect),
        member(u"effect", 4, kGet, &C::get_effect),
        member(u"selectEffect", 5, kPutRef, &C::putref_selectEffect),
        member(u"selectEffect", 5, kGet, &C::get_selectEffect),
        member(u"selectLink", 6, kPutRef, &C::putref_selectLink),
        member(u"selectLink", 6, kGet, &C::get_selectLink),
        member(u"movies", 7, kPutRef, &C::putref_movies),
        member(u"movies", 7, kGet, &C::get_movies),
        member(u"targets", 8, kPutRef, &C::putref_targets),
        member(u"targets", 8, kGet, &C::get_targets),
        member(u"NamedParameterMaps", 9, kPutRef, &C::putref_NamedParameterMaps),
        member(u"NamedParameterMaps", 9, kGet, &C::get_NamedParameterMaps),
        member(u"getLoadMovieString", 10, kMethod, &C::getLoadMovieString),
        analyzedMOPMethodMember(),
        getMOMLStringMember(),
    };
    return table;
}

kivVJMOPLoad::kivVJMOPLoad() {
    // A new translator starts with a slot list of its own, so link movies can be loaded before
    // anyone assigns one through putref_movies.
    kiv::com::createObjectAs<kivVJMovies>(m_movies.put());
}

// ---- properties ------------------------------------------------------------------------

HRESULT kivVJMOPLoad::putref_logger(IDispatch *newVal) {
    return m_logger.put(newVal, Source, errorInfoIid);
}

HRESULT kivVJMOPLoad::get_logger(IDispatch **pVal) {
    return m_logger.get(pVal);
}

HRESULT kivVJMOPLoad::put_emptyLinkMovie(BSTR newVal) {
    // Stands in for the row's movie name while a slot is not visible. It goes through
    // linkMovieFilePath() like any other name, so the path prefix applies to it too.
    m_emptyLinkMovie = textOf(newVal);
    return S_OK;
}

HRESULT kivVJMOPLoad::get_emptyLinkMovie(BSTR *pVal) {
    return readText(m_emptyLinkMovie, pVal);
}

HRESULT kivVJMOPLoad::put_linkMoviePath(BSTR newVal) {
    // Kept exactly as given. Names are appended to it directly, so a folder needs its closing
    // separator in this text.
    m_linkMoviePath = textOf(newVal);
    return S_OK;
}

HRESULT kivVJMOPLoad::get_linkMoviePath(BSTR *pVal) {
    return readText(m_linkMoviePath, pVal);
}

HRESULT kivVJMOPLoad::putref_effect(_kivVJMOPEffect *newVal) {
    // May be null here, but a "PlayList" load then ends with E_POINTER, while the rebuild of the
    // slot state merely passes the repeat effects by.
    m_effect = newVal;
    return S_OK;
}

HRESULT kivVJMOPLoad::get_effect(_kivVJMOPEffect **pVal) {
    return readObject(m_effect, pVal);
}

HRESULT kivVJMOPLoad::putref_selectEffect(_kivVJMOPSelectEffect *newVal) {
    m_selectEffect = newVal;
    return S_OK;
}

HRESULT kivVJMOPLoad::get_selectEffect(_kivVJMOPSelectEffect **pVal) {
    return readObject(m_selectEffect, pVal);
}

HRESULT kivVJMOPLoad::putref_selectLink(_kivVJMOPSelectLink *newVal) {
    // With no selection set, neither the link element nor the load elements of slots are made, and
    // no error is raised.
    m_selectLink = newVal;
    return S_OK;
}

HRESULT kivVJMOPLoad::get_selectLink(_kivVJMOPSelectLink **pVal) {
    return readObject(m_selectLink, pVal);
}

HRESULT kivVJMOPLoad::putref_movies(_kivVJMovies *newVal) {
    // Replaces the whole slot list; the next link text is read from the new one.
    m_movies = newVal;
    return S_OK;
}

HRESULT kivVJMOPLoad::get_movies(_kivVJMovies **pVal) {
    return readObject(m_movies, pVal);
}

HRESULT kivVJMOPLoad::putref_targets(_playListTargets *newVal) {
    // The position is stored before the rebuild because updateTargetMethods() reads m_targets. If
    // the rebuild fails, the new position stays in place.
    m_targets = newVal;
    return updateTargetMethods();
}

HRESULT kivVJMOPLoad::get_targets(_playListTargets **pVal) {
    return readObject(m_targets, pVal);
}

HRESULT kivVJMOPLoad::putref_NamedParameterMaps(_VJPLNamedParameterMaps *newVal) {
    // Assigned before the lookups, so a failure further down leaves the new maps in place with
    // some positions not yet refreshed. Assigning null leaves the cached positions as they were.
    m_maps = newVal;
    if (!newVal)
        return S_OK;
    ComPtr<_VJPLNamedParameterMap> map;
    HRESULT hr = newVal->getNamedItem(Bstr(u"PlayList"), map.put());
    if (FAILED(hr) || !map)
        return hr;
    // Positions are taken once here instead of at each row read. A map changed afterwards takes
    // effect only when the maps are assigned again.
    if (FAILED(hr = positionIn(map.get(), u"filename", &m_filename)) ||
        FAILED(hr = positionIn(map.get(), u"frameLabel", &m_frameLabel)))
        return hr;
    if (FAILED(hr = newVal->getNamedItem(Bstr(u"LinkMovie"), map.put())) || !map)
        return hr;
    if (FAILED(hr = positionIn(map.get(), u"movieName", &m_movieName)) ||
        FAILED(hr = positionIn(map.get(), u"movieOffsetX", &m_movieOffsetX)) ||
        FAILED(hr = positionIn(map.get(), u"movieOffsetY", &m_movieOffsetY)) ||
        FAILED(hr = positionIn(map.get(), u"resizeWidth", &m_resizeWidth)) ||
        FAILED(hr = positionIn(map.get(), u"resizeHeight", &m_resizeHeight)))
        return hr;
    return S_OK;
}

HRESULT kivVJMOPLoad::get_NamedParameterMaps(_VJPLNamedParameterMaps **pVal) {
    return readObject(m_maps, pVal);
}

// ---- the translator ------------------------------------------------------------------------

HRESULT kivVJMOPLoad::analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                                        BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // The text is collected locally and handed over on success alone, so a failure half way leaves
    // the caller with a null string and no partial markup.
    std::u16string text;
    HRESULT hr = analyze(varMethod, varLibrary, &text, true);
    return FAILED(hr) ? hr : readText(text, lpResult);
}

HRESULT kivVJMOPLoad::analyzeState(IDispatch *varMethod, IPlayListLibrary *varLibrary) {
    // Makes the same changes to position and slots as analyzedMOPMethod() and drops the text.
    std::u16string text;
    return analyze(varMethod, varLibrary, &text, false);
}

// Without text, a playlist load still makes the parts of its text whose
// reading may fail; only the select-effect translator of this module, whose
// text reads nothing that could, is not asked for it.
HRESULT kivVJMOPLoad::analyze(IDispatch *varMethod, IPlayListLibrary *varLibrary,
                              std::u16string *out, bool withText) {
    // A request that is not a load method is no error: it succeeds with empty text and changes
    // nothing.
    ComPtr<_MOPLoadMethod> method;
    if (!varMethod || FAILED(varMethod->QueryInterface(_MOPLoadMethod::iid, method.putVoid())))
        return S_OK;
    Bstr context;
    HRESULT hr = method->get_context(context.put());
    if (FAILED(hr))
        return hr;
    std::u16string &text = *out;
    // Done before any field is read, so that field() can use the quicker view for this request
    // already.
    takeFieldView(varLibrary);
    // The order matters. analyzePlayList() moves the position and rebuilds the slots, and the link
    // text and the effect texts must be read from that new state.
    if (context.view() == u"PlayList") {
        if (FAILED(hr = analyzePlayList(method.get(), varLibrary, &text)) ||
            ((withText || hasSlots()) && FAILED(hr = getLinkString(&text))))
            return hr;
        // The effect's text comes before the select effect's. Both translators are required, and a
        // missing one is reported only here, after the position and the slots have already
        // changed.
        for (IUnknown *state : {static_cast<IUnknown *>(m_effect.get()),
                                static_cast<IUnknown *>(m_selectEffect.get())}) {
            ComPtr<_kivVJMOPMethod> translator;
            if (!state || FAILED(state->QueryInterface(_kivVJMOPMethod::iid, translator.putVoid())))
                return failure(E_POINTER,
                               u"効果または効果選択のトランスレーターが設定されていません。",
                               Source, errorInfoIid);
            // Tested after the translator was found, so a missing select effect fails with or
            // without text.
            if (!withText && state == m_selectEffect.get() &&
                dynamic_cast<kivVJMOPSelectEffect *>(m_selectEffect.get()))
                continue;
            Bstr part;
            if (FAILED(hr = translator->getMOMLString(qmmInitialize, part.put())))
                return hr;
            text += part.view();
        }
    } else if (context.view() == u"LinkMovie") {
        // A null text pointer tells loadMovieString() to make its reads and write nothing.
        if (FAILED(hr = analyzeLinkMovie(method.get(), varLibrary, withText ? &text : nullptr)))
            return hr;
    }
    return S_OK;
}

// Without slots the link element reads no row, so nothing that could fail,
// when the selection and the slots are this module's, which answer every
// key without fault.
bool kivVJMOPLoad::hasSlots() const {
    // Errs towards true: dynamic_cast answers null for a missing object as well as for a foreign
    // one, and a failed count also counts as slots present. A wrong true merely costs a link text
    // that is thrown away, a wrong false would hide an error.
    LONG count = 0;
    return !dynamic_cast<kivVJMOPSelectLink *>(m_selectLink.get()) ||
           !dynamic_cast<kivVJMovies *>(m_movies.get()) || FAILED(m_movies->get_count(&count)) ||
           count > 0;
}

HRESULT kivVJMOPLoad::getMOMLString(queryMOMLMethod method, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::u16string text;
    HRESULT hr = S_OK;
    // Describes the current state without moving the position. Startup and a playlist swap give
    // the load text alone, initialisation adds the link element, and other values give empty text
    // with S_OK. The effects' texts are added in analyze() and not here.
    switch (method) {
    case qmmStartup:
    case qmmSwapPlayList:
        hr = getCurrentLoadString(&text);
        break;
    case qmmInitialize:
        if (SUCCEEDED(hr = getCurrentLoadString(&text)))
            hr = getLinkString(&text);
        break;
    default:
        break;
    }
    return FAILED(hr) ? hr : readText(text, lpResult);
}

HRESULT kivVJMOPLoad::getLoadMovieString(_kivVJMovie *varMovie, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // Text of a single slot, as a "LinkMovie" load would give it, but without touching its
    // position or visibility. A null movie gives an empty string.
    std::u16string text;
    HRESULT hr = loadMovieString(varMovie, &text);
    return FAILED(hr) ? hr : readText(text, lpResult);
}

HRESULT kivVJMOPLoad::analyzePlayList(_MOPLoadMethod *method, IPlayListLibrary *library,
                                      std::u16string *out) {
    // Without maps no field position is known, and without a library no target can be looked up,
    // so the position stays where it is.
    if (!m_maps || !library)
        return S_OK;
    ComPtr<_MOPListTargets> targets;
    ComPtr<_playListTargets> result;
    HRESULT hr;
    // The current position goes in as the start of the walk, for targets given relative to it.
    if (FAILED(hr = method->get_targets(targets.put())) ||
        FAILED(hr = kivVJModule::resolveTargets(library, targets.get(), m_targets.get(), &result)))
        return hr;
    std::u16string type;
    // A walk that ends anywhere but in a playlist returns S_OK here, with position, slots and text
    // untouched.
    if (FAILED(hr = kivVJModule::getTargetsTypeName(result.get(), &type)) || type != u"PlayList")
        return hr;
    // The walk's result is a list of its own that nobody else holds: it is
    // the new position as it stands, without a copy.
    m_targets = result;
    std::u16string load;
    // Both calls work on the position just stored. The load text is appended only when both
    // succeeded; after a failure the new position nevertheless remains.
    if (FAILED(hr = getPlayListLoadString(m_targets.get(), &load)) ||
        FAILED(hr = updateTargetMethods()))
        return hr;
    *out += load;
    return S_OK;
}

HRESULT kivVJMOPLoad::analyzeLinkMovie(_MOPLoadMethod *method, IPlayListLibrary *library,
                                       std::u16string *out) {
    if (!m_maps || !library)
        return S_OK;
    ComPtr<_MOPListParameters> parameters;
    ComPtr<_MOPListTargets> targets;
    HRESULT hr;
    if (FAILED(hr = method->get_parameters(parameters.put())) ||
        FAILED(hr = method->get_targets(targets.put())))
        return hr;
    // The parameters name the slots to load, so a request without them has no destination and is
    // refused.
    if (!parameters)
        return failure(E_INVALIDARG, u"LinkMovie のロードにパラメーターがありません。", Source,
                       errorInfoIid);
    std::vector<Bstr> keys;
    if (FAILED(hr = kivVJModule::parameterKeys(parameters.get(), &keys)))
        return hr;
    // A slot loaded: its position, shown, and its load element. A position
    // that other slots take too is copied for each; the last one (or the
    // only one) takes the walk's own list, which nobody else holds.
    auto load = [&](_kivVJMovie *movie, _playListTargets *position, bool shared) {
        ComPtr<_playListTargets> copy(position);
        HRESULT h;
        // Position and visibility are set first because loadMovieString() reads both back from the
        // slot. A slot still marked invisible would give the empty movie instead of the row's.
        if ((shared && FAILED(h = position->Clone(copy.put()))) ||
            FAILED(h = movie->putref_targets(copy.get())) ||
            FAILED(h = movie->put_visibled(VARIANT_TRUE)))
            return h;
        return loadMovieString(movie, out);
    };

    bool operations = false;
    if (FAILED(hr = kivVJModule::hasOperationTarget(targets.get(), &operations)))
        return hr;
    if (operations) {
        // Targets with an operation count from each slot's own previous position, so every key
        // needs a walk of its own. Two slots on rows 2 and 5 given the same step end on different
        // rows.
        for (const Bstr &key : keys) {
            ComPtr<_kivVJMovie> movie;
            ComPtr<_playListTargets> previous, result;
            // A slot not yet in the list is added before the walk, and it stays there even when
            // the walk does not end in a link movie.
            if (FAILED(hr = slot(m_movies, key.get(), &movie)) ||
                FAILED(hr = movie->get_targets(previous.put())) ||
                FAILED(hr = kivVJModule::resolveTargets(library, targets.get(), previous.get(),
                                                        &result)))
                return hr;
            std::u16string type;
            if (FAILED(hr = kivVJModule::getTargetsTypeName(result.get(), &type)))
                return hr;
            // A walk that ends elsewhere leaves this slot's position and visibility alone, and the
            // loop goes on with the next key.
            if (type == u"LinkMovie" && FAILED(hr = load(movie.get(), result.get(), false)))
                return hr;
        }
        return S_OK;
    }
    ComPtr<_playListTargets> result;
    // Without operations the result does not depend on the slot, so one walk with no starting
    // position serves all keys.
    if (FAILED(hr = kivVJModule::resolveTargets(library, targets.get(), nullptr, &result)))
        return hr;
    std::u16string type;
    // Decided before any slot is fetched, so an unsuitable target or an empty key list adds no
    // slots.
    if (FAILED(hr = kivVJModule::getTargetsTypeName(result.get(), &type)) || type != u"LinkMovie" ||
        keys.empty())
        return hr;
    for (const Bstr &key : keys) {
        ComPtr<_kivVJMovie> movie;
        // Compares addresses, not key texts, which needs the loop variable to be a reference into
        // keys. With keys 0, 1 and 2 the first two get clones and the last gets the list itself; a
        // repeated key text does not confuse this.
        if (FAILED(hr = slot(m_movies, key.get(), &movie)) ||
            FAILED(hr = load(movie.get(), result.get(), &key != &keys.back())))
            return hr;
    }
    return S_OK;
}

HRESULT kivVJMOPLoad::slot(ComPtr<_kivVJMovies> movies, BSTR key, ComPtr<_kivVJMovie> *movie) {
    *movie = nullptr;
    // The list is a parameter because the repeat effects have slots of their own, kept by the
    // effect translator.
    if (!movies)
        return failure(E_POINTER, u"スロットの一覧がありません。", Source, errorInfoIid);
    // Finds the slot or adds it. An add that succeeds without giving a slot becomes an error
    // below, so callers may use the movie without a null test whenever this succeeds.
    HRESULT hr = movies->getNamedItem(key, movie->put());
    if (SUCCEEDED(hr) && !*movie)
        hr = movies->add(key, movie->put());
    if (SUCCEEDED(hr) && !*movie)
        return failure(E_INVALIDARG, u"スロット \"" + textOf(key) + u"\" を追加できません。",
                       Source, errorInfoIid);
    return hr;
}

HRESULT kivVJMOPLoad::rowRecordOf(_playListTargets *list, ComPtr<IPlayListRow> *row,
                                  ComPtr<IKWBRecord> *record) {
    *row = nullptr;
    *record = nullptr;
    // Success does not promise a result: with S_OK the row may be null, or the row present and the
    // record null. Callers have to test what they need.
    ComPtr<IPlayListNode> node;
    HRESULT hr = kivVJModule::targetOfKind(list, NodeKind::Row, &node);
    if (FAILED(hr) || !node)
        return hr;
    *row = node.as<IPlayListRow>();
    if (!*row)
        return S_OK;
    ComPtr<IDispatch> held;
    if (FAILED(hr = (*row)->get_record(held.put())))
        return hr;
    *record = held.as<IKWBRecord>();
    return S_OK;
}

// Reads one field as text. A negative position is an error and never an empty value, so a misspelt
// keyword in the maps does not pass for a blank field.
HRESULT kivVJMOPLoad::field(IKWBRecord *record, LONG position, std::u16string *value) {
    if (position < 0) {
        // The keyword of this position was missing from its map.
        const char16_t *keyword = position == m_filename       ? u"filename"
                                  : position == m_frameLabel   ? u"frameLabel"
                                  : position == m_movieName    ? u"movieName"
                                  : position == m_movieOffsetX ? u"movieOffsetX"
                                  : position == m_movieOffsetY ? u"movieOffsetY"
                                  : position == m_resizeWidth  ? u"resizeWidth"
                                                               : u"resizeHeight";
        return failure(DISP_E_BADINDEX,
                       u"キーワード " + std::u16string(keyword) + u" がマップにありません。",
                       Source, errorInfoIid);
    }
    // The view may rest on holder or ascii, so the text is copied out while both are still alive.
    // The test is for S_OK exactly; any other success code also goes to the slower read below.
    if (m_fieldView && record) {
        Bstr holder;
        std::u16string ascii;
        std::u16string_view view;
        // Anything but a value read (no such field, a failure) is left to the
        // field object, which reports it as it always has.
        if (m_fieldView->viewFieldValue(record, position, &holder, &ascii, &view) == S_OK) {
            *value = std::u16string(view);
            return S_OK;
        }
    }
    return kivVJModule::fieldValue(record, position, value);
}

void kivVJMOPLoad::takeFieldView(IPlayListLibrary *library) {
    // A view once obtained is kept and serves later libraries too. Each failure below leaves it
    // null without an error: field() then reads through the field object, and the next request
    // tries again.
    if (m_fieldView || !library)
        return;
    ComPtr<IDispatch> factory;
    if (FAILED(library->get_dataObjectFactory(factory.put())))
        return;
    ComPtr<ITrove> trove = factory.as<ITrove>();
    ComPtr<IKWBRecordMapper> mapper;
    if (trove && SUCCEEDED(trove->createRecordMapper(nullptr, mapper.put())) && mapper)
        m_fieldView = mapper.as<IKWBRecordFieldView>();
}

std::u16string kivVJMOPLoad::linkMovieFilePath(std::u16string_view name) const {
    // A name with this prefix is complete and stays as it is. Otherwise, with the path "movies/",
    // the name "a.swf" becomes "movies/a.swf".
    if (name.starts_with(u"http://"))
        return std::u16string(name);
    return m_linkMoviePath + std::u16string(name);
}

HRESULT kivVJMOPLoad::getPlayListLoadString(_playListTargets *list, std::u16string *out) {
    if (!m_maps || !list)
        return S_OK;
    // A position without a row gives no text, but a row without a record is an error here. The
    // slot readers, by contrast, accept a row without a record as empty.
    ComPtr<IPlayListRow> row;
    ComPtr<IKWBRecord> record;
    HRESULT hr = rowRecordOf(list, &row, &record);
    if (FAILED(hr) || !row)
        return hr;
    if (!record)
        return failure(E_POINTER, u"行にレコードがありません。", Source, errorInfoIid);
    std::u16string filename, frameLabel;
    if (FAILED(hr = field(record.get(), m_filename, &filename)) ||
        FAILED(hr = field(record.get(), m_frameLabel, &frameLabel)))
        return hr;
    // Trimmed before the tests for empty, so a field padded with blanks counts as unset and makes
    // no element.
    filename = trimmed(filename);
    frameLabel = trimmed(frameLabel);
    // The two elements are independent: a row with a frame label alone makes just the jump. When
    // both are there, the load comes first.
    if (!filename.empty())
        *out += u"<load>" + escapeText(filename) + u"</load>";
    if (!frameLabel.empty())
        *out += u"<gotoAndPlay>" + escapeText(frameLabel) + u"</gotoAndPlay>";
    return S_OK;
}

HRESULT kivVJMOPLoad::getCurrentLoadString(std::u16string *out) {
    // Repeats the load text of the position already held; with no position yet, the text stays
    // empty.
    if (!m_maps || !m_targets)
        return S_OK;
    return getPlayListLoadString(m_targets.get(), out);
}

HRESULT kivVJMOPLoad::linkNumbers(IKWBRecord *record, LinkNumbers *numbers) {
    // Pairs a cached field position with the number it fills, so that the four reads share one way
    // of failing.
    struct Read {
        LONG position;
        LONG *value;
    };
    HRESULT hr;
    for (const Read &read :
         {Read{m_resizeWidth, &numbers->width}, Read{m_resizeHeight, &numbers->height},
          Read{m_movieOffsetX, &numbers->x}, Read{m_movieOffsetY, &numbers->y}}) {
        std::u16string text;
        if (FAILED(hr = field(record, read.position, &text)) ||
            FAILED(hr = kivVJModule::numberOf(text, read.value, Source, errorInfoIid)))
            return hr;
    }
    // Offsets are scaled by the resize value as a percentage: width 50 and x 30 give 15, and x 35
    // gives 1750 / 100 = 17.5, rounded to 18. Width or height 0 leaves its offset unscaled;
    // multiplying would wipe it out.
    if (numbers->width != 0 && FAILED(hr = scaled(numbers->width, numbers->x, &numbers->x)))
        return hr;
    if (numbers->height != 0 && FAILED(hr = scaled(numbers->height, numbers->y, &numbers->y)))
        return hr;
    return S_OK;
}

HRESULT kivVJMOPLoad::loadMovieString(_kivVJMovie *movie, std::u16string *out) {
    // Appends to the text only after every read has succeeded, so a failure leaves it as it was.
    // The text pointer may be null, in which case just the reads are made.
    if (!m_selectLink || !movie)
        return S_OK;
    ComPtr<_playListTargets> targets;
    HRESULT hr = movie->get_targets(targets.put());
    if (FAILED(hr) || !targets)
        return hr;
    ComPtr<IPlayListRow> row;
    ComPtr<IKWBRecord> record;
    if (FAILED(hr = rowRecordOf(targets.get(), &row, &record)) || !record)
        return hr;
    VARIANT_BOOL visible = VARIANT_FALSE;
    if (FAILED(hr = movie->get_visibled(&visible)))
        return hr;
    std::u16string name;
    LinkNumbers numbers;
    // Compared with VARIANT_TRUE exactly. An invisible slot takes the empty movie's name and reads
    // neither the name nor the numbers from its row.
    if (visible == VARIANT_TRUE) {
        if (FAILED(hr = field(record.get(), m_movieName, &name)))
            return hr;
        // A visible slot whose row names no movie makes no element. This comes before the numbers
        // are read, so unreadable numbers in such a row do no harm here. The name is not trimmed,
        // so a single blank counts as a name.
        if (name.empty())
            return S_OK;
        if (FAILED(hr = linkNumbers(record.get(), &numbers)))
            return hr;
    } else {
        name = m_emptyLinkMovie;
    }
    // Without text only the reads that could fail are made: a slot of this
    // module gives its name and the selection of this module its target,
    // short of memory, without fault.
    if (!out && dynamic_cast<kivVJMovie *>(movie) &&
        dynamic_cast<kivVJMOPSelectLink *>(m_selectLink.get()))
        return S_OK;
    // The target attribute is what the selection answers for the slot's name, not the name itself.
    // The test for a null text comes last in the chain, so both lookups are made and their
    // failures reported first.
    Bstr slotKey, target;
    if (FAILED(hr = movie->get_movieName(slotKey.put())) ||
        FAILED(hr = m_selectLink->getNamedItem(slotKey.get(), target.put())) || !out)
        return hr;
    *out += u"<load target=\"";
    kiv::text::appendEscapedXml(*out, target.view(), kiv::text::XmlPlace::Attribute);
    *out += u"\" offsetX=\"";
    *out += decimal(numbers.x);
    *out += u"\" offsetY=\"";
    *out += decimal(numbers.y);
    *out += u"\" resizeWidth=\"";
    *out += decimal(numbers.width);
    *out += u"\" resizeHeight=\"";
    *out += decimal(numbers.height);
    *out += u"\" >";
    kiv::text::appendEscapedXml(*out, linkMovieFilePath(name), kiv::text::XmlPlace::Text);
    *out += u"</load>";
    return S_OK;
}

HRESULT kivVJMOPLoad::linkEntry(std::u16string_view key, LinkEntry *entry) {
    *entry = LinkEntry();
    Bstr name;
    // The key names a place in the link element, and the selection answers which slot fills it.
    // m_selectLink is used untested, so the caller must have checked it.
    HRESULT hr = m_selectLink->getNamedItem(Bstr(key), name.put());
    if (FAILED(hr) || !m_movies)
        return hr;
    ComPtr<_kivVJMovie> movie;
    ComPtr<_playListTargets> targets;
    // An unknown slot or one without a position returns S_OK with the entry still empty.
    if (FAILED(hr = m_movies->getNamedItem(name.get(), movie.put())) || !movie ||
        FAILED(hr = movie->get_targets(targets.put())) || !targets)
        return hr;
    // A slot whose position holds no row (or a row without record) keeps its
    // place with empty entries, so that the slots after it stay in place.
    ComPtr<IPlayListRow> row;
    ComPtr<IKWBRecord> record;
    if (FAILED(hr = rowRecordOf(targets.get(), &row, &record)) || !record)
        return hr;
    VARIANT_BOOL visible = VARIANT_FALSE;
    if (FAILED(hr = movie->get_visibled(&visible)))
        return hr;
    // An invisible slot still holds its place, with the empty movie and written zeros.
    if (visible != VARIANT_TRUE) {
        entry->path = m_emptyLinkMovie;
        entry->x = entry->y = entry->width = entry->height = u"0";
        return S_OK;
    }
    LinkNumbers numbers;
    // Unlike loadMovieString(), this reads the numbers even when the name is empty, so a bad
    // number in such a row fails the whole link element.
    if (FAILED(hr = field(record.get(), m_movieName, &entry->path)) ||
        FAILED(hr = linkNumbers(record.get(), &numbers)))
        return hr;
    entry->x = decimal(numbers.x);
    entry->y = decimal(numbers.y);
    entry->width = decimal(numbers.width);
    entry->height = decimal(numbers.height);
    return S_OK;
}

HRESULT kivVJMOPLoad::getLinkString(std::u16string *out) {
    if (!m_selectLink || !m_maps)
        return S_OK;
    std::vector<LinkEntry> entries(std::size(LinkSlotKeys));
    // Becomes one more than the index of the last filled entry. With slots 0 and 2 filled it ends
    // at 3: entry 1 stays as a gap between commas, and entries 3 to 9 are dropped.
    std::size_t n = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        HRESULT hr = linkEntry(LinkSlotKeys[i], &entries[i]);
        if (FAILED(hr))
            return hr;
        if (!entries[i].empty())
            n = i + 1;
    }
    // No filled entry means no link element at all, not one with empty lists.
    if (n == 0)
        return S_OK;
    std::vector<std::u16string> paths, xs, ys, widths, heights;
    // The five lists grow together, so the same index in each describes the same slot.
    for (std::size_t i = 0; i < n; ++i) {
        paths.push_back(linkMovieFilePath(entries[i].path));
        xs.push_back(entries[i].x);
        ys.push_back(entries[i].y);
        widths.push_back(entries[i].width);
        heights.push_back(entries[i].height);
    }
    *out += u"<link offsetX=\"" + escapeAttribute(joined(xs)) + u"\" offsetY=\"" +
            escapeAttribute(joined(ys)) + u"\" resizeWidth=\"" + escapeAttribute(joined(widths)) +
            u"\" resizeHeight=\"" + escapeAttribute(joined(heights)) + u"\" >" +
            escapeText(joined(paths)) + u"</link>";
    return S_OK;
}

// ---- the slot state rebuilt from the row's target chapters ----------------

HRESULT kivVJMOPLoad::updateTargetMethods() {
    // Finds the number of the current row within its chapter. The target chapters of the same book
    // keep their stored methods under that same row number.
    if (!m_targets)
        return S_OK;
    ComPtr<IPlayListNode> row, chapter, book;
    HRESULT hr;
    if (FAILED(hr = kivVJModule::targetOfKind(m_targets.get(), NodeKind::Row, &row)) ||
        FAILED(hr = kivVJModule::targetOfKind(m_targets.get(), NodeKind::Chapter, &chapter)))
        return hr;
    if (!row || !chapter)
        return S_OK;
    // Stays -1 when the row has no library to ask for the index. targetRecord() then finds no
    // record, and the slots keep their state.
    LONG n = -1;
    ComPtr<IPlayListLibrary> rowLibrary;
    ComPtr<IPlayListNodeList> rows;
    if (FAILED(hr = row->get_playListLibrary(rowLibrary.put())) ||
        FAILED(hr = chapter->get_childNodes(rows.put())))
        return hr;
    if (rowLibrary &&
        FAILED(hr = rowLibrary->getIndexByNodeFromNodeList(row.get(), rows.get(), &n)))
        return hr;
    if (FAILED(hr = kivVJModule::targetOfKind(m_targets.get(), NodeKind::Book, &book)) || !book)
        return hr;
    // The row's library served for the index alone; the stored targets are resolved in the book's
    // library.
    ComPtr<IPlayListLibrary> bookLibrary;
    if (FAILED(hr = book->get_playListLibrary(bookLibrary.put())))
        return hr;
    return rebuildTargetMethods(bookLibrary.get(), book.as<IPlayListBook>().get(), n);
}

// The chapter is the first one tagged `tag`, as a named node map of the
// chapters answers it (a chapter that cannot be read or named is passed
// by), found by a scan that stops there instead of filing every chapter.
HRESULT kivVJMOPLoad::targetRecord(IPlayListNodeList *chapters, std::u16string_view tag, LONG n,
                                   ComPtr<IKWBRecord> *record) {
    *record = nullptr;
    ComPtr<IPlayListChapter> chapter;
    LONG chapterCount = 0;
    // A failed count leaves 0, so the scan finds nothing and the chapter counts as missing instead
    // of raising an error.
    chapters->get_count(&chapterCount);
    for (LONG i = 0; i < chapterCount; ++i) {
        ComPtr<IPlayListNode> node;
        Bstr name;
        if (FAILED(chapters->get_item(i, node.put())) || !node ||
            FAILED(node->get_tagName(name.put())))
            continue;
        if (name.view() == tag) {
            chapter = node.as<IPlayListChapter>();
            break;
        }
    }
    // A missing chapter or an unknown row number is S_OK with a null record, which eachField()
    // turns into "not present".
    if (!chapter || n < 0)
        return S_OK;
    ComPtr<IPlayListRows> rows;
    LONG count = 0;
    HRESULT hr;
    // A target chapter may have fewer rows than the playlist: row 5 of a chapter with 3 rows (0 to
    // 2) gives no record and no error.
    if (FAILED(hr = chapter->get_rows(rows.put())) || !rows ||
        FAILED(hr = rows->get_count(&count)) || n >= count)
        return hr;
    ComPtr<IPlayListRow> row;
    ComPtr<IDispatch> held;
    if (FAILED(hr = rows->get_item(n, row.put())) || !row ||
        FAILED(hr = row->get_record(held.put())))
        return hr;
    *record = held.as<IKWBRecord>();
    return S_OK;
}

// Turns the XML kept in a field back into a method object. A null method with S_OK means there was
// nothing usable in the field, and callers then skip it.
HRESULT kivVJMOPLoad::storedMethod(IKWBField *field, const char *factoryProgId,
                                   ComPtr<_MOPMethodFactory> *factory, ComPtr<IDispatch> *method) {
    *method = nullptr;
    Bstr text;
    HRESULT hr = field->get_value(text.put());
    if (FAILED(hr))
        return hr;
    // Created on first need and reused for the remaining fields of the rebuild; each loadXML
    // replaces the previous content.
    if (!m_document && FAILED(hr = kiv::com::createInstance(kDOMDocumentProgId, &m_document)))
        return failure(hr, u"XML ドキュメントを作成できません。", Source, errorInfoIid);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    if (FAILED(hr = m_document->loadXML(text.get(), &loaded)))
        return hr;
    if (loaded != VARIANT_TRUE)
        return S_OK; // not well-formed (or an entity declared): skipped
    ComPtr<IXMLDOMElement> element;
    if (FAILED(hr = m_document->get_documentElement(element.put())) || !element)
        return hr;
    // Created once the first well-formed text is met. The callers pass members here, one for each
    // kind of method, so the factory outlives the rebuild, unlike the document.
    if (!*factory && FAILED(hr = kiv::com::createInstance(factoryProgId, factory)))
        return failure(hr, u"MOP のメソッドファクトリーを作成できません。", Source, errorInfoIid);
    return (*factory)->createMethod(element.get(), method->put());
}

// Restores link movies, then repeat effects, then select effects from row n of their chapters. A
// failure, or a chapter without a record in that row, ends the sequence, and the later kinds keep
// their old state.
HRESULT kivVJMOPLoad::rebuildTargetMethods(IPlayListLibrary *library, IPlayListBook *book, LONG n) {
    if (!library || !book)
        return S_OK;
    ComPtr<IPlayListChapters> chapters;
    HRESULT hr;
    if (FAILED(hr = book->get_chapters(chapters.put())) || !chapters)
        return hr;
    m_document = nullptr; // one document per rebuild
    // Shared by all walks of this rebuild and gone at its end, so no lookup result is carried over
    // to the next one.
    kivVJModule::TargetLookups lookups;

    // Visits the fields of row n of a target chapter that carry `tag`, with
    // their index; false (S_OK) when the chapter, the row or its record is
    // missing.
    auto eachField = [&](std::u16string_view chapter, std::u16string_view tag, bool *present,
                         auto &&visit) -> HRESULT {
        *present = false;
        // Presence depends on the record alone. A record without a single field of the wanted tag
        // still counts as present, and the next chapter is visited.
        ComPtr<IKWBRecord> record;
        HRESULT h = targetRecord(chapters.get(), chapter, n, &record);
        if (FAILED(h) || !record)
            return h;
        *present = true;
        ComPtr<IKWBFields> fields;
        LONG count = 0;
        if (FAILED(h = record->get_fields(fields.put())) || !fields ||
            FAILED(h = fields->get_count(&count)))
            return h;
        // The key given to visit is the index among all fields of the record, not among the
        // matching ones. Tags Other, LinkMovie, LinkMovie give the keys "1" and "2".
        for (LONG i = 0; i < count; ++i) {
            ComPtr<IKWBField> field;
            Bstr fieldTag;
            if (FAILED(h = fields->get_item(i, field.put())))
                return h;
            if (!field || FAILED(h = field->get_tagName(fieldTag.put())))
                return h;
            if (fieldTag.view() != tag)
                continue;
            // The first visit that fails ends the rebuild with its error; slots restored before it
            // keep their new positions.
            if (FAILED(h = visit(field.get(), Bstr(decimal(i)))))
                return h;
        }
        return S_OK;
    };
    // The position a stored text resolves to; null when it no longer
    // resolves: no position, or a walk that stopped short of what its last
    // target names (a book or row that is gone).
    auto positionOf = [&](_MOPListTargets *targets, _kivVJMovie *movie,
                          ComPtr<_playListTargets> *result) {
        // The slot's present position is the start of the walk, so it has to be read before the
        // slot is given a new one.
        ComPtr<_playListTargets> previous;
        bool complete = false;
        HRESULT h = movie->get_targets(previous.put());
        if (SUCCEEDED(h))
            h = kivVJModule::resolveTargets(library, targets, previous.get(), result, &complete,
                                            &lookups);
        if (SUCCEEDED(h) && !complete)
            *result = nullptr;
        return h;
    };

    // Link movies: a stored text that no longer resolves keeps the slot.
    bool present = false;
    hr = eachField(
        u"linkmovie_target", u"LinkMovie", &present,
        [&](IKWBField *field, const Bstr &key) -> HRESULT {
            ComPtr<IDispatch> object;
            HRESULT h = storedMethod(field, "kivMOP.MOPLoadMethodFactory", &m_loadFactory, &object);
            ComPtr<_MOPLoadMethod> method = object.as<_MOPLoadMethod>();
            ComPtr<_MOPListTargets> targets;
            // A skipped text, a method of another kind and a method without targets all return
            // S_OK here, so the remaining fields are still visited.
            if (FAILED(h) || !method || FAILED(h = method->get_targets(targets.put())) || !targets)
                return h;
            ComPtr<_kivVJMovie> movie;
            ComPtr<_playListTargets> result, copy;
            // The slot is fetched, and added if need be, before the walk. A text that no longer
            // resolves can therefore still leave a new slot without a position.
            if (FAILED(h = slot(m_movies, key.get(), &movie)) ||
                FAILED(h = positionOf(targets.get(), movie.get(), &result)) || !result)
                return h;
            // The slot gets a list of its own, independent of whoever else holds the walk's
            // result. Only the position is restored; visibility is not set here, as it is in a
            // "LinkMovie" load.
            if (FAILED(h = result->Clone(copy.put())))
                return h;
            return movie->putref_targets(copy.get());
        });
    if (FAILED(hr) || !present)
        return hr;

    // Repeat effects: a stored text that no longer resolves empties the slot.
    hr = eachField(u"repeateffect_target", u"RepeatEffect", &present,
                   [&](IKWBField *field, const Bstr &key) -> HRESULT {
                       // Tested before the text is parsed, so without an effect translator not
                       // even the method factory is created.
                       if (!m_effect)
                           return S_OK;
                       ComPtr<IDispatch> object;
                       HRESULT h = storedMethod(field, "kivMOP.MOPSetEffectMethodFactory",
                                                &m_setEffectFactory, &object);
                       ComPtr<_MOPSetEffectMethod> method = object.as<_MOPSetEffectMethod>();
                       ComPtr<_MOPListTargets> targets;
                       if (FAILED(h) || !method || FAILED(h = method->get_targets(targets.put())) ||
                           !targets)
                           return h;
                       ComPtr<_kivVJMovies> movies;
                       ComPtr<_kivVJMovie> movie;
                       ComPtr<_playListTargets> result, copy;
                       // These slots come from the effect translator's list and not from m_movies,
                       // so equal keys in the two chapters do not meet.
                       if (FAILED(h = m_effect->get_movies(movies.put())) ||
                           FAILED(h = slot(movies, key.get(), &movie)) ||
                           FAILED(h = positionOf(targets.get(), movie.get(), &result)))
                           return h;
                       // With no result the copy stays null, and assigning that null is what
                       // empties the slot.
                       if (result && FAILED(h = result->Clone(copy.put())))
                           return h;
                       return movie->putref_targets(copy.get());
                   });
    if (FAILED(hr) || !present)
        return hr;

    // Select effects: registered names with a number.
    return eachField(
        u"selecteffect_target", u"SelectEffect", &present,
        [&](IKWBField *field, const Bstr &key) -> HRESULT {
            // Select effects have no slots or positions: the field's index is the effect's name,
            // and the stored method supplies its number.
            if (!m_selectEffect)
                return S_OK;
            ComPtr<IDispatch> object;
            HRESULT h = storedMethod(field, "kivMOP.MOPSltEffMethodFactory", &m_selectEffectFactory,
                                     &object);
            ComPtr<_MOPSelectEffectMethod> method = object.as<_MOPSelectEffectMethod>();
            if (FAILED(h) || !method)
                return h;
            VARIANT_BOOL known = VARIANT_FALSE;
            Bstr effectNumber;
            // An unregistered name or an empty number returns S_OK and leaves the effect as it
            // was. The name is checked first, so the number of an unknown effect is not even read.
            if (FAILED(h = m_selectEffect->isEffectName(key.get(), Variant(), &known)) ||
                known != VARIANT_TRUE || FAILED(h = method->get_effectNumber(effectNumber.put())) ||
                effectNumber.empty())
                return h;
            LONG number = 0;
            // Text that cannot be read as a number is an error that ends the rebuild, unlike an
            // empty one, which is passed by.
            if (FAILED(
                    h = kivVJModule::numberOf(effectNumber.view(), &number, Source, errorInfoIid)))
                return h;
            return m_selectEffect->setEffectNumber(key.get(), number);
        });
}

} // namespace kiv::vj
