/*
 * Lists the video inputs of Qt Multimedia and wraps an opened one in a camera, a capture session
 * and a video widget. The constructor joins camera and session, attach() creates the widget inside
 * the owner and makes it the session's output, and run() starts the camera. Failures leave their
 * text in m_failure, which the next attach() or run() clears.
 */
#include "QtCaptureBackend.h"

#include <QCamera>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoWidget>

namespace {

bool haveGuiApplication() {
    // The cast also gives null when no application object exists or when it is a plain
    // QCoreApplication.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

} // namespace

CQtCaptureCamera::CQtCaptureCamera(const QCameraDevice &device)
    : m_session(std::make_unique<QMediaCaptureSession>()),
      m_camera(std::make_unique<QCamera>(device)) {
    m_session->setCamera(m_camera.get());
}

CQtCaptureCamera::~CQtCaptureCamera() {
    m_camera->stop();
    m_session->setVideoOutput(nullptr);
    // The owner window deletes its children, so the widget may already be gone; the QPointer is
    // then null and the delete does nothing.
    delete m_output.data();
}

CCaptureCameraInterface::Fault CQtCaptureCamera::fail(Fault fault, const QString &reason) {
    m_failure = reason.toStdString();
    return fault;
}

CCaptureCameraInterface::Fault CQtCaptureCamera::attach(QWidget *owner, int width, int height) {
    m_failure.clear();
    if (!owner)
        return fail(Fault::NoVideoOutput, QStringLiteral("no window to show the picture in"));
    if (!m_camera->isAvailable())
        return fail(Fault::CannotStart, QStringLiteral("the camera is not available"));
    // A widget made for another owner is not moved but deleted, after the session has let go of
    // it. That clears the QPointer, so the next test creates a new one.
    if (m_output && m_output->parentWidget() != owner) {
        m_session->setVideoOutput(nullptr);
        delete m_output.data();
    }
    if (!m_output) {
        m_output = new QVideoWidget(owner);
        m_session->setVideoOutput(m_output.data());
    }
    m_output->setGeometry(0, 0, width, height);
    m_output->show();
    return Fault::None;
}

CCaptureCameraInterface::Fault CQtCaptureCamera::run() {
    m_failure.clear();
    if (m_camera->captureSession() != m_session.get())
        return fail(Fault::NoSession, QStringLiteral("the camera is in no capture session"));
    m_camera->start();
    // start() returns nothing, so whether it failed is read from error().
    if (m_camera->error() != QCamera::NoError)
        return fail(Fault::CannotStart, m_camera->errorString());
    return Fault::None;
}

void CQtCaptureCamera::halt() {
    m_camera->stop();
    if (m_output)
        m_output->hide();
}

void CQtCaptureCamera::place(int width, int height) {
    if (m_output)
        m_output->setGeometry(0, 0, width, height);
}

std::vector<std::string> CQtCaptureBackend::deviceNames() {
    std::vector<std::string> names;
    if (!haveGuiApplication())
        return names;
    for (const QCameraDevice &device : QMediaDevices::videoInputs())
        names.push_back(device.description().toStdString());
    return names;
}

std::unique_ptr<CCaptureCameraInterface> CQtCaptureBackend::open(const std::string &name) {
    if (!haveGuiApplication())
        return nullptr;
    for (const QCameraDevice &device : QMediaDevices::videoInputs()) {
        // The full description is compared, so a name cut to 79 bytes would not match a longer
        // one. The inputs are listed afresh, so a device that has gone gives null.
        if (device.description().toStdString() == name)
            return std::make_unique<CQtCaptureCamera>(device);
    }
    return nullptr;
}
