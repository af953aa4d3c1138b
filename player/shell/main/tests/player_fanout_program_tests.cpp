// A controller's takes reaching many display clients of the built player
// over loopback: every client gets every document, whole and in order, in
// its own encoding, and a client that reads nothing neither holds the
// others back nor stays past its queue cap. The latency of each take (the
// send until the last display holds it) is printed, not held to a figure.
#include "kivtest/childprocess.h"
#include "kivtest/files.h"
#include "kivtest/loopback.h"
#include "kivtest/player.h"
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kiv::test::ChildProcess;
using kiv::test::kChildTimeout;

// Builds the document a client sends first, naming its service, VJIN for a display or VJOUT for a
// controller, and the encoding it will use. The displays' first received document is the greeting
// that answers it.
std::string connection(const std::string &service, const std::string &encoding) {
    return "<mop><connection><name>" + service + "</name><entry>_default</entry><encoding>" +
           encoding + "</encoding></connection></mop>";
}

// A loopback client that keeps every NUL-ended document it reads, split as
// the bytes come (a client reading megabytes does not split them again).
class Display {
  public:
    // A failed connect leaves m_fd at -1 instead of throwing; send() and both waits then return
    // false, so a test sees the failure at its first assertion. A receiveBuffer of 0 keeps the
    // system's default size.
    explicit Display(int port, int receiveBuffer = 0) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // A buffer set before connecting bounds the window the peer sees.
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~Display() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The destructor closes the descriptor, so a copy would close it a second time. With no move
    // either, the tests keep their displays in vectors of unique_ptr.
    Display(const Display &) = delete;
    Display &operator=(const Display &) = delete;

    bool send(const std::string &document) {
        // The NUL ends the document on the wire. It is built by count because a "\0" literal would
        // append nothing.
        const std::string bytes = document + std::string(1, '\0');
        // A short write counts as failure. MSG_NOSIGNAL turns a write to a closed peer into an
        // error return, where SIGPIPE would end the whole test program.
        return m_fd >= 0 &&
               ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Reads until `count` documents are in; false on a close or a time-out.
    bool waitDocuments(std::size_t count, std::chrono::milliseconds timeout = kChildTimeout) {
        // `count` is the total since connecting, greeting included, not how many more to wait for.
        // The deadline is fixed once, so a trickle of small reads cannot keep extending the wait.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_documents.size() < count)
            if (!readSome(kiv::test::msUntil(deadline)))
                return false;
        return true;
    }
    // Reads until the peer closes; false on a time-out.
    bool waitClosed() {
        const auto deadline = std::chrono::steady_clock::now() + kChildTimeout;
        // readSome() returns false for a time-out and for a close alike; m_closed tells them
        // apart. Documents that arrive before the close are still kept.
        while (!m_closed)
            if (!readSome(kiv::test::msUntil(deadline)) && !m_closed)
                return false;
        return true;
    }
    const std::vector<std::string> &documents() const { return m_documents; }
    const std::string &partial() const { return m_partial; }

  private:
    // One poll and at most one recv. True means that some bytes came, not that a document is
    // complete, so callers loop on their own condition.
    bool readSome(int timeoutMs) {
        if (m_fd < 0 || m_closed)
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        // Zero is the peer's orderly end and a negative result an error such as a reset; both
        // count as closed.
        if (n <= 0) {
            m_closed = true;
            return false;
        }
        const char *at = buffer;
        const char *end = buffer + n;
        // A document may span reads and a read may hold several. With "ab" in m_partial, the bytes
        // "c", NUL, "de", NUL, "f" give the documents "abc" and "de" and leave "f" in m_partial.
        for (const char *nul; (nul = std::find(at, end, '\0')) != end; at = nul + 1) {
            m_partial.append(at, nul);
            m_documents.push_back(std::move(m_partial));
            // A moved-from string has an unspecified value, so it is emptied before the next
            // document is gathered.
            m_partial.clear();
        }
        m_partial.append(at, end);
        return true;
    }

    int m_fd = -1;
    bool m_closed = false;
    std::vector<std::string> m_documents;
    // Bytes after the last NUL; not empty means that a document has begun and not ended.
    std::string m_partial;
};

class PlayerFanOut : public ::testing::Test {
  protected:
    void SetUp() override {
        const fs::path app = m_root.path() / "app";
        const fs::path program =
            kiv::test::copyPlayerApp(fs::path(KIV_TEST_BIN_DIR).parent_path(), app);
        m_player = std::make_unique<ChildProcess>(
            program, std::vector<std::string>{},
            kiv::test::playerEnvironment(m_root.path() / "data", m_root.path() / "run"));
        // The line the player prints gives its port; without a valid one the assertion is fatal,
        // which skips the test body but still runs TearDown().
        m_port = kiv::test::playerPorts(m_player->readLine(std::chrono::seconds(120))).vj;
        ASSERT_GT(m_port, 0) << "the player did not start";
    }
    void TearDown() override {
        // Null when SetUp() ended before the player was created.
        if (m_player) {
            EXPECT_EQ(m_player->terminate(SIGTERM), 0);
        }
    }

    // The take in the controller's code page, and the two documents a
    // display reads for it, in UTF-8.
    static std::string take(const std::string &name) {
        return kiv::text::utf8ToCp932(
            "<mop><send><load>" + name + "</load><gotoAndPlay>start</gotoAndPlay></send>" +
            R"(<selectEffect effectNumber="3"><parameters><parameter>0</parameter>)"
            "</parameters></selectEffect></mop>");
    }
    // One take arrives as two documents, the load with its gotoAndPlay first and the effect
    // second. They are compared byte for byte, so the space before ">" matters.
    static std::vector<std::string> displayed(const std::string &name) {
        return {"<moml><load>" + name + "</load><gotoAndPlay>start</gotoAndPlay></moml>",
                R"(<moml><selectEffect target="0" >3</selectEffect></moml>)"};
    }

    // Declared before m_player and so destroyed after it: the process object goes before the
    // folder it runs from.
    kiv::test::TempFolder m_root;
    std::unique_ptr<ChildProcess> m_player;
    int m_port = 0;
};

TEST_F(PlayerFanOut, EveryDisplayGetsEveryTakeInOrderInItsEncoding) {
    constexpr int kDisplays = 40;
    constexpr int kTakes = 25;
    std::vector<std::unique_ptr<Display>> displays;
    for (int i = 0; i < kDisplays; ++i) {
        displays.push_back(std::make_unique<Display>(m_port));
        // Even displays ask for ShiftJIS and odd ones for UTF-8; the comparison at the end relies
        // on the same parity.
        ASSERT_TRUE(displays.back()->send(connection("VJIN", i % 2 ? "utf-8" : "ShiftJIS")));
    }
    Display controller(m_port);
    ASSERT_TRUE(controller.send(connection("VJOUT", "ShiftJIS")));
    // A greeting shows that the player has taken the display up. Without this wait the first take
    // could go out while a display is still being connected.
    for (auto &display : displays)
        ASSERT_TRUE(display->waitDocuments(1)) << "no greeting";

    std::vector<double> latencies;
    std::vector<std::string> expected;
    for (int t = 0; t < kTakes; ++t) {
        const std::string name = "テイク" + std::to_string(t) + ".swf";
        // Extended before the wait below, which counts on its size: 1 + 2 = 3 documents after the
        // first take, 1 + 50 = 51 after the last.
        for (const std::string &document : displayed(name))
            expected.push_back(document);
        // The displays are waited for in turn, so the time runs until the slowest has both
        // documents, including this loop's own reading.
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(controller.send(take(name)));
        for (auto &display : displays)
            ASSERT_TRUE(display->waitDocuments(1 + expected.size())) << "take " << t;
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    for (int i = 0; i < kDisplays; ++i) {
        const std::vector<std::string> &got = displays[i]->documents();
        ASSERT_EQ(got.size(), 1 + expected.size()) << "display " << i;
        EXPECT_TRUE(displays[i]->partial().empty()) << "display " << i;
        for (std::size_t d = 0; d < expected.size(); ++d) {
            // The expected documents are kept in UTF-8 and converted only for the ShiftJIS
            // displays; document 0, the greeting, is skipped.
            const std::string want = i % 2 ? expected[d] : kiv::text::utf8ToCp932(expected[d]);
            ASSERT_EQ(got[1 + d], want) << "display " << i << ", document " << d;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf("take to the last of %d displays: p50 %.0f us, max %.0f us over %d takes\n",
                kDisplays, latencies[latencies.size() / 2], latencies.back(), kTakes);
}

TEST_F(PlayerFanOut, ADisplayThatReadsNothingIsDroppedPastItsCapAndHoldsNoOneBack) {
    constexpr int kReaders = 3;
    // Takes of 256 KB each: 80 of them are far past the 4 MB queue cap plus
    // what the two socket buffers hold.
    constexpr int kTakes = 80;
    // The small receive buffer makes the player's writes back up early. Nothing is read from this
    // display until every take has been sent.
    Display stalled(m_port, 4096);
    ASSERT_TRUE(stalled.send(connection("VJIN", "ShiftJIS")));
    std::vector<std::unique_ptr<Display>> readers;
    for (int i = 0; i < kReaders; ++i) {
        readers.push_back(std::make_unique<Display>(m_port));
        ASSERT_TRUE(readers.back()->send(connection("VJIN", "ShiftJIS")));
    }
    Display controller(m_port);
    ASSERT_TRUE(controller.send(connection("VJOUT", "ShiftJIS")));
    for (auto &reader : readers)
        ASSERT_TRUE(reader->waitDocuments(1));

    std::vector<std::string> expected;
    std::vector<double> latencies;
    for (int t = 0; t < kTakes; ++t) {
        // The leading number makes each take different, so a lost or swapped one shows in the
        // comparison.
        const std::string name = std::to_string(t) + std::string(256 * 1024, 'x') + ".swf";
        for (const std::string &document : displayed(name))
            expected.push_back(document);
        const auto start = std::chrono::steady_clock::now();
        // The stalled display is still connected to the player here; if it held up the fan-out,
        // the readers' wait below would time out.
        ASSERT_TRUE(controller.send(take(name)));
        for (auto &reader : readers)
            ASSERT_TRUE(reader->waitDocuments(1 + expected.size())) << "take " << t;
        latencies.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
    }
    for (auto &reader : readers) {
        ASSERT_EQ(reader->documents().size(), 1 + expected.size());
        // No conversion is needed although these readers chose ShiftJIS: the documents are plain
        // ASCII, the same bytes in both encodings.
        for (std::size_t d = 0; d < expected.size(); ++d)
            ASSERT_EQ(reader->documents()[1 + d], expected[d]) << "document " << d;
    }
    // The stalled display was closed: it reads what the buffers held, in
    // order, and then the end.
    ASSERT_TRUE(stalled.waitClosed());
    const std::vector<std::string> &got = stalled.documents();
    // At least the greeting must be there, which also keeps the size() - 1 printed below from
    // wrapping round. partial() is not checked, since the close may cut a document short.
    ASSERT_GE(got.size(), 1u);
    // Fewer than the full 161 documents proves that the display was dropped before it had them
    // all.
    EXPECT_LT(got.size(), 1 + expected.size());
    for (std::size_t d = 1; d < got.size(); ++d)
        ASSERT_EQ(got[d], expected[d - 1]) << "document " << d - 1;
    // With 80 takes, index 40 is the upper of the two middle values.
    std::sort(latencies.begin(), latencies.end());
    std::printf("256 KB take to %d reading displays beside a stalled one: p50 %.0f us, max %.0f "
                "us; the stalled one got %zu of %zu documents before it was dropped\n",
                kReaders, latencies[latencies.size() / 2], latencies.back(), got.size() - 1,
                expected.size());
}

} // namespace
