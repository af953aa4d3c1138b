// Builds a program's argument vector from the pieces of its parameters. A
// parameter text is split at blanks, a double-quoted stretch being part of
// one argument without its quotes; a value (from the profile or the option
// store) is never split: with whatever a join glues to it, it is one
// argument, so a value cannot add arguments of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace KIVProcess {

class CArgumentBuilder {
  public:
    // `join`: glued to the argument before it instead of starting a new one.
    void addText(std::string_view text, bool join);
    // An empty value adds no argument, but unless joined it still ends the
    // argument before it, as the blank before it would.
    void addValue(std::string_view value, bool join);
    // False when a piece held NUL, which no argument can carry.
    bool isValid() const { return m_valid; }
    std::vector<std::string> arguments() const;

  private:
    void end();
    std::vector<std::string> m_arguments;
    std::optional<std::string> m_current;
    bool m_valid = true;
};

} // namespace KIVProcess
