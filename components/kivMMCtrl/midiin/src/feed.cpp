/*
 * Turns text lines from a file or FIFO into packed short messages. A socket notifier calls the
 * reader when there is input; it collects bytes in a buffer, cuts complete lines from it, and
 * parses and delivers each. An unfinished line waits in the buffer for the next read. The feed
 * shuts itself down at the end of the input or on a read error.
 */
#include "feed.h"

#include "kivmidi/fake.h"
#include "logging.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kiv::midi::fake {

namespace {

// One number of a feed line: decimal, or hexadecimal after "0x".
bool parseNumber(std::string_view word, unsigned *value) {
    int base = 10;
    // "0x90" is read as 144. A bare "0x" stays decimal and fails, because parsing stops at the x.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
        word.remove_prefix(2);
        base = 16;
    }
    if (word.empty())
        return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), *value, base);
    // The whole word must be used up, so "12a" is no number; a sign fails too, as the target is
    // unsigned.
    return error == std::errc() && end == word.data() + word.size();
}

// The views point into `line` and live no longer than its text.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t pos = 0;
    while (pos < line.size()) {
        const std::size_t start = line.find_first_not_of(" \t\r", pos);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        found.push_back(line.substr(start, end - start));
        pos = end;
    }
    return found;
}

} // namespace

// "0x90 60 100" gives 0x643C90. `message` is written only on success.
bool parseFeedLine(std::string_view line, DWORD *message) {
    const std::vector<std::string_view> parts = words(line);
    if (parts.empty() || parts.size() > 3)
        return false;
    unsigned bytes[3] = {0, 0, 0};
    for (std::size_t i = 0; i < parts.size(); ++i)
        if (!parseNumber(parts[i], &bytes[i]) || bytes[i] > (i == 0 ? 0xFFu : 0x7Fu))
            return false;
    *message = packShortMessage(BYTE(bytes[0]), BYTE(bytes[1]), BYTE(bytes[2]));
    return true;
}

Feed::Feed(const std::string &path, Deliver deliver) : m_deliver(std::move(deliver)) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0) {
        qCWarning(lcMidi, "cannot open the MIDI feed %s", path.c_str());
        return;
    }
    struct stat info {};
    // The reading end must be open by now: a non-blocking open for writing fails on a FIFO without
    // a reader.
    if (::fstat(m_fd, &info) == 0 && S_ISFIFO(info.st_mode))
        m_keepOpen = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { readAvailable(); });
}

Feed::~Feed() {
    *m_alive = false;
    finish();
}

void Feed::readAvailable() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            // The end of a file: what is left is its last line.
            if (!m_pending.empty())
                m_pending.push_back('\n');
            else {
                finish();
                return;
            }
        } else {
            m_pending.append(buffer, std::size_t(n));
        }
        std::size_t start = 0;
        for (std::size_t end; (end = m_pending.find('\n', start)) != std::string::npos;
             start = end + 1) {
            DWORD message = 0;
            const std::string_view line(m_pending.data() + start, end - start);
            if (parseFeedLine(line, &message)) {
                // The delivery may destroy this feed, so the flag is held by a copy of its own;
                // once it is false, no member may be touched.
                const std::shared_ptr<bool> alive = m_alive;
                m_deliver(message);
                if (!*alive)
                    return;
            } else if (!words(line).empty())
                qCWarning(lcMidi, "MIDI feed line skipped: %.*s", int(line.size()), line.data());
        }
        // Keeps only the unfinished tail.
        m_pending.erase(0, start);
        if (n <= 0) {
            finish();
            return;
        }
    }
}

void Feed::finish() {
    m_notifier.reset();
    if (m_keepOpen >= 0)
        ::close(std::exchange(m_keepOpen, -1));
    if (m_fd >= 0)
        ::close(std::exchange(m_fd, -1));
}

} // namespace kiv::midi::fake
