// The factories of the four service segments: each makes the entry
// components of its service and hands them the document.
#pragma once

#include "server/VJComponentFactory.h"

class CPlayerDocumentInterface;

// What the four factories share: the document their components are given.
class CDocumentComponentFactory : public CVJComponentFactory {
  public:
    CDocumentComponentFactory(int kind, CVJServer *server, CPlayerDocumentInterface &document)
        : CVJComponentFactory(kind, server), m_document(document) {}

  protected:
    CPlayerDocumentInterface &m_document;
};

// Kind 0, "VJIN": a CStartupComponent for the entry "_startup", a
// COnAirComponent for any other. A display component that cannot be built
// (its engine or a translator fails) is logged and not made, so the client
// is refused and nothing stays registered.
class CPlayerComponentFactory : public CDocumentComponentFactory {
  public:
    using CDocumentComponentFactory::CDocumentComponentFactory;
    std::unique_ptr<CVJComponent>
    create(const std::string &entryName, CVJServer *server,
           std::unique_ptr<CVJComponentConnection> connection) override;
};

// Kind 1, "VJOUT": a CTransmissionComponent.
class CControlComponentFactory : public CDocumentComponentFactory {
  public:
    using CDocumentComponentFactory::CDocumentComponentFactory;
    std::unique_ptr<CVJComponent>
    create(const std::string &entryName, CVJServer *server,
           std::unique_ptr<CVJComponentConnection> connection) override;
};

// Kind 2, "VIEWIN": a CViewInComponent.
class CViewInComponentFactory : public CDocumentComponentFactory {
  public:
    using CDocumentComponentFactory::CDocumentComponentFactory;
    std::unique_ptr<CVJComponent>
    create(const std::string &entryName, CVJServer *server,
           std::unique_ptr<CVJComponentConnection> connection) override;
};

// Kind 3, the repository service: a CRepositoryComponent.
class CRepositoryComponentFactory : public CDocumentComponentFactory {
  public:
    using CDocumentComponentFactory::CDocumentComponentFactory;
    std::unique_ptr<CVJComponent>
    create(const std::string &entryName, CVJServer *server,
           std::unique_ptr<CVJComponentConnection> connection) override;
};
