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
    throwIfFailed(m_parser->loadXML(Bstr::fromUtf8(text), &loaded));
    // A document the parser refused leaves its model as it was; the state
    // is rebuilt all the same, so it always says what the model holds.
    rebuildState();
}

void CMOMLParser::rebuildState() {
    Bstr moml;
    throwIfFailed(m_parser->buildMOML(moml.put()));
    m_state = moml.utf8();
}
