#include "server/MOMLParser.h"

#include "kivMOML.h"

using kiv::com::Bstr;
using kiv::com::ComError;
using kiv::com::throwIfFailed;

CMOMLParser::CMOMLParser() {
    HRESULT hr = kiv::com::createInstance("kivMOML.MOMLParser", &m_parser);
    if (FAILED(hr) || !m_parser)
        throw ComError(E_POINTER, "kivMOML.MOMLParser could not be created (" +
                                      kiv::com::formatHresult(hr) + ")");
    parse("<moml><play/></moml>");
}

CMOMLParser::~CMOMLParser() = default;

void CMOMLParser::parse(std::string_view text) {
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // A failure may come after part of the document went into the model;
    // the state is written again either way, so it always says what the
    // model holds.
    m_stale = true;
    throwIfFailed(m_parser->loadXML(Bstr::fromUtf8(text), &loaded));
}

std::string CMOMLParser::getMOML() {
    // Written when asked for, not after every merge: documents are merged
    // far more often than a client connects.
    if (m_stale) {
        Bstr moml;
        throwIfFailed(m_parser->buildMOML(moml.put()));
        m_state = moml.utf8();
        m_stale = false;
    }
    return m_state;
}
