// The capture devices as the page manager sees them: how many there are and
// their names, in enumeration order.
#pragma once

#include <string>

class CCaptureDeviceListInterface {
  public:
    virtual ~CCaptureDeviceListInterface() = default;
    // The name of device `index` (0-based); "" outside the list.
    virtual std::string getName(int index) const = 0;
    virtual int getCount() const = 0;
};

// The list of a machine without capture devices.
class CNoCaptureDevices : public CCaptureDeviceListInterface {
  public:
    std::string getName(int) const override { return {}; }
    int getCount() const override { return 0; }
};
