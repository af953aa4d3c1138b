// One named service of a server: finds or makes the component of the entry
// a connecting client names, and hands the client to it.
#pragma once

#include "server/MOPSockComponent.h"

#include <map>
#include <memory>
#include <string>

class CVJComponent;
class CVJComponentFactory;
class CVJServer;

class CVJSegment : public CResponsibleImplementOfSet {
  public:
    CVJSegment(CVJServer *server, std::unique_ptr<CVJComponentFactory> factory, std::string name);
    ~CVJSegment() override;

    std::string getName() const override { return m_name; }
    // Hands the client to the component of the entry its connection method
    // names, making the component on first use. False when the document
    // holds no connection method first.
    bool attach(CMOPSockClient *client, CMOPParser *document) override;
    int onRequest(CMOPSockClient *client, CMOPParser *document) override;

  private:
    std::unique_ptr<CVJComponentFactory> m_factory;
    // Compared byte by byte; the components are owned through the nodes.
    std::map<std::string, CVJComponent *> m_entries;
    std::string m_name;
};
