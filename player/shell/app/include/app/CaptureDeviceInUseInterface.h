// Which capture device the main frame shows in capture view. The frame's
// capture part answers it; tests give a double.
#pragma once

class CCaptureDeviceInUseInterface {
  public:
    virtual ~CCaptureDeviceInUseInterface() = default;
    // The number of the device in use.
    virtual int selectedCaptureDevice() const = 0;
};
