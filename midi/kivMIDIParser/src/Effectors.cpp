/*
 * Implements the effectors, which hold a current value and the list of streams that value selects,
 * and the functions that create and prepare them. A plain effector keeps its own state; a gate
 * effector forwards most calls to another effector and steps counters in a signal gate when its
 * value is set. createEffector builds a plain effector for a type. buildValueTable turns a list of
 * streams with ranges into a table with one entry per value, which getMOPStream and the gate's
 * put_Value can then index directly.
 */
#include "Effectors.h"

#include "Generation.h"
#include "NumberText.h"
#include "Streams.h"

namespace kiv::midi {

// ---- dispatch tables ----------------------------------------------------------------------

namespace {

// _MOPEffector's members; the classes add their own after them.
#define KIV_MOP_EFFECTOR_MEMBERS(I)                                                                \
    disp::put(u"aliases", 1, &I::putref_aliases),                                                  \
        disp::call(u"aliases", 1, disp::Get, &I::get_aliases),                                     \
        disp::put(u"Value", 2, disp::PutValue, &I::put_Value),                                     \
        disp::call(u"Value", 2, disp::Get, &I::get_Value),                                         \
        disp::call(u"MaxValue", 3, disp::Get, &I::get_MaxValue),                                   \
        disp::call(u"parameters", 4, disp::Get, &I::get_parameters),                               \
        disp::put(u"parameters", 4, &I::putref_parameters),                                        \
        disp::call(u"getMOPStream", 5, disp::Method, &I::getMOPStream),                            \
        disp::call(u"streams", 6, disp::Get, &I::get_streams),                                     \
        disp::put(u"streams", 6, &I::putref_streams),                                              \
        disp::put(u"entryName", 7, disp::PutValue, &I::put_entryName),                             \
        disp::call(u"entryName", 7, disp::Get, &I::get_entryName),                                 \
        disp::call(u"clone", 8, disp::Method, &I::clone, disp::Arguments::AllOptional),            \
        disp::call(u"effectorType", 9, disp::Get, &I::get_effectorType),                           \
        disp::put(u"effectorType", 9, disp::PutValue, &I::put_effectorType),                       \
        disp::call(u"nameSpace", 10, disp::Get, &I::get_nameSpace),                                \
        disp::put(u"nameSpace", 10, disp::PutValue, &I::put_nameSpace)

} // namespace

const DispatchTable &MOPEffector::dispatchTable() {
    // Ids 1 to 10 are common to the three tables. From 11 on an id depends on the class: 11 is
    // InitValue on a plain effector but signalGate on a gate.
    static const DispatchTable table{KIV_MOP_EFFECTOR_MEMBERS(_MOPEffector)};
    return table;
}

const DispatchTable &EffectorImpl::dispatchTable() {
    using I = _EffectorImpl;
    // The shared members only read MaxValue; its setter is added here under the same id 3.
    static const DispatchTable table{
        KIV_MOP_EFFECTOR_MEMBERS(_MOPEffector),
        disp::put(u"MaxValue", 3, disp::PutValue, &I::put_MaxValue),
        disp::put(u"InitValue", 11, disp::PutValue, &I::put_InitValue),
        disp::call(u"InitValue", 11, disp::Get, &I::get_InitValue),
        disp::put(u"MinValue", 12, disp::PutValue, &I::put_MinValue),
        disp::call(u"MinValue", 12, disp::Get, &I::get_MinValue),
    };
    return table;
}

const DispatchTable &EffectorImplGate::dispatchTable() {
    using I = _EffectorImplGate;
    static const DispatchTable table{
        KIV_MOP_EFFECTOR_MEMBERS(_MOPEffector),
        disp::put(u"signalGate", 11, &I::putref_signalGate),
        disp::call(u"signalGate", 11, disp::Get, &I::get_signalGate),
        disp::put(u"targetValue", 12, disp::PutValue, &I::put_targetValue),
        disp::call(u"targetValue", 12, disp::Get, &I::get_targetValue),
        disp::call(u"effector", 13, disp::Get, &I::get_effector),
        disp::put(u"effector", 13, &I::putref_effector),
    };
    return table;
}

#undef KIV_MOP_EFFECTOR_MEMBERS

// ---- EffectorImpl --------------------------------------------------------------------------

HRESULT EffectorImpl::putref_aliases(_MOPAliases *newVal) {
    m_aliases = newVal;
    return S_OK;
}

HRESULT EffectorImpl::putref_parameters(_GenerateParameters *newVal) {
    m_parameters = newVal;
    return S_OK;
}

HRESULT EffectorImpl::putref_streams(_MOPStreams *newVal) {
    m_streams = newVal;
    return S_OK;
}

HRESULT EffectorImpl::getMOPStream(_MOPStream **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // A missing list or a value outside it gives a null stream with S_OK. The count is compared
    // first because get_item may report such an index as an error, as MOPStreams does.
    if (!m_streams || m_value < 0)
        return S_OK;
    LONG count = 0;
    if (HRESULT hr = m_streams->get_count(&count); FAILED(hr))
        return hr;
    if (m_value >= count)
        return S_OK;
    LONG index = m_value;
    return m_streams->get_item(&index, lpResult);
}

// The flag is ignored: aliases are shared with the copy and parameters are cloned either way. The
// streams are not carried over; buildValueTable gives the copy a table of its own.
HRESULT EffectorImpl::clone(VARIANT_BOOL, _MOPEffector **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    auto copy = makeCom<EffectorImpl>();
    if (!copy)
        return E_OUTOFMEMORY;
    copy->m_entryName = m_entryName;
    copy->m_initValue = m_initValue;
    copy->m_maxValue = m_maxValue;
    copy->m_minValue = m_minValue;
    copy->m_value = m_value;
    copy->m_aliases = m_aliases;
    if (m_parameters) {
        if (HRESULT hr = m_parameters->clone(copy->m_parameters.put()); FAILED(hr))
            return hr;
    }
    return readObject(copy, lpResult);
}

// ---- EffectorImplGate ----------------------------------------------------------------------

HRESULT EffectorImplGate::putref_signalGate(_MOPSignalGate *newVal) {
    m_signalGate = newVal;
    // The old handle and counter belong to the previous gate, so they are dropped before the
    // method can return or fail.
    m_signalHandle = Bstr();
    m_signal = nullptr;
    if (!m_signalGate)
        return S_OK;
    // Each gate given gets a counter of its own, starting at 0.
    HRESULT hr = m_signalGate->getSignalCounterHandle(m_signalHandle.put());
    // The counter is kept only for a gate implemented in this module. For others m_signal stays
    // null and put_Value asks for the counter by its handle each time.
    if (SUCCEEDED(hr) && ownImplementation<MOPSignalGate>(m_signalGate.get()))
        hr = m_signalGate->getSignalCounter(m_signalHandle, m_signal.put());
    return hr;
}

HRESULT EffectorImplGate::put_targetValue(LONG newVal) {
    m_targetValue = newVal;
    return S_OK;
}

HRESULT EffectorImplGate::putref_effector(_MOPEffector *newVal) {
    m_effector = newVal;
    return S_OK;
}

// Works in a fixed order: first the signal counter, then the wrapped effector, then the link
// counters of the stream at targetValue. Without a signal gate it fails before the value reaches
// the effector.
HRESULT EffectorImplGate::put_Value(LONG newVal) {
    if (!m_signalGate)
        return fail(u"シグナルゲートが設定されていません。", u"kivMIDIParser.EffectorImplGate",
                    _EffectorImplGate::iid, E_POINTER);
    ComPtr<_StreamRefCounter> signal = m_signal;
    if (!signal) {
        if (HRESULT hr = m_signalGate->getSignalCounter(m_signalHandle, signal.put()); FAILED(hr))
            return hr;
    }
    if (!signal)
        return S_OK;
    LONG before = 0;
    LONG after = 0;
    HRESULT hr = signal->get_count(&before);
    // The target value resets the counter, any other value steps it. With targetValue 0, the
    // values 64, 90 and 0 cause two steps and one reset.
    if (SUCCEEDED(hr))
        hr = newVal == m_targetValue ? signal->resetCount(&after) : signal->inclement(&after);
    if (SUCCEEDED(hr))
        hr = target()->put_Value(newVal);
    if (SUCCEEDED(hr))
        hr = signal->get_count(&after);
    // An unchanged count leaves nothing to pass on to the links, such as a reset that finds the
    // counter already at 0.
    if (FAILED(hr) || after == before)
        return hr;

    ComPtr<_MOPStreams> table;
    if (FAILED(hr = target()->get_streams(table.put())))
        return hr;
    if (!table)
        return fail(u"値テーブルがありません。", u"kivMIDIParser.EffectorImplGate",
                    _EffectorImplGate::iid, E_POINTER);
    ComPtr<_MOPStream> stream;
    // The stream is taken at targetValue, whatever the new value is, so the table has to reach
    // that index. MOPStreams fails on one it lacks, and by then the counter and the effector's
    // value have already been set.
    LONG index = m_targetValue;
    if (FAILED(hr = table->get_item(&index, stream.put())))
        return hr;
    // A stream of this module steps its links itself; the loop below serves streams from elsewhere
    // through their interfaces.
    if (StreamGate *own = ownImplementation<StreamGate>(stream.get()))
        return own->stepLinkCounters(m_signalGate.get(), after != 0);
    ComPtr<_StreamGate> gate = stream.as<_StreamGate>();
    if (!gate)
        return S_OK;
    LONG names = 0;
    if (FAILED(hr = gate->getLinkNameCount(&names)))
        return hr;
    for (LONG i = 0; i < names; ++i) {
        Bstr name;
        ComPtr<_StreamRefCounter> link;
        LONG ignored = 0;
        hr = gate->getLinkName(i, name.put());
        if (SUCCEEDED(hr))
            hr = m_signalGate->getLinkCounter(name, link.put());
        // A name without a counter is skipped. A failure ends the loop, and the links before it
        // stay stepped.
        if (SUCCEEDED(hr) && link)
            hr = after != 0 ? link->inclement(&ignored) : link->declement(&ignored);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT EffectorImplGate::clone(VARIANT_BOOL bDeep, _MOPEffector **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    auto copy = makeCom<EffectorImplGate>();
    if (!copy)
        return E_OUTOFMEMORY;
    copy->m_targetValue = m_targetValue;
    if (m_effector) {
        if (HRESULT hr = m_effector->clone(bDeep, copy->m_effector.put()); FAILED(hr))
            return hr;
    }
    // Goes through the setter instead of copying the fields, so that the clone asks the gate for a
    // counter of its own. With a copied handle both effectors would step the same counter.
    if (HRESULT hr = copy->putref_signalGate(m_signalGate.get()); FAILED(hr))
        return hr;
    return readObject(copy, lpResult);
}

HRESULT EffectorImplGate::putref_aliases(_MOPAliases *newVal) {
    // This and the members below store nothing in the gate: they read and write the state of the
    // effector that target() returns.
    return target()->putref_aliases(newVal);
}
HRESULT EffectorImplGate::get_aliases(_MOPAliases **pVal) {
    return target()->get_aliases(pVal);
}
HRESULT EffectorImplGate::get_Value(LONG *pVal) {
    return target()->get_Value(pVal);
}
HRESULT EffectorImplGate::get_MaxValue(LONG *pVal) {
    return target()->get_MaxValue(pVal);
}
HRESULT EffectorImplGate::get_parameters(_GenerateParameters **pVal) {
    return target()->get_parameters(pVal);
}
HRESULT EffectorImplGate::putref_parameters(_GenerateParameters *newVal) {
    return target()->putref_parameters(newVal);
}
HRESULT EffectorImplGate::getMOPStream(_MOPStream **lpResult) {
    return target()->getMOPStream(lpResult);
}
HRESULT EffectorImplGate::get_streams(_MOPStreams **pVal) {
    return target()->get_streams(pVal);
}
HRESULT EffectorImplGate::putref_streams(_MOPStreams *newVal) {
    return target()->putref_streams(newVal);
}
HRESULT EffectorImplGate::put_entryName(BSTR newVal) {
    return target()->put_entryName(newVal);
}
HRESULT EffectorImplGate::get_entryName(BSTR *pVal) {
    return target()->get_entryName(pVal);
}
HRESULT EffectorImplGate::get_effectorType(effectorType *pVal) {
    return target()->get_effectorType(pVal);
}
HRESULT EffectorImplGate::put_effectorType(effectorType newVal) {
    return target()->put_effectorType(newVal);
}
HRESULT EffectorImplGate::get_nameSpace(BSTR *pVal) {
    return target()->get_nameSpace(pVal);
}
HRESULT EffectorImplGate::put_nameSpace(BSTR newVal) {
    return target()->put_nameSpace(newVal);
}

// ---- the effector factory ----------------------------------------------------------------------

std::u16string normalizeEntryName(effectorType type, std::u16string_view name) {
    // etNone keeps the name as given. Types without a case here, such as etLink and etPitchBend,
    // drop it, so createEffector gives them an empty entry name.
    switch (type) {
    case etNone:
        return std::u16string(name);
    case etNote:
        return canonicalNumberText(name);
    case etControl:
        // The prefix is kept and only the number after it is normalized. The match is
        // case-sensitive, and the order of the two does not matter, since "NRPN:" does not begin
        // with "RPN:".
        for (std::u16string_view prefix :
             {std::u16string_view(u"NRPN:"), std::u16string_view(u"RPN:")})
            if (name.starts_with(prefix))
                return std::u16string(prefix) + canonicalNumberText(name.substr(prefix.size()));
        return canonicalNumberText(name);
    default:
        return {};
    }
}

HRESULT createEffector(effectorType type, BSTR entryName, ComPtr<_MOPEffector> *result) {
    *result = nullptr;
    auto effector = makeCom<EffectorImpl>();
    if (!effector)
        return E_OUTOFMEMORY;
    effector->put_effectorType(type);
    effector->put_entryName(Bstr(normalizeEntryName(type, textOf(entryName))));
    switch (type) {
    case etNote:
    case etControl:
    case etLink:
        effector->put_MaxValue(127);
        break;
    case etPitchBend:
        effector->put_MaxValue(127);
        // A MIDI pitch bend rests in the middle of its range, which is 64 for values of 0 to 127.
        effector->put_InitValue(64);
        break;
    default:
        break;
    }
    *result = effector.as<_MOPEffector>();
    return S_OK;
}

// Leaves the finished table on a clone. The ends of the streams, in list order, cut the values
// into runs. With ends 63 and 100 and MaxValue 127, the first stream fills entries 0 to 63, the
// second 64 to 100, and the terminate repeats the second in 101 to 127, 128 entries in all. A null
// effector gives a null result with S_OK.
HRESULT buildValueTable(_MOPEffector *effector, _MOPLibrary *library, _MOPSignalGate *signalGate,
                        ComPtr<_MOPEffector> *result) {
    *result = nullptr;
    if (!effector)
        return S_OK;
    const char16_t *source = u"kivMIDIParser.MOPInstrumentFactory";
    const IID &iid = _MOPInstrumentFactory::iid;
    ComPtr<_MOPEffector> copy;
    ComPtr<_MOPStreams> list;
    LONG maxValue = 0;
    Bstr entryName;
    HRESULT hr = effector->clone(VARIANT_FALSE, copy.put());
    // A clone that reports success without an object becomes an error here, before copy is used.
    if (SUCCEEDED(hr) && !copy)
        hr = E_POINTER;
    // Read from the source, because a cloned plain effector has no streams.
    if (SUCCEEDED(hr))
        hr = effector->get_streams(list.put());
    if (SUCCEEDED(hr))
        hr = copy->get_MaxValue(&maxValue);
    if (SUCCEEDED(hr))
        hr = effector->get_entryName(entryName.put());
    if (FAILED(hr))
        return hr;
    if (!list)
        return fail(u"エフェクタ \"" + entryName.str() + u"\" にストリームの一覧がありません。",
                    source, iid, E_POINTER);

    // The canonical number text of a whole number is its decimal digits.
    Bstr terminateName = Bstr::fromUtf8(std::to_string(maxValue));
    ComPtr<_MOPStream> terminate;
    ComPtr<_MOPStream> added;
    if (FAILED(hr = createStream(library, signalGate, terminateName, skTerminate, nullptr, nullptr,
                                 &terminate)))
        return hr;
    // Appends to the effector's own list, not to a copy, so the terminate is still in it after the
    // call.
    if (FAILED(hr = list->add(terminate.get(), added.put())))
        return hr;

    LONG count = 0;
    if (FAILED(hr = list->get_count(&count)))
        return hr;
    // The terminate counts as one, so fewer than 2 means that the list had no stream of its own.
    if (count < 2)
        return fail(u"エフェクタ \"" + entryName.str() + u"\" にストリームがありません。", source,
                    iid, E_INVALIDARG);
    auto table = makeCom<MOPStreams>();
    if (!table)
        return E_OUTOFMEMORY;
    // The first value not yet covered. It is wider than LONG so that end + 1 cannot overflow.
    long long start = 0;
    ComPtr<_MOPStream> previous;
    for (LONG k = 0; k < count; ++k) {
        ComPtr<_MOPStream> stream;
        LONG index = k;
        LONG end = 0;
        if (FAILED(hr = list->get_item(&index, stream.put())))
            return hr;
        if (stream && FAILED(hr = stream->getRange(&end)))
            return hr;
        // The terminate repeats the last real stream up to MaxValue.
        _MOPStream *placed = k == count - 1 ? previous.get() : stream.get();
        // Both ends belong to the run, hence the + 1: 64 to 100 is 37 entries. When the last real
        // stream already ends at 127, start is 128 and the terminate adds nothing.
        if (end >= start) {
            const unsigned long long times = (unsigned long long)(end - start) + 1;
            // Checked before the entries are appended, so a huge range is refused without
            // allocating memory for it.
            if (table->size() + times > kMaxValueTableEntries)
                return fail(u"エフェクタ \"" + entryName.str() +
                                u"\" の値テーブルが大きすぎます (ストリームの範囲が広すぎます)。",
                            source, iid, E_INVALIDARG);
            table->append(placed, std::size_t(times));
        }
        start = (long long)end + 1;
        previous = stream;
    }
    // Until this succeeds the result stays null; a failure drops the clone and the table.
    if (FAILED(hr = copy->putref_streams(table.get())))
        return hr;
    *result = std::move(copy);
    return S_OK;
}

} // namespace kiv::midi
