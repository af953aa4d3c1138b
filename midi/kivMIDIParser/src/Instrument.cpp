/*
 * Builds instruments and fills them from effector definition files that are read as database
 * records. create() wires an instrument to the factory's library and signal gate and gives it new
 * maps; loadXML() then works in two phases. First loadEffectors() turns the file into a list,
 * opening the nested texts for parameters, streams and aliases as record sets of their own; then
 * each effector goes by its type to the note map, the control map, the pitch bend slot or the
 * library's stream map. The effector, stream and alias schemas have to be set before loading.
 * Errors travel as HRESULT, and the helpers for nested text also use a null result beside a
 * success code to say that nothing usable was there.
 */
#include "Instrument.h"

#include "Collections.h"
#include "Effectors.h"
#include "Generation.h"
#include "Streams.h"

namespace kiv::midi {

namespace {

// The source name given with the errors raised by takeAs() and failLoad().
constexpr const char16_t kFactory[] = u"kivMIDIParser.MOPInstrumentFactory";

// The text of field `index` of a record; "" when the record has no such field.
HRESULT fieldText(IKWBRecord *record, LONG index, Bstr *text) {
    *text = Bstr();
    ComPtr<IKWBFields> fields;
    HRESULT hr = record->get_fields(fields.put());
    // An error and a null collection leave through the same return. The first passes its code on,
    // the second passes a success code with the text still empty, so a caller sees a missing field
    // and an empty one alike.
    if (FAILED(hr) || !fields)
        return hr;
    ComPtr<IKWBField> field;
    if (FAILED(hr = fields->get_item(index, field.put())) || !field)
        return hr;
    return field->get_value(text->put());
}

// Cuts U+0020 at both ends; tabs and full-width spaces stay. A text of blanks alone becomes empty.
// The result is a view into the caller's buffer, which has to outlive it.
std::u16string_view trimBlanks(std::u16string_view text) {
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == u' ')
        text.remove_suffix(1);
    return text;
}

// Maps the type field of an effector record to the type that decides where loadXML() puts it. The
// match is exact, with no trimming or case folding, so "Note" gives etNone just as an unknown word
// does.
effectorType effectorTypeOf(std::u16string_view kind) {
    if (kind == u"note")
        return etNote;
    if (kind == u"pitchbend")
        return etPitchBend;
    if (kind == u"control")
        return etControl;
    if (kind == u"link")
        return etLink;
    if (kind == u"defaultParameter")
        return etDefaultParameter;
    return etNone;
}

// Maps the type field of a stream record to the kind passed to createStream(). Unknown or empty
// text gives 0, and createStream() is still called with it.
LONG streamKindOf(std::u16string_view kind) {
    if (kind == u"direct")
        return skDirect;
    // Matched with exactly this spelling; definition files that use it depend on it.
    if (kind == u"replaceble")
        return skReplaceable;
    if (kind == u"template")
        return skTemplate;
    if (kind == u"link")
        return skLink;
    if (kind == u"gate")
        return skGate;
    return 0;
}

// std::to_string yields just digits and a minus sign, all ASCII, so widening each char gives the
// right UTF-16 unit: -12 becomes the three units of "-12".
std::u16string decimal(long long value) {
    std::u16string text;
    for (char c : std::to_string(value))
        text.push_back(char16_t(c));
    return text;
}

// Takes an automation object as interface I; null stays null.
template <class I> HRESULT takeAs(IDispatch *object, ComPtr<I> *field, const char16_t *what) {
    // The query goes into a temporary, so an object of the wrong kind leaves the old value of the
    // field in place. Any failure of the query is reported as E_NOINTERFACE.
    ComPtr<I> typed;
    if (object && FAILED(object->QueryInterface(I::iid, typed.putVoid())))
        return fail(std::u16string(what) + u" に使えないオブジェクトです。", kFactory,
                    _MOPInstrumentFactory::iid, E_NOINTERFACE);
    *field = std::move(typed);
    return S_OK;
}

} // namespace

// ---- MOPInstrument ----------------------------------------------------------------------------

HRESULT MOPInstrument::put_modulationMOP(BSTR newVal) {
    // Without a control table the text is dropped and the call still succeeds; get_modulationMOP()
    // then answers with an empty text.
    if (!m_controlMOP)
        return S_OK;
    // MIDI controller 1 is the modulation wheel, so modulation is the entry "1" of the control
    // table. The old entry is removed before the new one is added under the same key, and a
    // failing remove leaves the new text out.
    Bstr key(u"1");
    VARIANT_BOOL done;
    HRESULT hr = m_controlMOP->remove(key, &done);
    return SUCCEEDED(hr) ? m_controlMOP->add(newVal, key, &done) : hr;
}

HRESULT MOPInstrument::get_modulationMOP(BSTR *pVal) {
    if (!m_controlMOP)
        return readText(u"", pVal);
    return m_controlMOP->get_item(Bstr(u"1"), pVal);
}

HRESULT MOPInstrument::putref_modulation(_MOPEffector *newVal) {
    if (!m_control)
        return S_OK;
    // The effector counterpart of put_modulationMOP(): the same key in the effector map, and the
    // same order of remove, then add.
    Bstr key(u"1");
    ComPtr<_MOPEffector> added;
    // add() takes the address of an interface pointer, hence the local copy of the argument.
    _MOPEffector *effector = newVal;
    HRESULT hr = m_control->remove(key);
    return SUCCEEDED(hr) ? m_control->add(&effector, key, added.put()) : hr;
}

HRESULT MOPInstrument::get_modulation(_MOPEffector **pVal) {
    if (!pVal)
        return E_POINTER;
    *pVal = nullptr;
    // With no control map the answer is a null effector and S_OK, so callers have to test the
    // pointer as well as the code.
    return m_control ? m_control->get_item(Bstr(u"1"), pVal) : S_OK;
}

// Reading and writing a property share one id, which is how IDispatch tells them apart by flag
// instead of by number. The two text properties pass PutValue, the object properties are entered
// without it. Callers may have bound to the ids, so existing numbers have to stay.
const DispatchTable &MOPInstrument::dispatchTable() {
    using I = _MOPInstrument;
    static const DispatchTable table{
        disp::put(u"signalGate", 1, &I::putref_signalGate),
        disp::call(u"signalGate", 1, disp::Get, &I::get_signalGate),
        disp::put(u"control", 2, &I::putref_control),
        disp::call(u"control", 2, disp::Get, &I::get_control),
        disp::put(u"controlMOP", 3, &I::putref_controlMOP),
        disp::call(u"controlMOP", 3, disp::Get, &I::get_controlMOP),
        disp::put(u"noteMOP", 4, &I::putref_noteMOP),
        disp::call(u"noteMOP", 4, disp::Get, &I::get_noteMOP),
        disp::put(u"pitchbendMOP", 5, disp::PutValue, &I::put_pitchbendMOP),
        disp::call(u"pitchbendMOP", 5, disp::Get, &I::get_pitchbendMOP),
        disp::put(u"modulationMOP", 6, disp::PutValue, &I::put_modulationMOP),
        disp::call(u"modulationMOP", 6, disp::Get, &I::get_modulationMOP),
        disp::put(u"modulation", 7, &I::putref_modulation),
        disp::call(u"modulation", 7, disp::Get, &I::get_modulation),
        disp::put(u"pitchbend", 8, &I::putref_pitchbend),
        disp::call(u"pitchbend", 8, disp::Get, &I::get_pitchbend),
        disp::put(u"note", 9, &I::putref_note),
        disp::call(u"note", 9, disp::Get, &I::get_note),
        disp::put(u"library", 10, &I::putref_library),
        disp::call(u"library", 10, disp::Get, &I::get_library),
    };
    return table;
}

// ---- MOPInstrumentFactory: properties -----------------------------------------------------------

MOPInstrumentFactory::MOPInstrumentFactory()
    : m_library(makeCom<MOPLibrary>().as<_MOPLibrary>()),
      m_signalGate(makeCom<MOPSignalGate>().as<_MOPSignalGate>()) {
    // Without the record database or the null logger the factory still
    // exists: loadXML then says what is missing, and nothing is logged.
    CoCreateInstance(CLSID_Trove, nullptr, CLSCTX_INPROC_SERVER, ITrove::iid, m_database.putVoid());
    CoCreateInstance(CLSID_KivLoggerNull, nullptr, CLSCTX_INPROC_SERVER, IKivLogger::iid,
                     m_logger.putVoid());
}

// Like the other IDispatch setters here, this asks the object for the interface it needs through
// takeAs(). Null turns logging off, because debug() returns at once without a logger.
HRESULT MOPInstrumentFactory::putref_logger(IDispatch *newVal) {
    return takeAs(newVal, &m_logger, u"logger");
}

// Loading works without this schema: openNested() then yields no records, and readParameters() is
// left with the target field of the record.
HRESULT MOPInstrumentFactory::putref_parameterSchema(IDispatch *newVal) {
    return takeAs(newVal, &m_parameterSchema, u"parameterSchema");
}

HRESULT MOPInstrumentFactory::putref_aliasSchema(IDispatch *newVal) {
    return takeAs(newVal, &m_aliasSchema, u"aliasSchema");
}

// Instruments made earlier keep the library they were given. With null, create() skips the stream
// map and hands out instruments without a library, and a link effector then makes loadXML() fail.
HRESULT MOPInstrumentFactory::putref_library(IDispatch *newVal) {
    return takeAs(newVal, &m_library, u"library");
}

// Describes the top level of a definition file; loadEffectors() opens the file's records with it.
HRESULT MOPInstrumentFactory::putref_effectorSchema(IDispatch *newVal) {
    return takeAs(newVal, &m_effectorSchema, u"effectorSchema");
}

HRESULT MOPInstrumentFactory::putref_streamSchema(IDispatch *newVal) {
    return takeAs(newVal, &m_streamSchema, u"streamSchema");
}

// Ids 1 to 7 are object properties with a shared id for get and put; 8 and 9 are the methods.
const DispatchTable &MOPInstrumentFactory::dispatchTable() {
    using I = _MOPInstrumentFactory;
    static const DispatchTable table{
        disp::put(u"logger", 1, &I::putref_logger),
        disp::call(u"logger", 1, disp::Get, &I::get_logger),
        disp::put(u"signalGate", 2, &I::putref_signalGate),
        disp::call(u"signalGate", 2, disp::Get, &I::get_signalGate),
        disp::put(u"parameterSchema", 3, &I::putref_parameterSchema),
        disp::call(u"parameterSchema", 3, disp::Get, &I::get_parameterSchema),
        disp::put(u"aliasSchema", 4, &I::putref_aliasSchema),
        disp::call(u"aliasSchema", 4, disp::Get, &I::get_aliasSchema),
        disp::put(u"library", 5, &I::putref_library),
        disp::call(u"library", 5, disp::Get, &I::get_library),
        disp::put(u"effectorSchema", 6, &I::putref_effectorSchema),
        disp::call(u"effectorSchema", 6, disp::Get, &I::get_effectorSchema),
        disp::put(u"streamSchema", 7, &I::putref_streamSchema),
        disp::call(u"streamSchema", 7, disp::Get, &I::get_streamSchema),
        disp::call(u"create", 8, disp::Method, &I::create),
        disp::call(u"loadXML", 9, disp::Method, &I::loadXML),
    };
    return table;
}

// ---- MOPInstrumentFactory: create -------------------------------------------------------------

HRESULT MOPInstrumentFactory::create(_MOPInstrument **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    auto instrument = makeCom<MOPInstrument>();
    auto streamMap = makeCom<MOPStreamMap>();
    auto note = makeCom<MOPEffectorMap>();
    auto pitchbend = makeCom<MOPEffector>();
    auto control = makeCom<MOPEffectorMap>();
    auto noteMOP = makeCom<NoteValues>();
    auto controlMOP = makeCom<NoteValues>();
    // All parts are made and checked before the shared library is touched, so running out of
    // memory leaves the library's present stream map where it is.
    if (!instrument || !streamMap || !note || !pitchbend || !control || !noteMOP || !controlMOP)
        return E_OUTOFMEMORY;
    // loadXML() builds value tables with the factory's library and gate but registers link streams
    // through the instrument's library. Passing the factory's own pair here makes both sides meet
    // in the same library.
    instrument->putref_library(m_library.get());
    instrument->putref_signalGate(m_signalGate.get());
    // Every instrument starts a new set of named streams in the shared library.
    if (m_library) {
        if (HRESULT hr = m_library->putref_streamMap(streamMap.get()); FAILED(hr))
            return hr;
    }
    instrument->putref_note(note.get());
    instrument->putref_pitchbend(pitchbend.get());
    instrument->putref_control(control.get());
    // An empty element as the starting text, so the property holds markup before a caller sets it.
    instrument->put_pitchbendMOP(Bstr(u"<mop/>"));
    instrument->putref_noteMOP(noteMOP.get());
    instrument->putref_controlMOP(controlMOP.get());
    return readObject(instrument, lpResult);
}

// ---- MOPInstrumentFactory: loading
// ---------------------------------------------------------------

void MOPInstrumentFactory::debug(std::u16string_view text) {
    // Callers need no test for a logger of their own. The logger's answer is ignored, so a message
    // that cannot be written does not stop a load.
    if (!m_logger)
        return;
    VARIANT_BOOL taken;
    m_logger->debug(Bstr(text), &taken);
}

HRESULT MOPInstrumentFactory::failLoad(std::u16string_view description, HRESULT hr) {
    return fail(description, kFactory, _MOPInstrumentFactory::iid, hr);
}

HRESULT MOPInstrumentFactory::loadXML(_MOPInstrument *varInstrument, BSTR strSource,
                                      VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = VARIANT_FALSE;
    // No effector reaches the instrument before the whole file has been read, so an error in a
    // late record attaches nothing. An error while attaching is different: effectors attached
    // before it stay, and *lpResult stays VARIANT_FALSE.
    debug(u"loadXML(): call");
    if (!varInstrument)
        return failLoad(u"読み込み先の楽器がありません。", E_POINTER);
    // Taken from the instrument, not from the factory, because the gate wrappers made in
    // loadEffectors() have to listen to the gate of the instrument they are loaded into.
    ComPtr<_MOPSignalGate> signalGate;
    if (HRESULT hr = varInstrument->get_signalGate(signalGate.put()); FAILED(hr))
        return hr;
    ComPtr<MOPEffectors> list;
    std::u16string why;
    if (HRESULT hr = loadEffectors(strSource, signalGate.get(), &list, &why); FAILED(hr))
        return hr;
    // Success without a list means a schema is not set or the file did not open; `why` then
    // becomes the description of the error raised here.
    if (!list)
        return failLoad(why);

    // The list keeps the order of the records, so with two pitch bend records the later one ends
    // up in the instrument.
    for (const ComPtr<_MOPEffector> &effector : list->items()) {
        // The entry may be a gate wrapper around the effector that was read, so the type is asked
        // of the object in the list.
        effectorType type = etNone;
        HRESULT hr = effector->get_effectorType(&type);
        if (FAILED(hr))
            return hr;
        ComPtr<_MOPEffector> built;
        switch (type) {
        case etNote:
        case etControl: {
            ComPtr<_MOPEffectorMap> map;
            // Notes and controls take the same path and differ just in the map that receives them.
            hr = type == etNote ? varInstrument->get_note(map.put())
                                : varInstrument->get_control(map.put());
            if (SUCCEEDED(hr) && !map)
                hr = failLoad(u"楽器にエフェクタの一覧がありません。", E_POINTER);
            if (SUCCEEDED(hr))
                hr = buildValueTable(effector.get(), m_library.get(), m_signalGate.get(), &built);
            // The keys are read from the built table, not from the effector it came from, so
            // buildValueTable() has to carry the entry name and the aliases over.
            if (SUCCEEDED(hr))
                hr = addUnderKeys(map.get(), built.get());
            break;
        }
        case etPitchBend:
            // Pitch bend has a single slot, so there is no key to add it under.
            hr = buildValueTable(effector.get(), m_library.get(), m_signalGate.get(), &built);
            if (SUCCEEDED(hr))
                hr = varInstrument->putref_pitchbend(built.get());
            break;
        // A link effector is not put into the instrument. It brings streams, which become
        // available by name in the library's stream map.
        case etLink: {
            ComPtr<_MOPLibrary> library;
            ComPtr<_MOPStreamMap> map;
            hr = varInstrument->get_library(library.put());
            if (SUCCEEDED(hr) && library)
                hr = library->get_streamMap(map.put());
            // A missing library and a library without a stream map both end here, since `map`
            // stays null in either case.
            if (SUCCEEDED(hr) && !map)
                hr = failLoad(u"楽器にストリームライブラリがありません。", E_POINTER);
            if (SUCCEEDED(hr))
                hr = registerLinkStreams(map.get(), effector.get());
            break;
        }
        // etNone and other types without a place are passed over without an error.
        // Default-parameter records do not get this far, because loadEffectors() keeps them out of
        // the list.
        default:
            break;
        }
        if (FAILED(hr))
            return hr;
    }
    debug(u"loadXML(): finish");
    *lpResult = VARIANT_TRUE;
    return S_OK;
}

// Enters one effector under its entry name and then under each alias that is not empty: with two
// such aliases the same object is added three times. The first failure ends the work, and keys
// added before it stay in the map.
HRESULT MOPInstrumentFactory::addUnderKeys(_MOPEffectorMap *map, _MOPEffector *effector) {
    Bstr name;
    ComPtr<_MOPEffector> added;
    _MOPEffector *member = effector;
    HRESULT hr = effector->get_entryName(name.put());
    if (SUCCEEDED(hr))
        hr = map->add(&member, name, added.put());
    ComPtr<_MOPAliases> aliases;
    if (SUCCEEDED(hr))
        hr = effector->get_aliases(aliases.put());
    LONG count = 0;
    if (SUCCEEDED(hr) && aliases)
        hr = aliases->get_count(&count);
    for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
        ComPtr<_MOPAlias> alias;
        Bstr aliasName;
        hr = aliases->get_item(i, alias.put());
        if (SUCCEEDED(hr) && alias)
            hr = alias->get_entryName(aliasName.put());
        if (SUCCEEDED(hr) && !aliasName.empty())
            hr = map->add(&member, aliasName, added.put());
    }
    return hr;
}

// Makes the streams of a link effector reachable by name. With streams "a" and "b" and the name
// space "drum", the keys are added in the order "a", "b", "drum.a", "drum.b"; without a name space
// just the first two.
HRESULT MOPInstrumentFactory::registerLinkStreams(_MOPStreamMap *map, _MOPEffector *effector) {
    if (!effector)
        return S_OK;
    ComPtr<_MOPStreams> streams;
    Bstr nameSpace;
    LONG count = 0;
    HRESULT hr = effector->get_streams(streams.put());
    if (SUCCEEDED(hr))
        hr = effector->get_nameSpace(nameSpace.put());
    if (SUCCEEDED(hr) && streams)
        hr = streams->get_count(&count);
    // First under their own names, then all again under the name space.
    for (int pass = 0; pass < (nameSpace.empty() ? 1 : 2); ++pass) {
        // If fetching the list failed, count is still 0 and hr holds the error, so both passes do
        // nothing and the error is returned.
        for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
            ComPtr<_MOPStream> stream;
            ComPtr<_MOPStream> added;
            Bstr name;
            LONG index = i;
            hr = streams->get_item(&index, stream.put());
            if (SUCCEEDED(hr) && stream)
                hr = stream->getEntryName(name.put());
            // A null stream is skipped. After an error the same continue leads to the loop
            // condition, which ends both passes.
            if (FAILED(hr) || !stream)
                continue;
            Bstr key = pass == 0 ? name : Bstr(nameSpace.str() + u"." + name.str());
            _MOPStream *member = stream.get();
            BSTR keyText = key;
            hr = map->add(&member, &keyText, added.put());
        }
    }
    return hr;
}

// Has three outcomes: an error code, S_OK with a set, or a success code with a null set when there
// is no schema or the text is refused. It uses m_database without a test, which holds because its
// callers run below loadEffectors(), after the check there.
HRESULT MOPInstrumentFactory::openNested(BSTR xml, IKWBSchema *schema, ComPtr<IKWBRecordSet> *set) {
    *set = nullptr;
    if (!schema)
        return S_OK;
    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = m_database->createConnection(connection.put());
    if (SUCCEEDED(hr) && connection)
        hr = connection->loadXml(xml, stXML, &ok);
    if (FAILED(hr) || ok != VARIANT_TRUE)
        return hr;
    ComPtr<IKWBRecordSet> opened;
    // Reset because it still holds VARIANT_TRUE from loadXml(); otherwise a set that opened
    // nothing and left the flag alone would pass as open.
    ok = VARIANT_FALSE;
    if (FAILED(hr = m_database->createRecordSet(opened.put())) || !opened)
        return hr;
    if (FAILED(hr = opened->openConnection(schema, connection.get(), &ok)) || ok != VARIANT_TRUE)
        return hr;
    *set = std::move(opened);
    return S_OK;
}

HRESULT MOPInstrumentFactory::loadEffectors(BSTR source, _MOPSignalGate *signalGate,
                                            ComPtr<MOPEffectors> *list, std::u16string *why) {
    *list = nullptr;
    debug(u"loadEffectors(): call");
    // Finds the first missing schema. The chain for `why` below has the same order, so the logged
    // message and the text for the caller speak of the same one.
    const char16_t *missing = !m_effectorSchema ? u"loadEffectors(): error1"
                              : !m_streamSchema ? u"loadEffectors(): error2"
                              : !m_aliasSchema  ? u"loadEffectors(): error3"
                                                : nullptr;
    if (missing) {
        *why = std::u16string(!m_effectorSchema ? u"effectorSchema"
                              : !m_streamSchema ? u"streamSchema"
                                                : u"aliasSchema") +
               u" が設定されていません。";
        debug(missing);
        debug(u"loadEffectors(): finish");
        return S_OK;
    }
    // Raised as an error at once, unlike the cases that fill `why` and return S_OK. From here on
    // the helpers may rely on the database.
    if (!m_database)
        return failLoad(u"レコードデータベース (Trove2) を作成できません。", REGDB_E_CLASSNOTREG);

    ComPtr<IKWBConnection> connection;
    VARIANT_BOOL ok = VARIANT_FALSE;
    HRESULT hr = m_database->createConnection(connection.put());
    if (SUCCEEDED(hr) && connection)
        hr = connection->loadFile(source, &ok);
    if (FAILED(hr))
        return hr;
    // A null connection also arrives here, because `ok` has then kept its starting value.
    if (ok != VARIANT_TRUE) {
        *why = u"エフェクタ定義ファイルを読み込めません: " + std::u16string(textOf(source));
        debug(u"loadEffectors(): error4");
        debug(u"loadEffectors(): finish");
        return S_OK;
    }
    ComPtr<IKWBRecordSet> records;
    // Cleared again, since loadFile() has left it at VARIANT_TRUE by now.
    ok = VARIANT_FALSE;
    hr = m_database->createRecordSet(records.put());
    if (SUCCEEDED(hr) && records)
        hr = records->openConnection(m_effectorSchema.get(), connection.get(), &ok);
    if (FAILED(hr))
        return hr;
    if (ok != VARIANT_TRUE) {
        *why = u"エフェクタ定義ファイルのレコードを開けません: " + std::u16string(textOf(source));
        debug(u"loadEffectors(): error5");
        debug(u"loadEffectors(): finish");
        return S_OK;
    }

    LONG count = 0;
    debug(u"loadEffectors(): step7");
    if (FAILED(hr = records->get_count(&count)))
        return hr;
    debug(u"loadEffectors(): varRecordSet.count= " + decimal(count));
    debug(u"loadEffectors(): step8");
    debug(u"loadEffectors(): step9");

    auto result = makeCom<MOPEffectors>();
    if (!result)
        return E_OUTOFMEMORY;
    ComPtr<_GenerateParameters> defaults;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecord> record;
        if (FAILED(hr = records->queryItem(i, nullptr, record.put())))
            return hr;
        debug(u"loadEffectors(): step1");
        // Runs for the first record, and again if a default-parameter record handed back null, so
        // readEffector() gets a set to fall back on. Records without parameters of their own are
        // all passed this same object.
        if (!defaults)
            defaults = makeCom<GenerateParameters>().as<_GenerateParameters>();
        ComPtr<_MOPEffector> effector;
        if (FAILED(hr = readEffector(record.get(), defaults.get(), &effector)))
            return hr;
        debug(u"loadEffectors(): step2");
        effectorType type = etNone;
        if (effector && FAILED(hr = effector->get_effectorType(&type)))
            return hr;
        // Takes effect for later records and replaces the earlier defaults without merging. For
        // the records note, defaultParameter, note, where neither note has parameters, the first
        // note gets the empty starting set and the second the set of the middle record.
        if (effector && type == etDefaultParameter) {
            // Parameters for the records after it that bring none of their own.
            ComPtr<_GenerateParameters> own;
            if (FAILED(hr = effector->get_parameters(own.put())))
                return hr;
            defaults = std::move(own);
            effector = nullptr;
        }
        debug(u"loadEffectors(): step3");
        ComPtr<_MOPStreams> streams;
        // Comes before the test for a dropped effector, so a stream error in a default-parameter
        // record also ends the load.
        if (FAILED(hr = readStreams(record.get(), &streams)))
            return hr;
        if (!effector)
            continue;
        ComPtr<_MOPAliases> aliases;
        if (FAILED(hr = readAliases(type, record.get(), &aliases)))
            return hr;
        debug(u"loadEffectors(): step4");
        if (FAILED(hr = effector->putref_streams(streams.get())) ||
            FAILED(hr = effector->putref_aliases(aliases.get())))
            return hr;
        // A record whose streams did not load has no list to look for a gate
        // in; nothing of the file is taken.
        if (!streams)
            return failLoad(u"エフェクタ定義 " + decimal(i + 1LL) +
                            u" 件目のストリームを読み込めません: " +
                            std::u16string(textOf(source)));
        ComPtr<_MOPStream> gateStream;
        LONG streamCount = 0;
        if (FAILED(hr = streams->get_count(&streamCount)))
            return hr;
        // The search stops at the first stream that answers to _StreamGate, so one effector is
        // wrapped at most once however many gate streams it has.
        for (LONG k = 0; k < streamCount && !gateStream; ++k) {
            ComPtr<_MOPStream> stream;
            // get_item() takes the index by address; the copy keeps the loop counter out of its
            // reach.
            LONG index = k;
            if (FAILED(hr = streams->get_item(&index, stream.put())))
                return hr;
            if (stream && stream.as<_StreamGate>())
                gateStream = stream;
        }
        debug(u"loadEffectors(): step5");
        // An effector with a gate stream is put inside a gate object, which takes its place in the
        // list. The range of that stream becomes the target value, so a range of 5 gives a target
        // value of 5.
        if (gateStream) {
            LONG targetValue = 0;
            auto gate = makeCom<EffectorImplGate>();
            if (!gate)
                return E_OUTOFMEMORY;
            if (FAILED(hr = gateStream->getRange(&targetValue)) ||
                FAILED(hr = gate->put_targetValue(targetValue)) ||
                FAILED(hr = gate->putref_signalGate(signalGate)) ||
                FAILED(hr = gate->putref_effector(effector.get())))
                return hr;
            effector = gate.as<_MOPEffector>();
        }
        ComPtr<_MOPEffector> added;
        if (FAILED(hr = result->add(effector.get(), added.put())))
            return hr;
    }
    // The list is handed over after the last record, so the caller gets a complete list or none.
    debug(u"loadEffectors(): step6");
    debug(u"loadEffectors(): finish");
    *list = std::move(result);
    return S_OK;
}

// Builds one effector from its record. Each step runs while hr is a success, and `effector` is
// filled at the end, so a failure hands back no half-built object. A null record gives null and
// S_OK, and loadEffectors() leaves it out.
HRESULT MOPInstrumentFactory::readEffector(IKWBRecord *record, _GenerateParameters *defaults,
                                           ComPtr<_MOPEffector> *effector) {
    *effector = nullptr;
    if (!record)
        return S_OK;
    Bstr kind;
    Bstr entryName;
    Bstr nameSpace;
    HRESULT hr = fieldText(record, efType, &kind);
    if (SUCCEEDED(hr))
        hr = fieldText(record, efEntryName, &entryName);
    ComPtr<_MOPEffector> made;
    if (SUCCEEDED(hr))
        hr = createEffector(effectorTypeOf(kind.view()), entryName, &made);
    ComPtr<_GenerateParameters> parameters;
    if (SUCCEEDED(hr))
        hr = readParameters(record, &parameters);
    // The fallback is all or nothing: a record with any parameters of its own gets none of the
    // defaults mixed in.
    if (SUCCEEDED(hr))
        hr = made->putref_parameters(parameters ? parameters.get() : defaults);
    if (SUCCEEDED(hr))
        hr = fieldText(record, efNameSpace, &nameSpace);
    // Blanks are cut so that they do not get into the "space.name" keys, and a name space of
    // blanks alone is passed on empty.
    if (SUCCEEDED(hr))
        hr = made->put_nameSpace(Bstr(trimBlanks(nameSpace.view())));
    if (SUCCEEDED(hr))
        *effector = std::move(made);
    return hr;
}

// Joins the nested parameter list with the target field. Null means the record has neither, and
// the caller then takes the defaults.
HRESULT MOPInstrumentFactory::readParameters(IKWBRecord *record,
                                             ComPtr<_GenerateParameters> *parameters) {
    *parameters = nullptr;
    if (!record)
        return S_OK;
    ComPtr<_GenerateParameters> result;
    bool hasTarget = false;
    Bstr xml;
    HRESULT hr = fieldText(record, efParameters, &xml);
    if (FAILED(hr))
        return hr;
    // The comparison is with this exact text. Other spellings of an empty list go through
    // openNested(), and a set that opens with no records gives an empty object instead of null,
    // which keeps the defaults out.
    if (xml.view() != u"<parameters/>") {
        ComPtr<IKWBRecordSet> set;
        if (FAILED(hr = openNested(xml, m_parameterSchema.get(), &set)))
            return hr;
        if (set) {
            result = makeCom<GenerateParameters>().as<_GenerateParameters>();
            LONG count = 0;
            if (FAILED(hr = set->get_count(&count)))
                return hr;
            for (LONG i = 0; i < count; ++i) {
                ComPtr<IKWBRecord> parameter;
                Bstr name;
                Bstr value;
                hr = set->queryItem(i, nullptr, parameter.put());
                if (SUCCEEDED(hr) && parameter)
                    hr = fieldText(parameter.get(), pfName, &name);
                if (SUCCEEDED(hr) && parameter)
                    hr = fieldText(parameter.get(), pfValue, &value);
                if (SUCCEEDED(hr) && parameter)
                    hr = result->add(name, value);
                if (FAILED(hr))
                    return hr;
                hasTarget = hasTarget || name.view() == u"target";
            }
        }
    }
    Bstr target;
    if (FAILED(hr = fieldText(record, efTarget, &target)))
        return hr;
    // A "target" in the nested list wins over the field. With the field "7" and a nested target
    // "3", just "3" is added; with no nested target, "7" is added under that name.
    if (!target.empty() && !hasTarget) {
        if (!result)
            result = makeCom<GenerateParameters>().as<_GenerateParameters>();
        if (FAILED(hr = result->add(Bstr(u"target"), target)))
            return hr;
    }
    *parameters = std::move(result);
    return S_OK;
}

// Reads the streams in record order, which decides the gate stream that loadEffectors() finds
// first.
HRESULT MOPInstrumentFactory::readStreams(IKWBRecord *record, ComPtr<_MOPStreams> *streams) {
    *streams = nullptr;
    if (!record || !m_streamSchema)
        return S_OK;
    Bstr xml;
    ComPtr<IKWBRecordSet> set;
    HRESULT hr = fieldText(record, efStreams, &xml);
    if (SUCCEEDED(hr))
        hr = openNested(xml, m_streamSchema.get(), &set);
    if (FAILED(hr) || !set)
        return hr;
    auto list = makeCom<MOPStreams>();
    LONG count = 0;
    if (FAILED(hr = set->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecord> item;
        Bstr kind, entryName, mop, link;
        hr = set->queryItem(i, nullptr, item.put());
        if (FAILED(hr))
            return hr;
        if (!item)
            continue;
        if (FAILED(hr = fieldText(item.get(), sfType, &kind)) ||
            FAILED(hr = fieldText(item.get(), sfEntryName, &entryName)) ||
            FAILED(hr = fieldText(item.get(), sfMop, &mop)) ||
            FAILED(hr = fieldText(item.get(), sfLink, &link)))
            return hr;
        ComPtr<_MOPStream> stream;
        // Uses the factory's library and gate, since no instrument is known at this level.
        if (FAILED(hr = createStream(m_library.get(), m_signalGate.get(), entryName,
                                     streamKindOf(kind.view()), mop, link, &stream)))
            return hr;
        // A record that yields no stream is left out without an error, so the list can be shorter
        // than the set.
        if (stream)
            list->append(stream.get());
    }
    *streams = list.as<_MOPStreams>();
    return S_OK;
}

// The type is needed because normalizeEntryName() takes it together with the name. A null list is
// no error: addUnderKeys() then uses the entry name alone.
HRESULT MOPInstrumentFactory::readAliases(effectorType type, IKWBRecord *record,
                                          ComPtr<_MOPAliases> *aliases) {
    *aliases = nullptr;
    if (!record || !m_aliasSchema)
        return S_OK;
    Bstr xml;
    ComPtr<IKWBRecordSet> set;
    HRESULT hr = fieldText(record, efAliases, &xml);
    if (SUCCEEDED(hr))
        hr = openNested(xml, m_aliasSchema.get(), &set);
    if (FAILED(hr) || !set)
        return hr;
    auto list = makeCom<MOPAliases>();
    LONG count = 0;
    if (FAILED(hr = set->get_count(&count)))
        return hr;
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecord> item;
        Bstr name;
        hr = set->queryItem(i, nullptr, item.put());
        if (SUCCEEDED(hr) && item)
            hr = fieldText(item.get(), afEntryName, &name);
        if (FAILED(hr))
            return hr;
        // For a null record the name is still empty here, and the test below skips it together
        // with names that normalize to nothing.
        const std::u16string normalized = normalizeEntryName(type, name.view());
        if (!item || normalized.empty())
            continue;
        auto alias = makeCom<MOPAlias>();
        ComPtr<_MOPAlias> added;
        alias->put_entryName(Bstr(normalized));
        if (FAILED(hr = list->add(alias.get(), added.put())))
            return hr;
    }
    *aliases = list.as<_MOPAliases>();
    return S_OK;
}

} // namespace kiv::midi
