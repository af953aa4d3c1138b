// A desktop link to a cloned profile's pages folder: a freedesktop link file
// "<name> のショートカット.desktop", numbered "(1)", "(2)" ... while taken.
#pragma once

#include <string>

class DesktopShortcut {
  public:
    // The file made, or empty when none could be (nothing is reported).
    static std::string create(const std::string &desktopFolder, const std::string &name,
                              const std::string &target);
};
