#include "server/XMLMOPParser.h"

using kiv::com::throwIfFailed;

CXMLMOPParser::CXMLMOPParser(std::u16string_view text) {
    throwIfFailed(kiv::com::createInstance("kivMOP.MOPParser", &m_parser));
    kiv::com::Bstr source(text);
    VARIANT_BOOL loaded = VARIANT_FALSE;
    throwIfFailed(m_parser->loadXML(source, &loaded));
}
