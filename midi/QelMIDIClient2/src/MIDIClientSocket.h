// CMIDIClientSocket: the MIDI client's one connection to the player's VJ
// service. Once connected it introduces itself with one connection message
// (service and entry of the dialog) and is ready; from then on every message
// is a MOP text in the code page followed by a NUL. What the player sends
// back is logged and otherwise ignored. Failures and the peer's close ask
// the dialog to disconnect through a queued call, never from inside the
// socket's own notification.
#pragma once

#include <QObject>
#include <QTcpSocket>

#include <string>
#include <string_view>

class CMIDIClientApp;
class CMIDIClientDlg;

class CMIDIClientSocket : public QObject {
  public:
    CMIDIClientSocket(CMIDIClientApp &app, CMIDIClientDlg &dialog);
    ~CMIDIClientSocket() override;

    // Starts connecting; the outcome arrives later. A port outside 1-65535
    // names no server and fails as an unusable address.
    void connectTo(const std::string &address, unsigned port);
    // Wraps the text in "<mop>" and "</mop>", sends it with its NUL and logs
    // it; an empty text sends nothing.
    void sendMop(std::string_view text);
    bool isReady() const { return m_ready; }

    // The text logged for a failure of the socket itself (not of the peer)
    // while connecting; empty for failures the peer causes.
    static std::string failureText(QAbstractSocket::SocketError error);

  private:
    void OnConnect();
    void OnReceive();
    void OnError(QAbstractSocket::SocketError error);
    void OnClose();
    void requestDisconnect();

    CMIDIClientApp &m_app;
    CMIDIClientDlg &m_dialog;
    QTcpSocket m_socket;
    bool m_ready = false;
    bool m_disconnectRequested = false;
};
