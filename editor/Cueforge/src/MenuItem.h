// A menu item or toolbar button as the commands see it when they bring it up
// to date. The program adapts QAction; tests use a plain record.
#pragma once

#include <string>

namespace cueforge {

class IMenuItem {
  public:
    virtual ~IMenuItem() = default;
    virtual bool enabled() const = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual bool checked() const = 0;
    virtual void setChecked(bool checked) = 0;
    virtual bool visible() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual std::string caption() const = 0;
    virtual void setCaption(const std::string &caption) = 0;
};

} // namespace cueforge
