// The merged display state of one entry: every MOML document sent to the
// entry's display clients is merged into it, so that a client connecting
// later can be given the whole state in one document.
#pragma once

#include "kivcom/comptr.h"

#include <string>
#include <string_view>

struct _MOMLParser;

class CMOMLParser {
  public:
    // Makes a "kivMOML.MOMLParser" and primes it with an empty play
    // operation. Throws kiv::com::ComError: E_POINTER when the parser
    // cannot be made, the parser's own failure when it refuses a call.
    CMOMLParser();
    virtual ~CMOMLParser();
    CMOMLParser(const CMOMLParser &) = delete;
    CMOMLParser &operator=(const CMOMLParser &) = delete;

    // Merges a MOML document (UTF-8) into the state. A text the parser does
    // not load leaves its model as it was. Throws kiv::com::ComError when
    // the parser fails.
    void parse(std::string_view text);
    // The state as MOML operations without a root element (UTF-8), as the
    // model holds it. Throws kiv::com::ComError when the parser cannot write
    // it.
    std::string getMOML();

  private:
    kiv::com::ComPtr<_MOMLParser> m_parser;
    std::string m_state;
    bool m_stale = true; // m_state is behind the model
};
