/*
 * Turns a short message into an effector key. derive sorts by status range and leaves controllers
 * to controllerKey, which also keeps the parameter selection from one call to the next. Messages
 * must therefore be passed in the order they were sent.
 */
#include "midimonitor/MidiKeyDerivation.h"

namespace kiv::midi {

EffectorKey MidiKeyDerivation::derive(int status, int data1, int data2) {
    EffectorKey key;
    // Raised into the note on range so that the next test takes it: 0x85 becomes 0x95 with value
    // 0.
    if (status >= 0x80 && status <= 0x8F) {
        status += 0x10;
        data2 = 0;
    }
    if (status >= 0x90 && status <= 0x9F) {
        key.kind = EffectorKind::Note;
        key.entryName = std::to_string(data1);
    } else if (status >= 0xE0 && status <= 0xEF) {
        key.kind = EffectorKind::PitchBend;
    } else if (status >= 0xB0 && status <= 0xBF) {
        key.entryName = controllerKey(data1, data2);
        if (!key.entryName.empty())
            key.kind = EffectorKind::Control;
    }
    if (key.kind != EffectorKind::None)
        key.value = data2;
    return key;
}

void MidiKeyDerivation::reset() {
    m_parameterMode = NoParameter;
    m_parameterMSB = 0;
    m_parameterLSB = 0;
}

std::string MidiKeyDerivation::controllerKey(int controller, int value) {
    switch (controller) {
    case 6:
        if (m_parameterMode == NoParameter)
            return {};
        return (m_parameterMode == Rpn ? "RPN:" : "NRPN:") +
               std::to_string(m_parameterMSB * 128 + m_parameterLSB);
    // The high part clears the low part, so 99 = 1 alone selects NRPN:128. 98 keeps the high part,
    // so it has to come second.
    case 99:
        m_parameterMode = Nrpn;
        m_parameterLSB = 0;
        m_parameterMSB = value;
        return {};
    case 98:
        m_parameterMode = Nrpn;
        m_parameterLSB = value;
        return {};
    case 101:
        m_parameterLSB = 0;
        m_parameterMSB = value;
        selectRpn();
        return {};
    case 100:
        m_parameterLSB = value;
        selectRpn();
        return {};
    default:
        break;
    }
    // Controllers 32-63 and those from 96 up that are not handled above give no key.
    if ((controller >= 0 && controller <= 31) || (controller >= 64 && controller <= 95))
        return std::to_string(controller);
    return {};
}

void MidiKeyDerivation::selectRpn() {
    // Checked after each half: 101 = 127 alone still selects an RPN, since its low part is 0 until
    // 100 arrives.
    m_parameterMode = m_parameterMSB == 127 && m_parameterLSB == 127 ? NoParameter : Rpn;
}

const char *effectorKindName(EffectorKind kind) {
    switch (kind) {
    case EffectorKind::Note:
        return "note";
    case EffectorKind::PitchBend:
        return "pitchbend";
    case EffectorKind::Control:
        return "control";
    case EffectorKind::None:
        break;
    }
    return "";
}

} // namespace kiv::midi
