// The document a received text becomes: the text loaded into a MOP parser.
#pragma once

#include "server/SockComponentInterface.h"

#include "kivMOP.h"
#include "kivcom/comptr.h"

#include <string_view>

class CXMLMOPParser : public CMOPParser {
  public:
    // Loads the text into a new "kivMOP.MOPParser". A text that is no MOP
    // document gives a parser without methods. Throws kiv::com::ComError
    // when the parser cannot be created or refuses the call.
    explicit CXMLMOPParser(std::u16string_view text);
    // The same, handing the text over as it is.
    explicit CXMLMOPParser(kiv::com::Bstr text);

    _MOPParser *getParser() const { return m_parser.get(); }

  private:
    kiv::com::ComPtr<_MOPParser> m_parser;
};
