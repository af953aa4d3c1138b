// The main frame's display output as the rest of the player reaches it: the
// capture device in use and the display window, which a new contents path
// reloads. None while there is no main frame.
#pragma once

#include "app/CaptureDeviceInUseInterface.h"

class CDisplayOutputInterface : public CCaptureDeviceInUseInterface {
  public:
    // Loads the application's contents path into the display window, when
    // one is open.
    virtual void reloadDisplayWindow() = 0;
};
