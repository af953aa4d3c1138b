// The main frame's display output as the rest of the player reaches it: the
// capture device in use, the display window, which a new contents path
// reloads, and whether its two commands can be offered. None while there is
// no main frame.
#pragma once

#include "app/CaptureDeviceInUseInterface.h"

class CDisplayOutputInterface : public CCaptureDeviceInUseInterface {
  public:
    // Loads the application's contents path into the display window, when
    // one is open.
    virtual void reloadDisplayWindow() = 0;
    // "ShowOA": the profile permits the display window and there is an
    // output monitor.
    virtual bool canShowOA() const = 0;
    // "ShowCapture": there are capture devices and an output monitor.
    virtual bool canShowCapture() const = 0;
    // Writes a changed capture-device choice into the option store, so that
    // what is read from there next is current.
    virtual void saveCaptureChoice() = 0;
};
