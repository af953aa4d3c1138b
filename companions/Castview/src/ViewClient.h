// The main window's connection to the player: connect and disconnect on
// command, reconnect after a failure or a close while the reconnect switch
// is on, and follow the view-mode texts that arrive. At most one socket is
// live; its texts change the application and post commands.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class CCastviewApp;
class CMOPClientSocket;

class CViewClient : public QObject {
    Q_OBJECT

  public:
    using Post = std::function<void(int command)>;

    CViewClient(CCastviewApp &app, Post post, QObject *parent = nullptr);
    ~CViewClient() override;

    // Command 32776: disconnect when connected, else start an attempt. A
    // user's disconnect cancels any pending reconnect.
    void onRemoteConnect();
    void startAttempt();
    void closeConnection();
    // The window goes: no reconnect from now on, and the connection closes.
    void shutdown();

    bool isConnected() const { return m_connected; }
    bool isReconnectPending() const { return m_timer.isActive(); }
    int reconnectWaitMs() const { return m_timer.interval(); }
    // The reconnect wait is base plus a random part below spread.
    void setReconnectInterval(int baseMs, int spreadMs);

  private:
    void onConnectDone(int error);
    void onClosed();
    void onTick();
    void dropSocket();
    void scheduleReconnect();

    CCastviewApp &m_app;
    Post m_post;
    QPointer<CMOPClientSocket> m_socket;
    bool m_connected = false;
    QTimer m_timer;
    int m_baseMs = 2000;
    int m_spreadMs = 1000;
};
