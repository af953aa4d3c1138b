#include "MIDIMessageTranslator.h"

#include "kivtext/text.h"
#include "msxml/msxml.h"

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;
using kiv::midi::EffectorKind;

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

void CMIDIMessageTranslator::setInstrument(ComPtr<_MOPInstrument> instrument) {
    m_instrument = std::move(instrument);
}

void CMIDIMessageTranslator::translate(int status, int data1, int data2, std::string &queue) {
    const kiv::midi::EffectorKey key = m_keys.derive(status, data1, data2);
    if (key.kind == EffectorKind::None || !m_instrument)
        return;
    std::string text;
    if (key.kind == EffectorKind::PitchBend) {
        ComPtr<_MOPEffector> effector;
        check(m_instrument->get_pitchbend(effector.put()));
        if (!effector)
            return;
        text = generate(effector.get(), key.value);
        if (text.empty())
            return;
        Bstr last;
        check(m_instrument->get_pitchbendMOP(last.put()));
        if (last.utf8() == text)
            text = "<mop/>";
        else
            check(m_instrument->put_pitchbendMOP(Bstr::fromUtf8(text)));
    } else {
        const bool note = key.kind == EffectorKind::Note;
        ComPtr<_MOPEffectorMap> map;
        check(note ? m_instrument->get_note(map.put()) : m_instrument->get_control(map.put()));
        if (!map)
            return;
        ComPtr<_MOPEffector> effector;
        check(map->get_item(Bstr::fromUtf8(key.entryName), effector.put()));
        if (!effector)
            return;
        text = generate(effector.get(), key.value);
        if (text.empty())
            return;
        ComPtr<_NoteValues> memory;
        check(note ? m_instrument->get_noteMOP(memory.put())
                   : m_instrument->get_controlMOP(memory.put()));
        if (memory)
            text = filterRepeat(memory.get(), key.entryName, std::move(text));
    }
    appendFragments(text, queue);
}

std::string CMIDIMessageTranslator::generate(_MOPEffector *effector, int value) {
    check(effector->put_Value(LONG(value)));
    ComPtr<_MOPStream> stream;
    check(effector->getMOPStream(stream.put()));
    if (!stream)
        return {};
    const ComPtr<_MOPGenerateHint> hint =
        createObject<_MOPGenerateHint>(kivMIDIParser::ProgIdMOPGenerateHint, m_hintFactory);
    ComPtr<_GenerateParameters> parameters;
    check(effector->get_parameters(parameters.put()));
    check(hint->putref_parameters(parameters.get()));
    Bstr text;
    check(stream->getMOP(hint.get(), text.put()));
    return text.utf8();
}

std::string CMIDIMessageTranslator::filterRepeat(_NoteValues *memory, const std::string &key,
                                                 std::string text) {
    const Bstr keyText = Bstr::fromUtf8(key);
    Bstr last;
    check(memory->get_item(keyText, last.put()));
    if (last.utf8() == text)
        return "<mop/>";
    VARIANT_BOOL done = VARIANT_FALSE;
    check(memory->remove(keyText, &done));
    check(memory->add(Bstr::fromUtf8(text), keyText, &done));
    return text;
}

void CMIDIMessageTranslator::appendFragments(const std::string &text, std::string &queue) {
    if (text.empty())
        return;
    const ComPtr<IXMLDOMDocument> document =
        createObject<IXMLDOMDocument>(kDOMDocumentProgId, m_documentFactory);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(document->loadXML(Bstr::fromUtf8(text), &loaded));
    if (loaded != VARIANT_TRUE)
        return;
    ComPtr<IXMLDOMElement> root;
    check(document->get_documentElement(root.put()));
    if (!root)
        return;
    ComPtr<IXMLDOMNodeList> children;
    check(root->get_childNodes(children.put()));
    LONG count = 0;
    check(children->get_length(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IXMLDOMNode> child;
        check(children->get_item(i, child.put()));
        Bstr xml;
        if (child)
            check(child->get_xml(xml.put()));
        queue += xml.utf8();
    }
}
