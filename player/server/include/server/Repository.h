// The handler of repository requests: runs the getValue and putValue methods
// of one parsed MOP document against the session repository whose connection
// name is the requester's entry name, and replies the values got. The
// document makes one per repository name on demand.
//
// Texts are UTF-8. A failed COM call raises kiv::com::ComError.
#pragma once

#include <string>
#include <string_view>

struct IUnknown;
class CMOMLSender;
class CSessionContextInterface;
class CVJComponentConnection;

class CRepository {
  public:
    explicit CRepository(CSessionContextInterface &context);
    virtual ~CRepository();
    CRepository(const CRepository &) = delete;
    CRepository &operator=(const CRepository &) = delete;

    // A label of the object; the repository a request reaches is chosen by
    // the connection's entry name.
    bool setName(std::string_view name);
    const std::string &getName() const { return m_name; }

    // Stores each putValue and answers each getValue, in document order, in
    // one reply; nothing is replied for a document without getValue. False,
    // with nothing run, when an argument or the methods are missing or no
    // repository has the entry name. The `destination` of a method plays no
    // part.
    bool analyzeMOP(const CVJComponentConnection *connection, IUnknown *document,
                    CMOMLSender *sender);

  private:
    CSessionContextInterface &m_context;
    std::string m_name;
};
