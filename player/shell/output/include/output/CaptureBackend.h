// The video capture devices of the machine as the capture classes reach
// them: their names, and a device opened by name whose picture can be shown
// in a window. The program uses Qt Multimedia; tests put a double in its
// place with setCaptureBackend. Texts are UTF-8.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

// One opened device and its picture.
class CCaptureCameraInterface {
  public:
    enum class Fault {
        None,
        // The device's picture cannot be taken.
        CannotStart,
        // No window can show the picture.
        NoVideoOutput,
        // The device is no longer part of a running session.
        NoSession,
    };

    virtual ~CCaptureCameraInterface() = default;
    // Connects the picture to an output inside `owner`, placed at (0, 0)
    // with the given size and shown.
    virtual Fault attach(QWidget *owner, int width, int height) = 0;
    virtual Fault run() = 0;
    // Stops the picture and hides the output.
    virtual void halt() = 0;
    virtual void place(int width, int height) = 0;
    // Why the last attach or run failed; "" when nothing failed.
    virtual std::string failureReason() const = 0;
};

class CCaptureBackendInterface {
  public:
    virtual ~CCaptureBackendInterface() = default;
    // The names of the devices present now, in the platform's order.
    virtual std::vector<std::string> deviceNames() = 0;
    // The first device present now whose name is exactly `name`; none when
    // there is no such device (it may have gone since it was listed).
    virtual std::unique_ptr<CCaptureCameraInterface> open(const std::string &name) = 0;
};

// The backend every capture class uses: the one set last, else Qt Multimedia.
std::shared_ptr<CCaptureBackendInterface> captureBackend();
// None goes back to Qt Multimedia.
void setCaptureBackend(std::shared_ptr<CCaptureBackendInterface> backend);

// A device name as the device list keeps it: at most 79 bytes, cut before a
// character that would not fit whole.
std::string captureDeviceName(std::string_view name);
