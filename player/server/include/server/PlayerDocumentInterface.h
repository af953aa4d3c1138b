// What the MOP engine needs of the player document: the engines of the other
// entries and the view-in clients. The document implements it; tests and
// tools give their own.
#pragma once

#include <string>

class CMOP;

class CPlayerDocumentInterface {
  public:
    virtual ~CPlayerDocumentInterface() = default;

    // The engine of the entry; when there is none and `create` is set a new
    // one is made and kept, otherwise none. Throws what the engine's
    // construction throws.
    virtual CMOP *getMOP(const std::string &entryName, bool create) = 0;
    // Sends the text to every VIEWIN client of the entry (looked up exactly).
    // Callers do not look at the answer.
    virtual int sendToViewIn(std::string text, std::string entryName) = 0;
};
