// Many clients at once on loopback: every document arrives exactly once and
// in order per client, and the memory of the clients is returned when they
// have gone.
#include "VJTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define KIV_SERVER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_SERVER_ASAN 1
#endif
#endif
#ifdef KIV_SERVER_ASAN
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace servertest;

namespace {

std::size_t allocatedBytes() {
#ifdef KIV_SERVER_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// Checks the order of "c<client>:<sequence>" send data per client without
// allocating, so the check itself does not move the memory figures.
class OrderCheck {
  public:
    explicit OrderCheck(std::size_t clients) : m_next(clients, 0) {}
    void reset() {
        std::fill(m_next.begin(), m_next.end(), 0);
        m_received = m_outOfOrder = 0;
    }
    void see(std::string_view text) {
        ++m_received;
        std::size_t client = 0, sequence = 0;
        if (std::sscanf(std::string(text).c_str(), "c%zu:%zu", &client, &sequence) != 2 ||
            client >= m_next.size() || sequence != m_next[client]) {
            ++m_outOfOrder;
            return;
        }
        ++m_next[client];
    }
    std::size_t received() const { return m_received; }
    std::size_t outOfOrder() const { return m_outOfOrder; }
    std::size_t next(std::size_t client) const { return m_next[client]; }

  private:
    std::vector<std::size_t> m_next;
    std::size_t m_received = 0;
    std::size_t m_outOfOrder = 0;
};

class CountingComponent : public CVJComponent {
  public:
    CountingComponent(CMOPSockServer *server, std::unique_ptr<CVJComponentConnection> connection,
                      OrderCheck *check)
        : CVJComponent(server, std::move(connection)), m_check(check) {}
    int onRequest(CMOPSockClient *, CMOPParser *document) override {
        auto *xml = dynamic_cast<CXMLMOPParser *>(document);
        kiv::com::ComPtr<_MOPMethods> methods;
        if (xml)
            xml->getParser()->get_methods(methods.put());
        kiv::com::ComPtr<IDispatch> first;
        if (methods)
            methods->get_Item(0, first.put());
        auto send = first.as<_MOPSendMOML>();
        kiv::com::Bstr data;
        if (send)
            send->get_Data(data.put());
        m_check->see(data.utf8());
        return 0;
    }

  private:
    OrderCheck *m_check;
};

class CountingFactory : public CVJComponentFactory {
  public:
    CountingFactory(CVJServer *server, OrderCheck *check)
        : CVJComponentFactory(CVJResource::KindVJOUT, server), m_check(check) {}
    std::unique_ptr<CVJComponent> create(const std::string &, CVJServer *server,
                                         std::unique_ptr<CVJComponentConnection> c) override {
        return std::make_unique<CountingComponent>(server, std::move(c), m_check);
    }

  private:
    OrderCheck *m_check;
};

// Connects `clients` clients, at most five at a time (the listen backlog),
// lets each send its connection and `documents` requests in one stream, and
// disconnects them all.
void runLoad(CVJServer &server, OrderCheck &check, std::size_t clients, std::size_t documents) {
    check.reset();
    auto *assign = static_cast<CResponsibleImplementOfSet *>(server.getAssignComponent());
    CResponsibleImplementOfSet *entry = nullptr;
    std::vector<std::unique_ptr<RawClient>> peers;
    for (std::size_t first = 0; first < clients; first += 5) {
        const std::size_t last = std::min(clients, first + 5);
        for (std::size_t i = first; i < last; ++i)
            peers.push_back(std::make_unique<RawClient>(server.serverPort()));
        ASSERT_TRUE(waitUntil([&] { return assign->getClients().size() == last - first; }));
        for (std::size_t i = first; i < last; ++i) {
            std::string stream = connectionDocument("VJOUT") + '\0';
            for (std::size_t n = 0; n < documents; ++n)
                stream += "<mop><send>c" + std::to_string(i) + ":" + std::to_string(n) +
                          "</send></mop>" + '\0';
            peers[i]->send(stream);
        }
        ASSERT_TRUE(waitUntil([&] { return assign->getClients().empty(); }));
    }
    ASSERT_TRUE(waitUntil([&] { return check.received() == clients * documents; }, 120000));
    EXPECT_EQ(check.outOfOrder(), 0u);
    for (std::size_t i = 0; i < clients; ++i)
        ASSERT_EQ(check.next(i), documents) << "client " << i;
    entry = server.getResource()->find(CVJResource::KindVJOUT, "_default");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getClients().size(), clients);
    peers.clear(); // aborts every connection
    ASSERT_TRUE(waitUntil([&] { return entry->getClients().empty(); }));
    flushDeferredDeletes();
}

TEST(Load, TwoHundredClientsFiveHundredDocumentsEach) {
    constexpr std::size_t kClients = 200;
    constexpr std::size_t kDocuments = 500;
    OrderCheck check(kClients);
    CVJResource resource;
    CVJServer server(&resource);
    server.addSegment(std::make_unique<CVJSegment>(
        &server, std::make_unique<CountingFactory>(&server, &check), "VJOUT"));
    ASSERT_TRUE(server.listen(0, QHostAddress::LocalHost));

    // A first round loads the modules and fills Qt's and the allocator's
    // caches; the second must give back everything it took.
    runLoad(server, check, kClients, 10);
    const std::size_t before = allocatedBytes();
    runLoad(server, check, kClients, kDocuments);
    const std::size_t after = allocatedBytes();
    // One client and its socket take well over 1 KiB: a leak of the
    // clients would pass this by far.
    EXPECT_LT(after, before + 64 * 1024) << "before " << before << ", after " << after;
}

} // namespace
