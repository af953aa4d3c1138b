// The main window's active view as the page states need it: the page it
// shows and a way to show another.
#pragma once

#include <string>

class CPageViewInterface {
  public:
    virtual ~CPageViewInterface() = default;
    // The URL of the page shown now; "" before any.
    virtual std::string getLocationURL() const = 0;
    virtual void navigate(const std::string &url) = 0;
};
