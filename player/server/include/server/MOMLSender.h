// Where the output of one request goes: display MOML to the display clients
// of an entry, replies to the client that asked. The request analysis
// writes to it without knowing whether a client, the document or nobody
// receives the text. Texts are UTF-8.
#pragma once

#include <string>

class CMOMLSender {
  public:
    // Delivers display MOML to the display clients of the named entry.
    // Callers do not look at the answer.
    virtual int send(std::string text, std::string entryName) = 0;
    // Delivers a reply to the requesting client. Callers do not look at
    // the answer.
    virtual int reply(std::string text) = 0;
    // True when display MOML sent here reaches nobody: the analysis then
    // still runs every translator, for its state and its failures, but
    // makes no text for send.
    virtual bool discardsDisplay() const { return false; }
    virtual ~CMOMLSender() = default;
};
