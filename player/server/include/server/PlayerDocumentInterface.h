// What the MOP engine and the service components need of the player
// document: the engines and repositories of the entries, the display and
// view-in clients, and the application values the components read. The
// document implements it; tests and tools give their own.
#pragma once

#include "kivVJ.h"
#include "kivcom/comptr.h"

#include <string>

class CMOP;
class CRepository;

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

    // The repository of the name; when there is none and `create` is set a
    // new one is made and kept, otherwise none.
    virtual CRepository *getRepository(const std::string &, bool) { return nullptr; }
    // Sends display MOML to every VJIN client of the entry (looked up
    // exactly) and merges it into the entry's state. Callers do not look at
    // the answer.
    virtual int sendToOnAir(std::string, std::string) { return 1; }

    // The playlist library the translators read; none before one was
    // adopted.
    virtual kiv::com::ComPtr<IPlayListLibrary> getLibrary() const { return nullptr; }
    // What a view-in client is to show now; "" when there is nothing.
    virtual std::string buildViewModeMOML() const { return {}; }
    // The name the repository segment is registered under.
    virtual std::string getRepositoryServiceName() const { return {}; }
};
