// The single-instance guard: a lock file of the given name in the user's
// runtime folder ($XDG_RUNTIME_DIR), mode 0600, held with flock for the
// whole life of the process. Its existence alone marks nothing; only a held
// lock marks a running player, so a player that died leaves no stale guard.
#pragma once

#include <string_view>

class CMultiBootStopper {
  public:
    CMultiBootStopper() = default;
    // Releases the lock.
    virtual ~CMultiBootStopper();
    CMultiBootStopper(const CMultiBootStopper &) = delete;
    CMultiBootStopper &operator=(const CMultiBootStopper &) = delete;

    // True when another process holds the lock of that name. Otherwise takes
    // it and answers false; when the lock cannot be made at all (no runtime
    // folder) it also answers false, and this process is no owner.
    bool isRunning(std::string_view name);
    bool isOwner() const { return m_handle >= 0; }

  private:
    int m_handle = -1;
};
