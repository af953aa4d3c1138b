// The sender of a client's request: display MOML goes to the document,
// which delivers it to the VJIN clients of the entry and merges it into
// the entry's state; replies go to the requesting client. Made for one
// request and discarded after it.
#pragma once

#include "server/MOMLSender.h"

class CMOPSockClient;
class CPlayerDocumentInterface;

class CStandardSender : public CMOMLSender {
  public:
    // `client` may be none: replies are dropped then.
    CStandardSender(CPlayerDocumentInterface *document, CMOPSockClient *client)
        : m_document(document), m_client(client) {}

    int send(std::string text, std::string entryName) override;
    int reply(std::string text) override;

  private:
    CPlayerDocumentInterface *m_document;
    CMOPSockClient *m_client;
};
