// Capture devices through Qt Multimedia: the video inputs of QMediaDevices,
// a QCamera in a QMediaCaptureSession whose picture goes to a QVideoWidget
// made a child of the owner window.
#pragma once

#include "output/CaptureBackend.h"

#include <QCameraDevice>
#include <QPointer>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoWidget;

class CQtCaptureCamera : public CCaptureCameraInterface {
  public:
    explicit CQtCaptureCamera(const QCameraDevice &device);
    ~CQtCaptureCamera() override;
    CQtCaptureCamera(const CQtCaptureCamera &) = delete;
    CQtCaptureCamera &operator=(const CQtCaptureCamera &) = delete;

    Fault attach(QWidget *owner, int width, int height) override;
    Fault run() override;
    void halt() override;
    void place(int width, int height) override;
    std::string failureReason() const override { return m_failure; }

  private:
    Fault fail(Fault fault, const QString &reason);

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    // A child of the owner window: gone with it when the owner goes first.
    QPointer<QVideoWidget> m_output;
    std::string m_failure;
};

class CQtCaptureBackend : public CCaptureBackendInterface {
  public:
    // Without a QGuiApplication Qt Multimedia lists nothing: no devices.
    std::vector<std::string> deviceNames() override;
    std::unique_ptr<CCaptureCameraInterface> open(const std::string &name) override;
};
