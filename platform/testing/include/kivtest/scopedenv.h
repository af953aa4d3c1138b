// An environment variable set or cleared for one test.
#pragma once

#include <optional>
#include <stdlib.h>
#include <string>

namespace kiv::test {

// Sets (or, given null, clears) the variable and restores it at the end.
class ScopedEnv {
  public:
    ScopedEnv(const char *name, const char *value) : m_name(name) {
        if (const char *old = ::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (m_old)
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

} // namespace kiv::test
