// The window wrapper through which the player's windows drive the Flash
// control: each operation is one IDispatch call by the control's dispatch id.
// A failing call throws kiv::com::ComError, as the framework's dispatch
// error reached the caller.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

namespace kiv::flash {
class FlashControl;
}

class CShockwaveFlash {
  public:
    CShockwaveFlash() = default;
    CShockwaveFlash(const CShockwaveFlash &) = delete;
    CShockwaveFlash &operator=(const CShockwaveFlash &) = delete;

    // Creates the control as a child of `parent` over `rect`, named by its
    // control id. False, with the reason in *why, when it cannot be created
    // (the Flash runtime missing); the caller treats that as its own failure.
    bool Create(QWidget *parent, const QRect &rect, int id, QString *why = nullptr);
    // Whether the control's window exists.
    bool IsWindow() const;
    QWidget *GetWindow() const;
    kiv::flash::FlashControl *GetControl() const { return m_control; }
    // The folders movies may be loaded from.
    void SetMovieFolders(const QStringList &folders);

    void SetLoop(bool loop);
    void Play();
    void Stop();
    void SetBackgroundColor(long color);
    void GotoFrame(long frame);
    long FlashVersion();
    void SetWMode(const QString &mode);
    void SetMenu(bool show);
    void LoadMovie(long layer, const QString &url);
    QString CallFunction(const QString &request);
    void SetReturnValue(const QString &value);

  private:
    kiv::flash::FlashControl *m_control = nullptr;
};
