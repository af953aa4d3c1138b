/*
 * Keeps named text parameters, fills them into templates and hands out shared counters. A
 * parameter set holds the names in the order added beside a map from folded name to value. The
 * hint derives two target texts from that set when it is put, and later replaces placeholders with
 * those texts or with the parameter values, reusing its member strings as working buffers. The
 * signal gate owns two maps of counters, one filled by link name on demand and one by handles it
 * issues, and resets both together. Target texts are a snapshot, so parameters added later show in
 * them only after updateParameterString runs again.
 */
#include "Generation.h"

#include <limits>

namespace kiv::midi {

namespace {

// Blanks at both ends of the target list are not part of it.
std::u16string_view trimBlanks(std::u16string_view text) {
    // Only U+0020 counts as a blank here, so tabs stay. The result is a view into the caller's
    // text and lives no longer than that text.
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

} // namespace

std::u16string replaceAll(std::u16string_view text, std::u16string_view pattern,
                          std::u16string_view replacement) {
    std::u16string result;
    replaceAllInto(result, text, pattern, replacement);
    return result;
}

void replaceAllInto(std::u16string &out, std::u16string_view text, std::u16string_view pattern,
                    std::u16string_view replacement) {
    out.clear();
    // An empty pattern would be found at every position without moving `from` forward, so the loop
    // below would never end; the text is copied unchanged instead.
    if (pattern.empty()) {
        out.append(text);
        return;
    }
    std::size_t from = 0;
    // The search resumes in the source behind the match, so inserted text is never searched again.
    // With pattern "aa", "aaa" becomes the replacement followed by "a".
    for (std::size_t at; (at = text.find(pattern, from)) != std::u16string_view::npos;
         from = at + pattern.size()) {
        out.append(text.substr(from, at - from));
        out.append(replacement);
    }
    out.append(text.substr(from));
}

// ---- GenerateParameters -------------------------------------------------------------

HRESULT GenerateParameters::add(BSTR strKey, BSTR strValue) {
    // The name goes into the order first, so a refused duplicate still counts
    // among the names (keyCount then exceeds count).
    m_keys.push_back(Bstr::copyOf(strKey));
    // emplace leaves an existing entry alone, so the first value stays when a name that folds to
    // the same key is added again.
    if (!m_values.emplace(foldKey(textOf(strKey)), Bstr::copyOf(strValue)).second)
        return fail(u"パラメータ \"" + std::u16string(textOf(strKey)) +
                        u"\" はすでに登録されています。",
                    u"kivMIDIParser.GenerateParameters", _GenerateParameters::iid);
    return S_OK;
}

// An absent name reads as empty text with success, so the caller can't tell it from a stored empty
// value.
HRESULT GenerateParameters::get_item(BSTR strKey, BSTR *pVal) {
    auto it = m_values.find(foldKey(textOf(strKey)));
    return it == m_values.end() ? readText(u"", pVal) : readText(it->second, pVal);
}

HRESULT GenerateParameters::clone(_GenerateParameters **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    auto copy = makeCom<GenerateParameters>();
    if (!copy)
        return E_OUTOFMEMORY;
    for (const Bstr &key : m_keys) {
        auto it = m_values.find(foldKey(key.view()));
        Bstr value = it == m_values.end() ? Bstr() : it->second;
        // A refused add ends the clone with *lpResult still null; the partly filled copy is
        // released with its ComPtr.
        if (HRESULT hr = copy->add(key, value); FAILED(hr))
            return hr;
    }
    return readObject(copy, lpResult);
}

HRESULT GenerateParameters::get_count(LONG *pVal) {
    return readValue(LONG(m_values.size()), pVal);
}

HRESULT GenerateParameters::get_keyCount(LONG *pVal) {
    return readValue(LONG(m_keys.size()), pVal);
}

HRESULT GenerateParameters::getKeyItem(LONG nIndex, BSTR *lpResult) {
    // An index outside 0 to keyCount - 1 gives empty text, not an error.
    if (nIndex < 0 || std::size_t(nIndex) >= m_keys.size())
        return readText(u"", lpResult);
    return readText(m_keys[std::size_t(nIndex)], lpResult);
}

const DispatchTable &GenerateParameters::dispatchTable() {
    using I = _GenerateParameters;
    static const DispatchTable table{
        disp::command(u"add", 1, &I::add),
        disp::call(u"item", DISPID_VALUE, disp::Get, &I::get_item),
        disp::call(u"clone", 2, disp::Method, &I::clone),
        disp::call(u"count", 3, disp::Get, &I::get_count),
        disp::call(u"keyCount", 4, disp::Get, &I::get_keyCount),
        disp::call(u"getKeyItem", 5, disp::Method, &I::getKeyItem),
    };
    return table;
}

// ---- MOPGenerateHint -------------------------------------------------------------------

MOPGenerateHint::MOPGenerateHint() = default;

HRESULT MOPGenerateHint::get_parameters(_GenerateParameters **pVal) {
    if (m_emptyParametersDue) {
        if (!(m_parameters = makeCom<GenerateParameters>()))
            return E_OUTOFMEMORY;
        // Cleared only once the set exists, so a failed allocation is tried again on the next
        // call.
        m_emptyParametersDue = false;
    }
    return readObject(m_parameters, pVal);
}

HRESULT MOPGenerateHint::putref_parameters(_GenerateParameters *newVal) {
    // Cleared even when newVal is null. From then on a null m_parameters means that there are no
    // parameters, which replaceGeneric answers with empty text, while the state still due leaves
    // the expression as it is.
    m_emptyParametersDue = false;
    m_parameters = newVal;
    return updateParameterString();
}

// Both texts are emptied first, so a missing set, a failed read or a blank target leaves no stale
// text behind. A target of " a,b " gives target="a,b" and a parameters element with one parameter
// for "a" and one for "b".
HRESULT MOPGenerateHint::updateParameterString() {
    m_targetAttribute.clear();
    m_parametersElement.clear();
    // Also the empty set still due: it has no target.
    if (!m_parameters)
        return S_OK;
    static const std::u16string kTarget = u"target";
    // Declared outside the branches because `target` may be a view into it until the end of the
    // method.
    Bstr value;
    std::u16string_view target;
    if (const GenerateParameters *own = ownImplementation<GenerateParameters>(m_parameters.get())) {
        if (const Bstr *stored = own->valueOf(kTarget))
            target = trimBlanks(stored->view());
    } else {
        if (HRESULT hr = m_parameters->get_item(Bstr(kTarget), value.put()); FAILED(hr))
            return hr;
        target = trimBlanks(value.view());
    }
    if (target.empty())
        return S_OK;
    m_parametersElement = u"<parameters>";
    std::size_t from = 0;
    while (true) {
        // Each pass takes the piece up to the next comma, and the last one takes the rest. Pieces
        // are neither trimmed nor skipped: "a,,b" yields three parameters, the middle one empty.
        const std::size_t comma = target.find(u',', from);
        m_parametersElement += u"<parameter>";
        m_parametersElement +=
            target.substr(from, comma == std::u16string_view::npos ? comma : comma - from);
        m_parametersElement += u"</parameter>";
        if (comma == std::u16string_view::npos)
            break;
        from = comma + 1;
    }
    m_parametersElement += u"</parameters>";
    m_targetAttribute = u"target=\"";
    m_targetAttribute += target;
    m_targetAttribute += u"\"";
    return S_OK;
}

HRESULT MOPGenerateHint::replaceMovieTarget(BSTR expression, BSTR *lpResult) {
    // The two passes use different buffers because the output must not overlap the input. Without
    // a target both texts are empty, so the placeholders simply vanish.
    replaceAllInto(m_spare, textOf(expression), u"target=\"#Target\"", m_targetAttribute);
    replaceAllInto(m_text, m_spare, u"<parameters>#Target</parameters>", m_parametersElement);
    return readText(m_text, lpResult);
}

HRESULT MOPGenerateHint::replaceGeneric(BSTR expression, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (m_emptyParametersDue) // no names: nothing to replace
        return readText(textOf(expression), lpResult);
    if (!m_parameters)
        return readText(u"", lpResult);
    if (const GenerateParameters *own = ownImplementation<GenerateParameters>(m_parameters.get()))
        return replaceGenericOwn(*own, textOf(expression), lpResult);
    LONG keyCount = 0;
    if (HRESULT hr = m_parameters->get_keyCount(&keyCount); FAILED(hr))
        return hr;
    std::u16string text(textOf(expression));
    // Names are applied in the order added, each to the result of the one before. With A = "$[B]"
    // added before B = "1", "$[A]" ends as "1"; with B added first it ends as "$[B]".
    for (LONG i = 0; i < keyCount; ++i) {
        Bstr name;
        Bstr value;
        HRESULT hr = m_parameters->getKeyItem(i, name.put());
        if (SUCCEEDED(hr))
            hr = m_parameters->get_item(name, value.put());
        if (FAILED(hr))
            return hr;
        text = replaceAll(text, u"$[" + name.str() + u"]", value.view());
    }
    return readText(text, lpResult);
}

HRESULT MOPGenerateHint::replaceGenericOwn(const GenerateParameters &own,
                                           std::u16string_view expression, BSTR *lpResult) {
    m_text.assign(expression);
    for (const Bstr &name : own.keys()) {
        // The lookup uses the folded name, but the pattern keeps the spelling given to add, and
        // replaceAllInto compares exact letters.
        const Bstr *value = own.valueOf(foldKey(name.view()));
        m_pattern.assign(u"$[");
        m_pattern.append(name.view());
        m_pattern.push_back(u']');
        replaceAllInto(m_spare, m_text, m_pattern, value ? value->view() : std::u16string_view());
        // Swapping makes the new text the input of the next pass and keeps both buffers' capacity
        // without copying.
        std::swap(m_text, m_spare);
    }
    return readText(m_text, lpResult);
}

const DispatchTable &MOPGenerateHint::dispatchTable() {
    using I = _MOPGenerateHint;
    // The getter and the putter share id 1 because they are two sides of one property.
    static const DispatchTable table{
        disp::call(u"parameters", 1, disp::Get, &I::get_parameters),
        disp::put(u"parameters", 1, &I::putref_parameters),
        disp::call(u"replaceMovieTarget", 2, disp::Method, &I::replaceMovieTarget),
        disp::call(u"replaceGeneric", 3, disp::Method, &I::replaceGeneric),
        disp::command(u"updateParameterString", 4, &I::updateParameterString),
    };
    return table;
}

// ---- StreamRefCounter ----------------------------------------------------------------------

HRESULT StreamRefCounter::inclement(LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    // Checked before the increment, since signed overflow is undefined; at the limit the count and
    // *lpResult stay untouched.
    if (m_count == std::numeric_limits<LONG>::max())
        return fail(u"カウンタがオーバーフローしました。", u"kivMIDIParser.StreamRefCounter",
                    _StreamRefCounter::iid, DISP_E_OVERFLOW);
    *lpResult = ++m_count;
    return S_OK;
}

HRESULT StreamRefCounter::declement(LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    // The count stops at zero: a further call succeeds and reports 0 again.
    if (m_count > 0)
        --m_count;
    *lpResult = m_count;
    return S_OK;
}

HRESULT StreamRefCounter::resetCount(LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    m_count = 0;
    *lpResult = 0;
    return S_OK;
}

const DispatchTable &StreamRefCounter::dispatchTable() {
    using I = _StreamRefCounter;
    static const DispatchTable table{
        disp::call(u"count", 1, disp::Get, &I::get_count),
        disp::call(u"inclement", 2, disp::Method, &I::inclement),
        disp::call(u"declement", 3, disp::Method, &I::declement),
        disp::call(u"resetCount", 4, disp::Method, &I::resetCount),
    };
    return table;
}

// ---- MOPSignalGate -------------------------------------------------------------------------

HRESULT MOPSignalGate::getLinkCounter(BSTR strLinkName, _StreamRefCounter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // operator[] adds the entry on first request, so names that fold alike share one counter and
    // its count.
    ComPtr<StreamRefCounter> &counter = m_linkCounters[foldKey(textOf(strLinkName))];
    if (!counter && !(counter = makeCom<StreamRefCounter>()))
        return E_OUTOFMEMORY;
    return readObject(counter, lpResult);
}

HRESULT MOPSignalGate::resetSignal(VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    // Counters are zeroed in place, not replaced, so holders of a counter see the reset too.
    // resetCount rejects a null pointer, hence the unused result.
    LONG ignored;
    for (auto &[handle, counter] : m_signalCounters)
        counter->resetCount(&ignored);
    for (auto &[name, counter] : m_linkCounters)
        counter->resetCount(&ignored);
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

HRESULT MOPSignalGate::getSignalCounterHandle(BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (m_nextHandle == std::numeric_limits<LONG>::max())
        return fail(u"シグナルハンドルを発行できません。", u"kivMIDIParser.MOPSignalGate",
                    _MOPSignalGate::iid, DISP_E_OVERFLOW);
    std::u16string handle = u"SCH:";
    // Handles run "SCH:1", "SCH:2" and so on. The number is used up even if making the counter
    // then fails, so no handle is issued twice.
    for (char c : std::to_string(m_nextHandle++))
        handle.push_back(char16_t(c));
    auto counter = makeCom<StreamRefCounter>();
    if (!counter)
        return E_OUTOFMEMORY;
    m_signalCounters[foldKey(handle)] = std::move(counter);
    return readText(handle, lpResult);
}

HRESULT MOPSignalGate::getSignalCounter(BSTR strHandle, _StreamRefCounter **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // Uses find, so asking for an unknown handle adds no entry, unlike getLinkCounter. The answer
    // is then S_OK with a null counter, and callers must test the pointer as well as the result.
    auto it = m_signalCounters.find(foldKey(textOf(strHandle)));
    return it == m_signalCounters.end() ? S_OK : readObject(it->second, lpResult);
}

const DispatchTable &MOPSignalGate::dispatchTable() {
    using I = _MOPSignalGate;
    static const DispatchTable table{
        disp::call(u"getLinkCounter", 1, disp::Method, &I::getLinkCounter),
        disp::call(u"resetSignal", 2, disp::Method, &I::resetSignal),
        disp::call(u"getSignalCounterHandle", 3, disp::Method, &I::getSignalCounterHandle),
        disp::call(u"getSignalCounter", 4, disp::Method, &I::getSignalCounter),
    };
    return table;
}

} // namespace kiv::midi
