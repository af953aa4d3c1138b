/*
 * Produces command markup from named streams and holds the library that finds them. createStream
 * builds a stream from the texts of a definition record; getMOP then returns a fixed text, a
 * template filled in from the hint, or, for links and gates, a composition of other streams'
 * texts. Names are looked up while composing, so a linked stream may be added after the stream
 * that names it. Link slots and templates keep earlier results and check them before reuse, and a
 * list per thread stops links that loop.
 */
#include "Streams.h"

#include "Generation.h"
#include "NumberText.h"
#include "msxml/msxml.h"

#include <algorithm>

namespace kiv::midi {

namespace {

// The markup of the first child node of the root element of `text`; empty
// when the text does not parse or the root has no child.
HRESULT firstCommand(ComPtr<IXMLDOMDocument> *document, BSTR text, Bstr *command) {
    *command = Bstr();
    // Made for the first slot that has to be parsed and reused for the next ones; a composition
    // served wholly from kept commands makes none.
    if (!*document) {
        if (HRESULT hr = createDOMDocumentFromKeptFactory(document); FAILED(hr))
            return fail(u"XML ドキュメントを作成できません。", u"kivMIDIParser.StreamLink",
                        _StreamLink::iid, hr);
    }
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // Malformed text counts as no command rather than an error, so that link drops out and the
    // rest are still composed.
    if (FAILED((*document)->loadXML(text, &loaded)) || loaded != VARIANT_TRUE)
        return S_OK;
    ComPtr<IXMLDOMElement> root;
    if (FAILED((*document)->get_documentElement(root.put())) || !root)
        return S_OK;
    ComPtr<IXMLDOMNode> first;
    if (FAILED(root->get_firstChild(first.put())) || !first)
        return S_OK;
    return first->get_xml(command->put());
}

// The link and gate streams composing on this thread, innermost last: a
// stream met again links back to itself, which would never end, and a chain
// of links deeper than any project needs would run out of stack.
thread_local std::vector<const void *> composing;
constexpr std::size_t kMaxLinkDepth = 256;

// Keeps a stream on the thread's list for as long as the guard lives. The whole list is searched,
// so A to B to A is caught at the second A, while two links to one stream are fine because the
// first use is popped before the second. A refused guard pushed nothing and must pop nothing, or
// it would remove an outer stream's entry.
class ComposeGuard {
  public:
    explicit ComposeGuard(const void *stream) {
        m_looped = std::find(composing.begin(), composing.end(), stream) != composing.end();
        m_tooDeep = composing.size() >= kMaxLinkDepth;
        if (entered())
            composing.push_back(stream);
    }
    ~ComposeGuard() {
        if (entered())
            composing.pop_back();
    }
    bool entered() const { return !m_looped && !m_tooDeep; }
    bool looped() const { return m_looped; }

  private:
    bool m_looped;
    bool m_tooDeep;
};

} // namespace

// ---- LibraryRef, MOPLibrary ----------------------------------------------------------------

_MOPLibrary *LibraryRef::get() const {
    return m_owned ? m_owned.get() : own();
}

// Both fields are cleared first, so at most one is set afterwards and get can fall through from
// m_owned to the anchor.
void LibraryRef::set(_MOPLibrary *library) {
    m_owned = nullptr;
    m_anchor = nullptr;
    if (!library)
        return;
    ComPtr<ILibraryAnchor> anchored;
    if (SUCCEEDED(library->QueryInterface(ILibraryAnchor::iid, anchored.putVoid())) && anchored)
        m_anchor = anchored->anchor();
    else
        m_owned = library;
}

MOPLibrary::MOPLibrary() : m_anchor(std::make_shared<LibraryAnchor>()) {
    auto map = makeCom<MOPStreamMap>();
    // A bare pointer that m_streamMap keeps alive, so the two must change together, as in
    // putref_streamMap.
    m_ownMap = map.get();
    m_streamMap = map;
    m_anchor->library = this;
}

MOPLibrary::~MOPLibrary() {
    // Links may outlive the library and still share the anchor; without this their own() would
    // return a dangling pointer.
    m_anchor->library = nullptr;
}

HRESULT MOPLibrary::getStream(BSTR strKey, _MOPStream **lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    if (!m_streamMap)
        return S_OK;
    BSTR key = strKey;
    return m_streamMap->get_item(&key, lpResult);
}

HRESULT MOPLibrary::putref_streamMap(_MOPStreamMap *newVal) {
    m_streamMap = newVal;
    m_ownMap = ownImplementation<MOPStreamMap>(newVal);
    return S_OK;
}

std::uint64_t MOPLibrary::mapStamp() const {
    return m_ownMap ? m_ownMap->stamp() : 0;
}

HRESULT MOPLibrary::streamNamed(BSTR name, const std::u16string &folded,
                                ComPtr<_MOPStream> *stream) {
    if (!m_ownMap)
        return getStream(name, stream->put());
    *stream = m_ownMap->findFolded(folded);
    return S_OK;
}

HRESULT MOPLibrary::get_streamMap(_MOPStreamMap **pVal) {
    return readObject(m_streamMap, pVal);
}

const DispatchTable &MOPLibrary::dispatchTable() {
    using I = _MOPLibrary;
    static const DispatchTable table{
        disp::call(u"getStream", 1, disp::Method, &I::getStream),
        disp::put(u"streamMap", 2, &I::putref_streamMap),
        disp::call(u"streamMap", 2, disp::Get, &I::get_streamMap),
    };
    return table;
}

// ---- the members every stream answers -------------------------------------------------------

namespace {

// _MOPStream's members in the tables of the stream kinds, beside their own.
constexpr DISPID kGetMOP = 101;
constexpr DISPID kGetEntryName = 102;
constexpr DISPID kGetRange = 103;

} // namespace

// The entry name doubles as the end of a range: "63" gives 63, "C4" gives 0. Overflow gets an
// error text with the class and interface of the stream asked; other results of rangeEnd, such as
// E_POINTER, pass through unchanged.
HRESULT NamedStream::rangeOut(LONG *lpResult, const char16_t *className, REFIID iid) const {
    HRESULT hr = rangeEnd(m_entryName.view(), lpResult);
    if (hr == DISP_E_OVERFLOW)
        return fail(u"ストリーム \"" + m_entryName.str() + u"\" の範囲が 32 ビットを超えています。",
                    className, iid, hr);
    return hr;
}

HRESULT MOPStream::getMOP(_MOPGenerateHint *, BSTR *lpResult) {
    return readText(u"", lpResult);
}

HRESULT MOPStream::getEntryName(BSTR *lpResult) {
    return readText(u"", lpResult);
}

HRESULT MOPStream::getRange(LONG *lpResult) {
    return readValue(LONG(0), lpResult);
}

// Ids 101 to 103 recur in the tables of the other kinds, whose own members are numbered from 1, so
// getMOP has one id whatever the stream.
const DispatchTable &MOPStream::dispatchTable() {
    using I = _MOPStream;
    static const DispatchTable table{
        disp::call(u"getMOP", kGetMOP, disp::Method, &I::getMOP),
        disp::call(u"getEntryName", kGetEntryName, disp::Method, &I::getEntryName),
        disp::call(u"getRange", kGetRange, disp::Method, &I::getRange),
    };
    return table;
}

// ---- StreamDirect, StreamTemplate ------------------------------------------------------------

HRESULT StreamDirect::getMOP(_MOPGenerateHint *, BSTR *lpResult) {
    return readText(m_value, lpResult);
}

HRESULT StreamDirect::getRange(LONG *lpResult) {
    return rangeOut(lpResult, u"kivMIDIParser.StreamDirect", _StreamDirect::iid);
}

const DispatchTable &StreamDirect::dispatchTable() {
    using I = _StreamDirect;
    using S = _MOPStream;
    static const DispatchTable table{
        disp::put(u"entryName", 1, disp::PutValue, &I::put_entryName),
        disp::call(u"entryName", 1, disp::Get, &I::get_entryName),
        disp::put(u"MOPValue", 2, disp::PutValue, &I::put_MOPValue),
        disp::call(u"MOPValue", 2, disp::Get, &I::get_MOPValue),
        disp::call(u"getMOP", kGetMOP, disp::Method, &S::getMOP),
        disp::call(u"getEntryName", kGetEntryName, disp::Method, &S::getEntryName),
        disp::call(u"getRange", kGetRange, disp::Method, &S::getRange),
    };
    return table;
}

HRESULT StreamTemplate::getMOP(_MOPGenerateHint *hint, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // Any other mode writes empty text, decided before the hint is looked at, so it needs none.
    if (m_mode != stmTargetOnly && m_mode != stmGeneric)
        return readText(u"", lpResult);
    if (!hint)
        return fail(u"生成ヒントがありません。", u"kivMIDIParser.StreamTemplate",
                    _StreamTemplate::iid, E_POINTER);
    const MOPGenerateHint *own = ownImplementation<MOPGenerateHint>(hint);
    if (own && writesLastText(*own))
        return readText(m_last.text, lpResult);
    HRESULT hr = m_mode == stmTargetOnly ? hint->replaceMovieTarget(m_value, lpResult)
                                         : hint->replaceGeneric(m_value, lpResult);
    if (SUCCEEDED(hr) && own)
        keepLastText(*own, *lpResult);
    return hr;
}

bool StreamTemplate::writesLastText(const MOPGenerateHint &hint) const {
    if (!m_last.valid || m_last.mode != m_mode)
        return false;
    if (m_mode == stmTargetOnly)
        return sameText(m_last.targetAttribute, hint.targetAttribute()) &&
               sameText(m_last.parametersElement, hint.parametersElement());
    const auto *parameters = ownImplementation<GenerateParameters>(hint.parameters());
    // Compared by address and key count, not by content. m_last.parameters holds a reference, so
    // the address cannot pass to a new object meanwhile, and a name added since shows as, say, 4
    // keys against 3.
    return parameters && m_last.parameters.get() == hint.parameters() &&
           m_last.keyCount == parameters->keys().size();
}

void StreamTemplate::keepLastText(const MOPGenerateHint &hint, BSTR text) {
    // valid stays false until every field is written, so the early return below leaves nothing to
    // reuse and the next getMOP fills the template in again.
    m_last.valid = false;
    m_last.parameters = nullptr;
    if (m_mode == stmTargetOnly) {
        m_last.targetAttribute.assign(hint.targetAttribute());
        m_last.parametersElement.assign(hint.parametersElement());
    } else {
        // Other parameters may change behind the template's back.
        const auto *parameters = ownImplementation<GenerateParameters>(hint.parameters());
        if (!parameters || hint.emptyParametersDue())
            return;
        m_last.parameters = hint.parameters();
        m_last.keyCount = parameters->keys().size();
    }
    m_last.mode = m_mode;
    m_last.text.assign(textOf(text));
    m_last.valid = true;
}

HRESULT StreamTemplate::getRange(LONG *lpResult) {
    return rangeOut(lpResult, u"kivMIDIParser.StreamTemplate", _StreamTemplate::iid);
}

const DispatchTable &StreamTemplate::dispatchTable() {
    using I = _StreamTemplate;
    using S = _MOPStream;
    static const DispatchTable table{
        disp::put(u"templateMode", 1, disp::PutValue, &I::put_templateMode),
        disp::call(u"templateMode", 1, disp::Get, &I::get_templateMode),
        disp::put(u"entryName", 2, disp::PutValue, &I::put_entryName),
        disp::call(u"entryName", 2, disp::Get, &I::get_entryName),
        disp::put(u"MOPValue", 3, disp::PutValue, &I::put_MOPValue),
        disp::call(u"MOPValue", 3, disp::Get, &I::get_MOPValue),
        disp::call(u"getMOP", kGetMOP, disp::Method, &S::getMOP),
        disp::call(u"getEntryName", kGetEntryName, disp::Method, &S::getEntryName),
        disp::call(u"getRange", kGetRange, disp::Method, &S::getRange),
    };
    return table;
}

// ---- links and gates ---------------------------------------------------------------------------

HRESULT LinkedStream::addName(BSTR name, VARIANT_BOOL *lpResult) {
    if (!lpResult)
        return E_POINTER;
    // Duplicates are not filtered: a name added twice gets two slots and is composed twice.
    LinkSlot slot;
    slot.name = Bstr::copyOf(name);
    slot.folded = foldKey(textOf(name));
    m_links.push_back(std::move(slot));
    *lpResult = VARIANT_FALSE;
    return S_OK;
}

HRESULT LinkedStream::nameAt(LONG index, BSTR *lpResult) const {
    if (index < 0 || std::size_t(index) >= m_links.size())
        return readText(u"", lpResult);
    return readText(m_links[std::size_t(index)].name, lpResult);
}

HRESULT LinkedStream::nameCount(LONG *lpResult) const {
    return readValue(LONG(m_links.size()), lpResult);
}

HRESULT LinkedStream::libraryOut(_MOPLibrary **pVal) const {
    return readObject(ComPtr<_MOPLibrary>(m_library.get()), pVal);
}

HRESULT LinkedStream::linkedStream(_MOPLibrary *library, LinkSlot &slot,
                                   ComPtr<_MOPStream> *stream) const {
    if (MOPLibrary *own = m_library.own())
        return own->streamNamed(slot.name, slot.folded, stream);
    return library->getStream(slot.name, stream->put());
}

// The kept counter serves as long as the same gate is passed in; the slot holds a reference to
// that gate, so its address stays its own. A null answer is not kept, so the gate is asked again
// next time.
HRESULT LinkedStream::linkCounter(LinkSlot &slot, _MOPSignalGate *gate,
                                  ComPtr<_StreamRefCounter> *counter) {
    if (slot.counter && slot.counterGate.get() == gate) {
        *counter = slot.counter;
        return S_OK;
    }
    if (HRESULT hr = gate->getLinkCounter(slot.name, counter->put()); FAILED(hr))
        return hr;
    const bool keep = *counter && ownImplementation<MOPSignalGate>(gate);
    slot.counterGate = keep ? gate : nullptr;
    slot.counter = keep ? *counter : nullptr;
    return S_OK;
}

// Takes the slots in order: a gate checks the counter, then the stream is found, its text read and
// the first command in it appended under one mop root. If one link's text holds command A and the
// next holds B and C, the result holds A and B. A failing counter, lookup or linked stream ends
// the composition, while a missing stream or a text without a command only drops its link.
HRESULT LinkedStream::compose(const void *self, _MOPGenerateHint *hint, _MOPSignalGate *gate,
                              bool isGate, const char16_t *className, REFIID iid, BSTR *lpResult) {
    if (!lpResult)
        return E_POINTER;
    *lpResult = nullptr;
    // m_library may not own the library, so this reference keeps it alive while the linked streams
    // run.
    ComPtr<_MOPLibrary> library(m_library.get());
    // The text is empty here, unlike the empty mop element written when every link drops out.
    if (!library || (isGate && !gate))
        return readText(u"", lpResult);
    // Must come before the single-link path, which recurses too. It also keeps this object from
    // being entered again on the thread, which would overwrite m_text and the slots in the middle
    // of the loop.
    ComposeGuard guard(self);
    if (guard.looped())
        return fail(u"ストリーム \"" + m_entryName.str() + u"\" のリンクが自分自身に戻っています。",
                    className, iid);
    if (!guard.entered())
        return fail(u"ストリーム \"" + m_entryName.str() + u"\" のリンクが深すぎます。", className,
                    iid);

    // A lone link hands on the linked text whole, with all its commands; the loop below would cut
    // it down to the first. A gate cannot take this path, as its one name may be shut by its
    // counter.
    if (!isGate && m_links.size() == 1) {
        ComPtr<_MOPStream> linked;
        if (HRESULT hr = linkedStream(library.get(), m_links[0], &linked); FAILED(hr))
            return hr;
        return linked ? linked->getMOP(hint, lpResult) : readText(u"", lpResult);
    }

    m_text.assign(u"<mop>");
    bool appended = false;
    ComPtr<IXMLDOMDocument> document;
    for (LinkSlot &slot : m_links) {
        // Without a counter, count stays 0 and the link is written; any other count leaves it out
        // before its stream is looked up.
        if (isGate) {
            ComPtr<_StreamRefCounter> counter;
            LONG count = 0;
            HRESULT hr = linkCounter(slot, gate, &counter);
            if (SUCCEEDED(hr) && counter)
                hr = counter->get_count(&count);
            if (FAILED(hr))
                return hr;
            if (count != 0)
                continue;
        }
        // While the map shows the stamp it still holds the stream found.
        const MOPLibrary *own = m_library.own();
        const std::uint64_t stamp = own ? own->mapStamp() : 0;
        ComPtr<_MOPStream> linked;
        // 0 means nothing may be kept, and it is also the foundStamp of a new slot; without the
        // first test such a slot would match and its null stream would pass for the answer.
        if (stamp != 0 && stamp == slot.foundStamp) {
            linked = slot.found;
        } else {
            if (HRESULT hr = linkedStream(library.get(), slot, &linked); FAILED(hr))
                return hr;
            // Bare pointers, since owning ones would close a circle from library to map to stream
            // and back. They may be read only after the stamp has matched. A null result is kept
            // as well, so a missing name is not searched for again until the stamp changes.
            slot.found = stamp ? linked.get() : nullptr;
            slot.foundDirect = stamp ? ownImplementation<StreamDirect>(linked.get()) : nullptr;
            slot.foundStamp = stamp;
        }
        if (!linked)
            continue;
        Bstr mop;
        std::u16string_view text;
        // A direct stream ignores the hint, so its text can be read in place instead of through
        // getMOP. The view points into the stream held by linked or into mop, and both last to the
        // end of this pass.
        if (slot.foundDirect) {
            text = slot.foundDirect->text();
        } else {
            if (HRESULT hr = linked->getMOP(hint, mop.put()); FAILED(hr))
                return hr;
            text = mop.view();
        }
        // The first command depends on the text alone.
        if (!slot.parsed || !sameText(slot.text, text)) {
            Bstr command;
            HRESULT hr = slot.foundDirect ? firstCommand(&document, Bstr(text), &command)
                                          : firstCommand(&document, mop, &command);
            if (FAILED(hr))
                return hr;
            // Text and command are replaced together and only after success; on a failure the slot
            // keeps the earlier pair, which still matches.
            slot.text.assign(text);
            slot.command.assign(command.view());
            slot.parsed = true;
        }
        if (!slot.command.empty()) {
            m_text += slot.command;
            appended = true;
        }
    }
    if (!appended)
        return readText(u"<mop/>", lpResult);
    m_text += u"</mop>";
    return readText(m_text, lpResult);
}

HRESULT StreamLink::getMOP(_MOPGenerateHint *hint, BSTR *lpResult) {
    return compose(this, hint, nullptr, false, u"kivMIDIParser.StreamLink", _StreamLink::iid,
                   lpResult);
}

HRESULT StreamLink::getRange(LONG *lpResult) {
    return rangeOut(lpResult, u"kivMIDIParser.StreamLink", _StreamLink::iid);
}

const DispatchTable &StreamLink::dispatchTable() {
    using I = _StreamLink;
    using S = _MOPStream;
    static const DispatchTable table{
        disp::call(u"addLinkName", 1, disp::Method, &I::addLinkName),
        disp::call(u"getLinkName", 2, disp::Method, &I::getLinkName),
        disp::call(u"getLinkNameCount", 3, disp::Method, &I::getLinkNameCount),
        disp::put(u"library", 4, &I::putref_library),
        disp::call(u"library", 4, disp::Get, &I::get_library),
        disp::put(u"entryName", 5, disp::PutValue, &I::put_entryName),
        disp::call(u"entryName", 5, disp::Get, &I::get_entryName),
        disp::call(u"getMOP", kGetMOP, disp::Method, &S::getMOP),
        disp::call(u"getEntryName", kGetEntryName, disp::Method, &S::getEntryName),
        disp::call(u"getRange", kGetRange, disp::Method, &S::getRange),
    };
    return table;
}

HRESULT StreamGate::getMOP(_MOPGenerateHint *hint, BSTR *lpResult) {
    return compose(this, hint, m_signalGate.get(), true, u"kivMIDIParser.StreamGate",
                   _StreamGate::iid, lpResult);
}

// Steps the counters of the gate passed in, through the same slots that compose uses. A counter
// raised from 0 to 1 makes compose leave the name out; raised twice, it must be lowered twice
// before the name is written again. Names without a counter are passed over.
HRESULT StreamGate::stepLinkCounters(_MOPSignalGate *gate, bool raise) {
    for (LinkSlot &slot : m_links) {
        ComPtr<_StreamRefCounter> counter;
        LONG ignored = 0;
        HRESULT hr = linkCounter(slot, gate, &counter);
        if (SUCCEEDED(hr) && counter)
            hr = raise ? counter->inclement(&ignored) : counter->declement(&ignored);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT StreamGate::getRange(LONG *lpResult) {
    return rangeOut(lpResult, u"kivMIDIParser.StreamGate", _StreamGate::iid);
}

const DispatchTable &StreamGate::dispatchTable() {
    using I = _StreamGate;
    using S = _MOPStream;
    static const DispatchTable table{
        disp::put(u"signalGate", 1, &I::putref_signalGate),
        disp::call(u"signalGate", 1, disp::Get, &I::get_signalGate),
        disp::call(u"addLinkName", 2, disp::Method, &I::addLinkName),
        disp::call(u"getLinkName", 3, disp::Method, &I::getLinkName),
        disp::call(u"getLinkNameCount", 4, disp::Method, &I::getLinkNameCount),
        disp::put(u"library", 5, &I::putref_library),
        disp::call(u"library", 5, disp::Get, &I::get_library),
        disp::put(u"entryName", 6, disp::PutValue, &I::put_entryName),
        disp::call(u"entryName", 6, disp::Get, &I::get_entryName),
        disp::call(u"getMOP", kGetMOP, disp::Method, &S::getMOP),
        disp::call(u"getEntryName", kGetEntryName, disp::Method, &S::getEntryName),
        disp::call(u"getRange", kGetRange, disp::Method, &S::getRange),
    };
    return table;
}

// ---- StreamTerminate ---------------------------------------------------------------------------

HRESULT StreamTerminate::getMOP(_MOPGenerateHint *, BSTR *lpResult) {
    return readText(u"", lpResult);
}

HRESULT StreamTerminate::getRange(LONG *lpResult) {
    return rangeOut(lpResult, u"kivMIDIParser.StreamTerminate", _MOPStream::iid);
}

const DispatchTable &StreamTerminate::dispatchTable() {
    // The entries name members of _MOPStream, the one stream interface this class has, so the
    // virtual calls still land in its own getEntryName and getRange.
    return MOPStream::dispatchTable();
}

// ---- the stream factory ------------------------------------------------------------------------

namespace {

// Makes a StreamLink or StreamGate and splits linkText into its names: "a,,b" adds "a", "" and
// "b". Not to be confused with LinkedStream::linkedStream, which looks a stream up.
template <class T>
HRESULT linkedStream(_MOPLibrary *library, BSTR entryName, BSTR linkText, ComPtr<T> *made) {
    *made = makeCom<T>();
    if (!*made)
        return E_OUTOFMEMORY;
    (*made)->put_entryName(entryName);
    (*made)->putref_library(library);
    // Every piece between commas is a name, untrimmed, empty ones too.
    std::u16string_view links = textOf(linkText);
    // An empty text means no names; the loop below would add one empty name for it.
    if (links.empty())
        return S_OK;
    VARIANT_BOOL ignored;
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = links.find(u',', from);
        // For "ab,c" the first pass takes 2 characters from 0; the second starts at 3, finds no
        // comma and lets npos take the rest. After a trailing comma, from equals the length, which
        // substr accepts and answers with an empty view.
        Bstr name(links.substr(from, comma == std::u16string_view::npos ? comma : comma - from));
        (*made)->addLinkName(name, &ignored);
        if (comma == std::u16string_view::npos)
            return S_OK;
        from = comma + 1;
    }
}

} // namespace

// Direct streams and templates read mopText, links and gates linkText, and the terminating kind
// just the name. The result stays null on failure and also, with S_OK, for an unknown kind, so
// callers must test the pointer too.
HRESULT createStream(_MOPLibrary *library, _MOPSignalGate *signalGate, BSTR entryName, LONG kind,
                     BSTR mopText, BSTR linkText, ComPtr<_MOPStream> *result) {
    *result = nullptr;
    switch (kind) {
    case skDirect: {
        auto stream = makeCom<StreamDirect>();
        if (!stream)
            return E_OUTOFMEMORY;
        stream->put_entryName(entryName);
        stream->put_MOPValue(mopText);
        *result = stream.as<_MOPStream>();
        return S_OK;
    }
    case skReplaceable:
    case skTemplate: {
        auto stream = makeCom<StreamTemplate>();
        if (!stream)
            return E_OUTOFMEMORY;
        stream->put_entryName(entryName);
        stream->put_MOPValue(mopText);
        // Both kinds share one class and differ only in this mode, which picks the replacement
        // getMOP asks of the hint.
        stream->put_templateMode(kind == skReplaceable ? stmTargetOnly : stmGeneric);
        *result = stream.as<_MOPStream>();
        return S_OK;
    }
    case skLink: {
        ComPtr<StreamLink> stream;
        if (HRESULT hr = linkedStream(library, entryName, linkText, &stream); FAILED(hr))
            return hr;
        *result = stream.as<_MOPStream>();
        return S_OK;
    }
    case skGate: {
        ComPtr<StreamGate> stream;
        if (HRESULT hr = linkedStream(library, entryName, linkText, &stream); FAILED(hr))
            return hr;
        // Held by an owning reference, unlike a library of this module. With a null gate the
        // stream writes empty text.
        stream->putref_signalGate(signalGate);
        *result = stream.as<_MOPStream>();
        return S_OK;
    }
    case skTerminate: {
        auto stream = makeCom<StreamTerminate>(Bstr::copyOf(entryName));
        if (!stream)
            return E_OUTOFMEMORY;
        *result = stream.as<_MOPStream>();
        return S_OK;
    }
    default:
        return S_OK;
    }
}

} // namespace kiv::midi
