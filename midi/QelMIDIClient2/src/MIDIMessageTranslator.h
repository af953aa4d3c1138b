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
    // The stream's text for the effector at its new value; empty when the
    // effector has no stream there.
    std::string generate(_MOPEffector *effector, int value);
    // The text, or "<mop/>" when it equals the one last sent for the key;
    // the memory keeps the new text.
    std::string filterRepeat(_NoteValues *memory, const std::string &key, std::string text);
    void appendFragments(const std::string &text, std::string &queue);
    // A new object of the class registered under `progId`. The class
    // factory is looked up once: each message makes a hint and a document,
    // and the registry need not be read for every one.
    template <class I>
    kiv::com::ComPtr<I> createObject(const char *progId, kiv::com::ComPtr<IClassFactory> &factory);

    kiv::com::ComPtr<_MOPInstrument> m_instrument;
    kiv::midi::MidiKeyDerivation m_keys;
    kiv::com::ComPtr<IClassFactory> m_hintFactory;
    kiv::com::ComPtr<IClassFactory> m_documentFactory;
};
