/*
 * Turns a MIDI message into queue text through a chain of COM calls. translate() derives the key,
 * finds its effector, has generate() obtain the text, compares that with the last text remembered
 * in the instrument, and lets appendFragments() add the commands. A failed call leaves as an
 * exception from check(), and the queue is changed only in the last step. Between messages the
 * class keeps the key state, two class factories and a cache of split texts per stream.
 */
#include "MIDIMessageTranslator.h"

#include "kivtext/text.h"
#include "msxml/msxml.h"

#include <algorithm>
#include <cstring>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::midi::EffectorKind;

namespace {

// Equality by bytes: comparing char16_t strings goes character by character,
// and MOP texts run to hundreds of characters.
bool sameText(std::u16string_view a, std::u16string_view b) {
    // An empty view may hold a null pointer, which memcmp must not be given even for zero bytes.
    // The size is in bytes, so 300 units compare as 600.
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0);
}

// The BSTR of a key, which is ASCII ("60", "RPN:384").
Bstr keyBstr(std::string_view key) {
    // Without a source string the call only reserves the units and their terminator. The copy then
    // widens each char to one unit, so "60" becomes two; that works for ASCII alone.
    Bstr text = Bstr::adopt(SysAllocStringLen(nullptr, UINT(key.size())));
    if (text.isNull())
        check(E_OUTOFMEMORY);
    std::copy(key.begin(), key.end(), text.get());
    return text;
}

} // namespace

// progId is read only while `factory` is empty, so each class needs a factory member of its own.
// If a lookup throws, the member stays empty and the next call tries again.
template <class I>
ComPtr<I> CMIDIMessageTranslator::createObject(const char *progId, ComPtr<IClassFactory> &factory) {
    if (!factory) {
        CLSID clsid{};
        check(CLSIDFromProgID(kiv::text::utf8ToUtf16(progId).c_str(), &clsid));
        check(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IClassFactory::iid,
                               factory.putVoid()));
    }
    ComPtr<I> object;
    check(factory->CreateInstance(nullptr, I::iid, object.putVoid()));
    return object;
}

// The cached splits belong to streams of the old instrument, and clearing them releases those
// streams. The last texts are stored in the instrument itself, and m_keys is left alone until
// resetParameterState().
void CMIDIMessageTranslator::setInstrument(ComPtr<_MOPInstrument> instrument) {
    m_instrument = std::move(instrument);
    m_splits.clear();
}

void CMIDIMessageTranslator::translate(int status, int data1, int data2, std::string &queue) {
    // Derived before the instrument is checked, so parameter selections are followed even while no
    // project is loaded.
    const kiv::midi::EffectorKey key = m_keys.derive(status, data1, data2);
    if (key.kind == EffectorKind::None || !m_instrument)
        return;
    Bstr text;
    ComPtr<_MOPStream> stream;
    // Pitch bend has a single effector and a single remembered text per instrument, so it needs no
    // key lookup.
    if (key.kind == EffectorKind::PitchBend) {
        ComPtr<_MOPEffector> effector;
        check(m_instrument->get_pitchbend(effector.put()));
        if (!effector)
            return;
        // An empty text returns before the memory is touched: the next message is still compared
        // with the last text that was not empty.
        text = generate(effector.get(), key.value, &stream);
        if (text.empty())
            return;
        Bstr last;
        check(m_instrument->get_pitchbendMOP(last.put()));
        if (sameText(last.view(), text.view()))
            return;
        check(m_instrument->put_pitchbendMOP(text));
    } else {
        // Any remaining kind that is not a note is looked up among the controls. One key text
        // serves both the effector map and the memory.
        const bool note = key.kind == EffectorKind::Note;
        ComPtr<_MOPEffectorMap> map;
        check(note ? m_instrument->get_note(map.put()) : m_instrument->get_control(map.put()));
        if (!map)
            return;
        const Bstr keyText = keyBstr(key.entryName);
        ComPtr<_MOPEffector> effector;
        check(map->get_item(keyText, effector.put()));
        if (!effector)
            return;
        text = generate(effector.get(), key.value, &stream);
        if (text.empty())
            return;
        ComPtr<_NoteValues> memory;
        check(note ? m_instrument->get_noteMOP(memory.put())
                   : m_instrument->get_controlMOP(memory.put()));
        // Without a memory object nothing counts as a repeat, and the text goes out each time.
        if (memory && isRepeat(memory.get(), keyText, text))
            return;
    }
    appendFragments(stream.get(), text, queue);
}

Bstr CMIDIMessageTranslator::generate(_MOPEffector *effector, int value,
                                      ComPtr<_MOPStream> *stream) {
    // The value is set before the stream is asked for, since the stream depends on it. The stream
    // is passed back to the caller because the split cache is keyed by it.
    check(effector->put_Value(LONG(value)));
    check(effector->getMOPStream(stream->put()));
    if (!*stream)
        return {};
    const ComPtr<_MOPGenerateHint> hint =
        createObject<_MOPGenerateHint>(kivMIDIParser::ProgIdMOPGenerateHint, m_hintFactory);
    ComPtr<_GenerateParameters> parameters;
    check(effector->get_parameters(parameters.put()));
    check(hint->putref_parameters(parameters.get()));
    Bstr text;
    check((*stream)->getMOP(hint.get(), text.put()));
    return text;
}

// Only the latest text per key counts: for one key the texts A, A, B, A send A, B, A. An empty
// stored text cannot match, as translate() passes no empty ones.
bool CMIDIMessageTranslator::isRepeat(_NoteValues *memory, const Bstr &keyText, const Bstr &text) {
    Bstr last;
    check(memory->get_item(keyText, last.put()));
    if (sameText(last.view(), text.view()))
        return true;
    VARIANT_BOOL done = VARIANT_FALSE;
    // `done` is not examined, so a key with nothing to remove goes on to add() as long as the call
    // itself succeeds.
    check(memory->remove(keyText, &done));
    check(memory->add(text, keyText, &done));
    return false;
}

void CMIDIMessageTranslator::appendFragments(_MOPStream *stream, const Bstr &text,
                                             std::string &queue) {
    StreamTexts &texts = m_splits[stream];
    if (!texts.stream)
        texts.stream = stream;
    std::vector<SplitText> &recent = texts.recent;
    auto known = std::find_if(recent.begin(), recent.end(), [&](const SplitText &split) {
        return sameText(split.text, text.view());
    });
    if (known == recent.end()) {
        // Splitting comes before the eviction, so an exception from the parser leaves the list as
        // it was. With D C B A stored, a new E drops A and gives E D C B.
        SplitText split{std::u16string(text.view()), splitFragments(text)};
        if (recent.size() == kTextsPerStream)
            recent.pop_back();
        known = recent.insert(recent.begin(), std::move(split));
    } else if (known != recent.begin()) {
        // Moves the hit to the front and keeps the order of the others: B in D C B A gives B D C
        // A. The iterator then has to be set to the front again.
        std::rotate(recent.begin(), known, known + 1);
        known = recent.begin();
    }
    queue += known->fragments;
}

// A text that does not load or has no root gives an empty string. It is cached like any other
// result, so it is not parsed again while it stays among the recent ones.
std::string CMIDIMessageTranslator::splitFragments(BSTR text) {
    std::string fragments;
    const ComPtr<IXMLDOMDocument> document =
        createObject<IXMLDOMDocument>(kDOMDocumentProgId, m_documentFactory);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(document->loadXML(text, &loaded));
    if (loaded != VARIANT_TRUE)
        return fragments;
    ComPtr<IXMLDOMElement> root;
    check(document->get_documentElement(root.put()));
    if (!root)
        return fragments;
    ComPtr<IXMLDOMNodeList> children;
    check(root->get_childNodes(children.put()));
    LONG count = 0;
    check(children->get_length(&count));
    // The root's own tags are left out. Its child nodes of whatever type are joined in document
    // order as UTF-8.
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        check(children->get_item(i, child.put()));
        Bstr xml;
        if (child)
            check(child->get_xml(xml.put()));
        fragments += xml.utf8();
    }
    return fragments;
}
