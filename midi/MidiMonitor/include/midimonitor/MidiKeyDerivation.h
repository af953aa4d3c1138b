// How a MIDI short message names an effector: the kind of effector, the key
// it is found under and the value it takes. The MIDI client looks effectors
// up with it and the capture tool shows what it gives, so both always agree
// on a key.
//
// Controllers 98-101 select a registered (RPN) or non-registered (NRPN)
// parameter and data entry (controller 6) then drives "RPN:n" or "NRPN:n",
// n being the high part times 128 plus the low part. The selection lasts
// across messages and channels until reset (when an input opens) or the
// next selection; 101 = 127 with 100 = 127 is the null RPN, which selects
// nothing.
#pragma once

#include <string>

namespace kiv::midi {

enum class EffectorKind { None, Note, PitchBend, Control };

struct EffectorKey {
    EffectorKind kind = EffectorKind::None;
    // Decimal note or controller number, "RPN:n" or "NRPN:n"; empty for
    // pitch bend, which has one effector.
    std::string entryName;
    int value = 0;
};

class MidiKeyDerivation {
  public:
    enum ParameterMode { NoParameter = 0, Rpn = 1, Nrpn = 2 };

    // The effector a message drives; kind None for a message that drives
    // none, a parameter selection included. Note off (0x80-0x8F) is the note
    // at value 0; pitch bend takes data 2, the high seven bits of the bend.
    // The channel takes no part.
    EffectorKey derive(int status, int data1, int data2);

    // Back to no selected parameter.
    void reset();

    int parameterMode() const { return m_parameterMode; }
    int parameterMSB() const { return m_parameterMSB; }
    int parameterLSB() const { return m_parameterLSB; }

  private:
    // The key of a controller, or an empty text when it gives none.
    std::string controllerKey(int controller, int value);
    void selectRpn();

    int m_parameterMode = NoParameter;
    int m_parameterMSB = 0;
    int m_parameterLSB = 0;
};

// The name of an effector kind as definition files write it: "note",
// "pitchbend", "control"; empty for None.
const char *effectorKindName(EffectorKind kind);

} // namespace kiv::midi
