// A connection of the player's servers: its text encoding and the two
// notification flags its handshake asked for.
//
// The program's texts are UTF-8. A client in the 8-bit mode (the default)
// sends and receives code page 932; a client whose handshake asked for
// "utf-8" sends and receives UTF-8. A UTF-8 request keeps every character:
// characters code page 932 lacks reach UTF-8 clients whole and 8-bit
// clients as the code page's replacement (or as references, see below).
#pragma once

#include "server/MOPSockClient.h"

class CVJSockClient : public CMOPSockClient {
  public:
    enum EncodingMode : int { EncodingCodePage = 0, EncodingUtf8 = 1 };

    using CMOPSockClient::CMOPSockClient;

    // `bytes`: UTF-8 text; converted to code page 932 in the 8-bit mode.
    int Send(const char *bytes, int count, int flags = 0) override;
    // The message's code page 932 form in the 8-bit mode, made once for
    // every client that shares the message.
    int sendMessage(const COutgoingText &message) override;
    std::unique_ptr<CMOPParser> createDocument(std::string_view bytes) override;

    bool getNotifyState() const { return m_notifyState; }
    void setNotifyState(bool notify) { m_notifyState = notify; }
    bool getNotifyResult() const { return m_notifyResult; }
    void setNotifyResult(bool notify) { m_notifyResult = notify; }
    int getEncoding() const { return m_encoding; }
    // Whether texts sent in the 8-bit mode carry characters code page 932
    // lacks as "&#N;" references. A service that stores what clients send
    // asks for it, so that every client reads back what was put; the others
    // keep the code page's replacement character.
    bool getKeepsEveryCharacter() const { return m_keepsEveryCharacter; }
    void setKeepsEveryCharacter(bool keep) { m_keepsEveryCharacter = keep; }
    void setEncoding(int mode) {
        m_encoding = mode;
        setDocumentEncoding(mode == EncodingUtf8
                                ? kiv::server::DocumentFramer::Encoding::Utf8
                                : kiv::server::DocumentFramer::Encoding::CodePage932);
    }

  private:
    bool m_notifyState = false;
    bool m_notifyResult = false;
    int m_encoding = EncodingCodePage;
    bool m_keepsEveryCharacter = false;
};
