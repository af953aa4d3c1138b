// The contracts between a socket client and the components it is attached
// to: the document base, the client error, the component interfaces, the
// component collection and enumerator, and the list of owned child objects.
#pragma once

#include <memory>
#include <string>
#include <vector>

class CMOPSockClient;
class CMOPSockComponent;

// Base of the document a read becomes.
class CMOPParser {
  public:
    virtual ~CMOPParser() = default;
};

// Thrown by a component's onRequest to stop the chain. Flag 0 closes the
// connection; any other value keeps it open.
class CSockClientException {
  public:
    explicit CSockClientException(int flag) : m_flag(flag) {}
    int getFlag() const { return m_flag; }

  private:
    int m_flag;
};

// An ordered list of components; it does not own them.
using CComponentCollection = std::vector<CMOPSockComponent *>;

// Walks a collection it owns.
class CComponentEnumerator {
  public:
    explicit CComponentEnumerator(std::unique_ptr<CComponentCollection> collection);

    bool isEnd() const;
    CMOPSockComponent *getComponent() const; // none at the end
    std::string getName() const;             // empty at the end
    void next();

  private:
    std::unique_ptr<CComponentCollection> m_collection;
    std::size_t m_position = 0;
};

// What a component is to the client that hands itself over.
class CSockClientCatcher {
  public:
    // Hands the client to this component.
    virtual bool attach(CMOPSockClient *client, CMOPParser *document) = 0;
    virtual ~CSockClientCatcher() = default;
    virtual std::string getName() const { return {}; }
};

// Chain codes answered by onRequest.
enum ChainCode : int {
    ChainStop = 0,  // the document is consumed
    ChainPass = 1,  // offer it to the next component (also any unknown code)
    ChainClose = 2, // stop and close the connection
};

// What a component is to the clients attached to it.
class CSockComponentInterface {
  public:
    // The components a client joins when it is handed to this component.
    virtual std::unique_ptr<CComponentEnumerator> getComponents() = 0;
    virtual int onConnect(CMOPSockClient *client) = 0;
    virtual int onRequest(CMOPSockClient *client, CMOPParser *document) = 0;
    // 1 when the client was attached to this component, else 0.
    virtual int onDisconnect(CMOPSockClient *client) = 0;
    virtual ~CSockComponentInterface() = default;
};

// Owned child objects of a component (a segment keeps its entry components
// here); they are deleted with the list, in list order.
class CComponentNodeInterface {
  public:
    virtual void add(std::unique_ptr<CMOPSockComponent> node) = 0;
    virtual ~CComponentNodeInterface() = default;
};

class CNodeImplementOfList final : public CComponentNodeInterface {
  public:
    CNodeImplementOfList() = default;
    CNodeImplementOfList(const CNodeImplementOfList &) = delete;
    CNodeImplementOfList &operator=(const CNodeImplementOfList &) = delete;
    ~CNodeImplementOfList() override;

    void add(std::unique_ptr<CMOPSockComponent> node) override;

  private:
    std::vector<std::unique_ptr<CMOPSockComponent>> m_nodes;
};
