/*
 * Finds a camera by its listed name, attaches its picture to an owner widget, and runs or halts
 * it. open() comes first: it fixes the backend that later calls use, and start() and stop() answer
 * -1 without it. start() lets build() attach the camera where needed and then calls run().
 * selectDevice() swaps the camera and makes the next start() build again.
 */
#include "output/CapturePreview.h"

#include <QWidget>

namespace {

// The picture leaves the owner's bottom border line free.
constexpr int BorderHeight = 1;

} // namespace

CCapturePreview::CCapturePreview() : m_deviceList(getCaptureDeviceList()) {}

CCapturePreview::~CCapturePreview() {
    stop();
}

std::unique_ptr<CCaptureCameraInterface>
CCapturePreview::findDevice(const std::string &name) const {
    // Two devices of one name: the first listed is the one.
    for (const std::string &listed : m_backend->deviceNames()) {
        // The device list holds names cut to 79 bytes, while the backend opens by exact name. So
        // the cut forms are compared, but the full listed name is passed on.
        if (captureDeviceName(listed) == name)
            return m_backend->open(listed);
    }
    return nullptr;
}

int CCapturePreview::open(int index) {
    m_backend = captureBackend();
    const std::optional<std::string> name = m_deviceList->getName(index);
    if (name)
        m_camera = findDevice(*name);
    return m_camera ? DeviceFound : DeviceNotFound;
}

int CCapturePreview::selectDevice(int index, int reserved) {
    if (!m_deviceList || reserved != 0)
        return -1;
    const std::optional<std::string> name = m_deviceList->getName(index);
    if (!name)
        return 0;
    // The old device's picture goes with it.
    if (m_camera) {
        m_camera.reset();
        // resize() uses m_camera without checking it, so the flag has to fall together with the
        // camera.
        m_running = false;
    }
    if (m_backend)
        m_camera = findDevice(*name);
    m_graphState = NotBuilt;
    return 0;
}

int CCapturePreview::failWith(int code, std::string reason) {
    m_failure = std::move(reason);
    return code;
}

int CCapturePreview::build(QWidget *owner) {
    if (!m_backend)
        return failWith(-1, "the preview was not opened");
    QWidget *target = owner ? owner : m_owner.data();
    // An owner window that went away since the build is no longer the same.
    const bool sameOwner = target == m_owner.data() && (target || !m_builtForOwner);
    // start() treats only negative codes as failures, so 1 lets it go on to run(). A running
    // preview is not moved to another owner; it has to be stopped first.
    if ((m_graphState == Built && sameOwner) || m_running)
        return 1;
    if (!m_camera)
        return failWith(-2, "no capture device");
    // An owner of 640 x 480 gets a picture of 640 x 479.
    const int width = target ? target->width() : 0;
    const int height = target ? target->height() - BorderHeight : 0;
    switch (m_camera->attach(target, width, height)) {
    case CCaptureCameraInterface::Fault::None:
        break;
    case CCaptureCameraInterface::Fault::NoVideoOutput:
        return failWith(-7, m_camera->failureReason());
    default:
        return failWith(-6, m_camera->failureReason());
    }
    // The owner is recorded only after attach() succeeded, so a failed build leaves the earlier
    // owner as the default for start(nullptr).
    m_owner = target;
    m_builtForOwner = target != nullptr;
    m_graphState = Built;
    return 0;
}

int CCapturePreview::start(QWidget *owner) {
    m_failure.clear();
    // A preview that could not be built does not run.
    const int built = build(owner);
    if (built < 0)
        return built;
    switch (m_camera->run()) {
    case CCaptureCameraInterface::Fault::None:
        break;
    case CCaptureCameraInterface::Fault::NoSession:
        return failWith(-10, m_camera->failureReason());
    default:
        // The output may already be shown by attach(), so a camera that does not start is halted
        // to hide it again.
        m_failure = m_camera->failureReason();
        m_camera->halt();
        return -6;
    }
    m_running = true;
    return 0;
}

int CCapturePreview::stop() {
    if (!m_backend)
        return -1;
    if (!m_running)
        return 1;
    if (m_camera)
        m_camera->halt();
    m_running = false;
    return 0;
}

int CCapturePreview::resize(int width, int height) {
    if (!m_running)
        return -1;
    m_camera->place(width, height - BorderHeight);
    return 0;
}

std::unique_ptr<CCapturePreview> CCapturePreviewFactory::createPreview(int index) const {
    auto preview = std::make_unique<CCapturePreview>();
    if (preview->open(index) <= 0)
        return nullptr;
    return preview;
}
