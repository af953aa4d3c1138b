// The feed of the fake inputs: lines of short messages read from a file or a
// FIFO as they arrive, on the thread that started the input, without ever
// blocking it.
#pragma once

#include "kivmidi/midiin.h"

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <string>

namespace kiv::midi::fake {

class Feed {
  public:
    using Deliver = std::function<void(DWORD message)>;

    // Opens `path`; a feed that cannot be opened delivers nothing.
    Feed(const std::string &path, Deliver deliver);
    ~Feed();
    Feed(const Feed &) = delete;
    Feed &operator=(const Feed &) = delete;

  private:
    void readAvailable();
    void finish();

    Deliver m_deliver;
    int m_fd = -1;
    // A FIFO is held open for writing too, so that a writer closing its end
    // is no end of the feed: later writers go on where it stopped.
    int m_keepOpen = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::string m_pending;
    // Cleared when the feed goes, which a delivery may cause.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace kiv::midi::fake
