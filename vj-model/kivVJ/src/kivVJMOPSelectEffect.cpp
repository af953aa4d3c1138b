/*
 * Turns select-effect methods into selectEffect elements and remembers the number last given to
 * each registered name. A name has to be registered through addEffectName before a number sticks
 * to it. analyzedMOPMethod and analyzeState both run analyze, so the remembered numbers change in
 * the same way whether or not text is wanted, and getMOMLString later writes them out again. The
 * second class is independent of this: a fixed table of ten keyed texts whose values can be
 * exchanged in pairs.
 */
#include "kivVJMOPSelectEffect.h"

#include "Dispatch.h"
#include "TranslatorLists.h"
#include "kivMOP.h"
#include "kivVJModule.h"
#include "kivtext/values.h"

namespace kiv::vj {

namespace {

constexpr const char16_t *Source = u"kivVJ.kivVJMOPSelectEffect";

// Leading and trailing blanks removed, as the keys of parameters are read.
std::u16string_view trimmed(std::u16string_view text) {
    // Only the plain blank is stripped, so tabs and full-width spaces stay part of the name. The
    // result points into the caller's text and must not outlive it.
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

// Digits and a sign are ASCII: widened as they are.
std::u16string decimal(LONG n) {
    const std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
}

// The target comes from a method's key and may hold quotes or ampersands, hence the escaping; the
// number is only digits and a sign and needs none.
void appendElement(std::u16string &out, std::u16string_view target, LONG number) {
    out += u"<selectEffect target=\"";
    kiv::text::appendEscapedXml(out, target, kiv::text::XmlPlace::Attribute);
    out += u"\" >";
    out += decimal(number);
    out += u"</selectEffect>";
}

} // namespace

// ---- kivVJMOPSelectEffect ------------------------------------------------------------

const DispatchTable &kivVJMOPSelectEffect::dispatchTable() {
    using C = kivVJMOPSelectEffect::DefaultInterface;
    static const DispatchTable table{
        member(u"addEffectName", 1, kMethod, &C::addEffectName),
        member(u"isEffectName", 2, kMethod, &C::isEffectName),
        member(u"getEffectNumber", 3, kMethod, &C::getEffectNumber),
        member(u"setEffectNumber", 4, kMethod, &C::setEffectNumber),
        analyzedMOPMethodMember(),
        getMOMLStringMember(),
    };
    return table;
}

// The index holds positions in m_names, so entries there may be appended but not removed or
// reordered. A name stored with the number -1 reads the same as an absent one.
LONG kivVJMOPSelectEffect::numberOf(std::u16string_view name) const {
    auto it = m_index.find(foldKey(name));
    return it == m_index.end() ? -1 : m_names[it->second].second;
}

HRESULT kivVJMOPSelectEffect::addEffectName(BSTR strName, LONG nNumber, LONG *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = 0;
    const std::u16string name = textOf(strName);
    // The size before the append is the position the new entry will get, so the append has to
    // follow directly. Names that differ only in what foldKey evens out count as duplicates, and a
    // refused name changes neither container.
    if (!m_index.emplace(foldKey(name), m_names.size()).second)
        return failure(E_INVALIDARG, u"効果名 \"" + name + u"\" はすでに登録されています。", Source,
                       errorInfoIid);
    m_names.emplace_back(name, nNumber);
    return S_OK;
}

HRESULT kivVJMOPSelectEffect::isEffectName(BSTR strName, VARIANT, VARIANT_BOOL *lpResult) {
    return readValue(
        kiv::com::toVariantBool(m_index.count(foldKey(kiv::com::bstrView(strName))) != 0),
        lpResult);
}

HRESULT kivVJMOPSelectEffect::getEffectNumber(BSTR strName, LONG *lpResult) {
    return readValue(numberOf(kiv::com::bstrView(strName)), lpResult);
}

HRESULT kivVJMOPSelectEffect::setEffectNumber(BSTR strName, LONG nNumber) {
    setNumber(kiv::com::bstrView(strName), nNumber);
    return S_OK;
}

void kivVJMOPSelectEffect::setNumber(std::u16string_view name, LONG number) {
    auto it = m_index.find(foldKey(name));
    if (it != m_index.end())
        m_names[it->second].second = number;
}

HRESULT kivVJMOPSelectEffect::analyzedMOPMethod(IDispatch *varMethod, IPlayListLibrary *,
                                                BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    std::u16string text;
    HRESULT hr = analyze(varMethod, &text);
    return FAILED(hr) ? hr : readText(text, lpResult);
}

HRESULT kivVJMOPSelectEffect::analyzeState(IDispatch *varMethod, IPlayListLibrary *) {
    return analyze(varMethod, nullptr);
}

HRESULT kivVJMOPSelectEffect::analyze(IDispatch *varMethod, std::u16string *out) {
    ComPtr<_MOPSelectEffectMethod> method;
    ComPtr<_MOPListParameters> parameters;
    LONG count = 0;
    HRESULT hr = S_OK;
    // A null method or one of another kind is no error: it succeeds, adds no text and changes no
    // number.
    if (!varMethod ||
        FAILED(varMethod->QueryInterface(_MOPSelectEffectMethod::iid, method.putVoid())))
        return S_OK;
    if (FAILED(hr = method->get_parameters(parameters.put())))
        return hr;
    if (!parameters || FAILED(hr = parameters->get_Count(&count)) || count == 0)
        return hr;
    Bstr effectNumber;
    LONG number = 0;
    // The number is read once, ahead of the loop, so a text that cannot be converted fails before
    // any name has changed.
    if (FAILED(hr = method->get_effectNumber(effectNumber.put())) ||
        FAILED(hr = kivVJModule::numberOf(effectNumber.view(), &number, Source, errorInfoIid)))
        return hr;
    // Each parameter key names one target and all of them get the same number. If a later
    // parameter fails, the names already passed keep their new number, although analyzedMOPMethod
    // then returns no text.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<_MOPListParameter> parameter;
        Bstr key;
        if (FAILED(hr = parameters->get_Item(i, parameter.put())))
            return hr;
        if (parameter && FAILED(hr = parameter->get_Key(key.put())))
            return hr;
        const std::u16string_view name = trimmed(key.view());
        setNumber(name, number);
        // The element is written even for a name that is not registered, which setNumber passes
        // over silently.
        if (out)
            appendElement(*out, name, number);
    }
    return S_OK;
}

HRESULT kivVJMOPSelectEffect::getMOMLString(queryMOMLMethod method, BSTR *lpResult) {
    std::u16string text;
    // A startup query gives empty text. Otherwise the targets are the decimal texts of the
    // positions, each looked up as a name, so they come out in numeric order whatever the order of
    // registration.
    if (method != qmmStartup) {
        for (std::size_t i = 0; i < m_names.size(); ++i)
            appendElement(text, decimal(LONG(i)), numberOf(decimal(LONG(i))));
    }
    return readText(text, lpResult);
}

// ---- kivVJMOPSelectLink ------------------------------------------------------------------

const DispatchTable &kivVJMOPSelectLink::dispatchTable() {
    using C = kivVJMOPSelectLink::DefaultInterface;
    static const DispatchTable table{
        member(u"count", 1, kGet, &C::get_count),
        member(u"item", DISPID_VALUE, kGet, &C::get_item),
        member(u"getNamedItem", 2, kMethod, &C::getNamedItem),
        member(u"swapSelection", 3, kMethod, &C::swapSelection),
    };
    return table;
}

kivVJMOPSelectLink::kivVJMOPSelectLink() {
    // Each key starts out holding its own text, so key 3 gives 3 until a swap. The entries are not
    // added to or removed later, which keeps the pointers from entry() valid.
    for (LONG i = 0; i < 10; ++i)
        m_entries.emplace_back(decimal(i), decimal(i));
}

std::u16string *kivVJMOPSelectLink::entry(std::u16string_view key) {
    // Keys are compared exactly, without the folding used for effect names.
    for (auto &[k, value] : m_entries)
        if (k == key)
            return &value;
    return nullptr;
}

HRESULT kivVJMOPSelectLink::get_count(LONG *pVal) {
    return readValue(LONG(m_entries.size()), pVal);
}

HRESULT kivVJMOPSelectLink::get_item(LONG nIndex, BSTR *pVal) {
    // The index is looked up as key text, not as a vector position; a negative index or one above
    // 9 gives empty text instead of a failure.
    const std::u16string *value = entry(decimal(nIndex));
    return readText(value ? *value : std::u16string(), pVal);
}

HRESULT kivVJMOPSelectLink::getNamedItem(BSTR strKey, BSTR *lpResult) {
    const std::u16string *value = entry(kiv::com::bstrView(strKey));
    return readText(value ? *value : std::u16string(), lpResult);
}

HRESULT kivVJMOPSelectLink::swapSelection(BSTR strKey1, BSTR strKey2, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    const std::u16string key1 = textOf(strKey1);
    const std::u16string key2 = textOf(strKey2);
    std::u16string *first = entry(key1);
    std::u16string *second = entry(key2);
    // Equal or unknown keys leave the table alone; the caller learns this from the false result,
    // not from the return code.
    if (key1 == key2 || !first || !second)
        return S_OK;
    // Only the values move, the keys stay. Swapping 1 with 2 and then 2 with 3 leaves key 1
    // holding 2, key 2 holding 3 and key 3 holding 1.
    std::swap(*first, *second);
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

} // namespace kiv::vj
