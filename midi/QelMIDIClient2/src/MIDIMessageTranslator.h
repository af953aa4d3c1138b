// CMIDIMessageTranslator: one MIDI message into MOP fragments. The effector
// the message names is looked up in the loaded instrument, given the value,
// and its stream writes MOP text; a text equal to the last one of the same
// key is dropped, so a controller moving within one stream's range sends
// nothing new. What is left is split into the top-level commands of its MOP
// document, which are appended to the output queue.
#pragma once

#include "kivMIDIParser.h"
#include "midimonitor/MidiKeyDerivation.h"

#include "kivcom/com.h"

#include <string>
#include <unordered_map>
#include <vector>

class CMIDIMessageTranslator {
  public:
    // The instrument of the loaded project; null for none, when messages
    // produce nothing.
    void setInstrument(kiv::com::ComPtr<_MOPInstrument> instrument);
    _MOPInstrument *instrument() const { return m_instrument.get(); }

    // Appends the fragments of one message to `queue`. A failing library or
    // XML call throws kiv::com::ComError; the parameter selection a message
    // made stays.
    void translate(int status, int data1, int data2, std::string &queue);
    void resetParameterState() { m_keys.reset(); }
    const kiv::midi::MidiKeyDerivation &keys() const { return m_keys; }

  private:
    // The text one stream wrote and the top-level commands in it, in the
    // queue's encoding.
    struct SplitText {
        std::u16string text;
        std::string fragments;
    };
    // The texts a stream wrote last, newest first.
    struct StreamTexts {
        kiv::com::ComPtr<_MOPStream> stream; // keeps the key's address taken
        std::vector<SplitText> recent;
    };
    // How many texts of one stream keep their split: a stream writes one
    // text, or a few for the parameters its effectors give a template.
    static constexpr std::size_t kTextsPerStream = 4;

    // The stream's text for the effector at its new value; empty when the
    // effector has no stream there. `stream` is the stream that wrote it.
    kiv::com::Bstr generate(_MOPEffector *effector, int value,
                            kiv::com::ComPtr<_MOPStream> *stream);
    // Whether the text equals the one last sent for the key; otherwise the
    // memory keeps the new text.
    bool isRepeat(_NoteValues *memory, const kiv::com::Bstr &key, const kiv::com::Bstr &text);
    // The text's commands appended to the queue. Splitting a text means
    // parsing it, which costs far more than the rest of a translation, and
    // the split depends on the text alone: a text a stream wrote recently
    // is not parsed again.
    void appendFragments(_MOPStream *stream, const kiv::com::Bstr &text, std::string &queue);
    // The top-level commands of the MOP text, through the DOM.
    std::string splitFragments(BSTR text);
    // A new object of the class registered under `progId`. The class
    // factory is looked up once: each message makes a hint and a document,
    // and the registry need not be read for every one.
    template <class I>
    kiv::com::ComPtr<I> createObject(const char *progId, kiv::com::ComPtr<IClassFactory> &factory);

    kiv::com::ComPtr<_MOPInstrument> m_instrument;
    kiv::midi::MidiKeyDerivation m_keys;
    kiv::com::ComPtr<IClassFactory> m_hintFactory;
    kiv::com::ComPtr<IClassFactory> m_documentFactory;
    std::unordered_map<_MOPStream *, StreamTexts> m_splits;
};
