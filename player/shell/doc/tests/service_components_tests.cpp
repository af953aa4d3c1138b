// The service components over real sockets: greetings of the four services,
// display MOML fanned out per entry and merged into the entry's state, view
// MOML to every view client, and requests that fail inside an engine or a
// merge, or a display entry that cannot be built.
#include "DocTestSupport.h"

#include "server/MOP.h"
#include "server/ServiceComponents.h"

#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

namespace {

using doctest::connection;
using doctest::RawClient;
using doctest::ServerLog;

// Checks over loopback sockets what clients receive and what the server's components keep. A
// connection document names a service and an entry; a controller's request runs on its entry's
// engine, and the resulting display MOML goes to the display clients of the destination entry and
// into the merged state that greets later clients. Delivery is asynchronous, so tests wait for a
// message count before reading an index, and index 0 is the greeting where there is one. To show
// that nothing more arrived, a test drops the clients first or relies on a later reply. The
// failure tests swap the registry for a short scope so that objects cannot be made.
constexpr std::string_view kOnlyResult = "<state>false</state><result>true</result>";
const std::string kResultConnection = "<moml><resultConnection/></moml>";
// The engine turns each parameter into one element, with the parameter as target and the effect
// number as text: parameters 0 and 12 with effect 3 give two elements.
const std::string kSelectEffect = R"(<mop><selectEffect effectNumber="3"><parameters>)"
                                  "<parameter>0</parameter><parameter>12</parameter>"
                                  "</parameters></selectEffect></mop>";
// Compared byte for byte, including the space the engine writes before the closing bracket.
const std::string kSelectEffectMOML = R"(<moml><selectEffect target="0" >3</selectEffect>)"
                                      R"(<selectEffect target="12" >3</selectEffect></moml>)";
// Answered to the controller itself, so the tests also use it as a marker: once its answer is
// there, the requests sent earlier on that connection have been handled.
const std::string kThumbnailSize = "<mop><getEnvironment>ThumbnailSize</getEnvironment></mop>";
const std::string kThumbnailAnswer =
    R"(<moml><environment name="ThumbnailSize" >64,48</environment></moml>)";

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
std::size_t occurrences(const std::string &text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class ServiceComponents : public doctest::DocFixture {
  protected:
    // No extra profile text, but with stores, because the repository tests need the sample
    // repository and its service.
    void SetUp() override { start({}, true); }

    // Waits until the component of the entry holds `count` clients.
    bool waitAttached(CVJResource &resource, int kind, const std::string &entry,
                      std::size_t count) {
        // The component is looked up again at each poll, since it may not exist until the server
        // has read the client's connection document.
        return doctest::waitUntil([&] {
            CVJComponent *component = resource.find(kind, entry);
            return component && component->getClients().size() == count;
        });
    }
    // Everything the server sent before this is in the clients: the document
    // drops every client, and each connection ends after what was queued.
    void dropClients(const std::vector<RawClient *> &clients) {
        // The clients' owners must stay alive through this call, because the list holds plain
        // pointers to them.
        doc->clearServices();
        for (RawClient *client : clients)
            EXPECT_TRUE(client->waitClosed());
    }
};

TEST_F(ServiceComponents, DisplayClientIsGreetedWithTheMergedStateOfItsEntry) {
    auto client = connect(vjPort(), connection("VJIN"), 1);
    const std::string greeting = client->messages().at(0);
    EXPECT_EQ(greeting.rfind("<moml><play />", 0), 0u) << greeting;
    // 7 is the length of the closing tag, so this compares the end of the greeting.
    EXPECT_EQ(greeting.substr(greeting.size() - 7), "</moml>");
    EXPECT_EQ(occurrences(greeting, "<moml>"), 1u);
    // The engine's initialise MOML went into the state, wrapped once.
    auto *component = dynamic_cast<COnAirComponent *>(vjResource.find(0, "_default"));
    ASSERT_NE(component, nullptr);
    // getMOML() returns the state without its outer element; the greeting adds exactly one around
    // it.
    EXPECT_EQ(greeting, "<moml>" + component->getMOML() + "</moml>");
}

TEST_F(ServiceComponents, StartupClientSeesTheDefaultEnginesStartUpDocumentOnly) {
    auto startup = connect(vjPort(), connection("VJIN", "_startup"), 1);
    // No "_default" client has connected yet, so finding the engine without asking for it to be
    // made shows that the startup client brought it into being.
    CMOP *engine = doc->getMOP("_default", false);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(startup->messages().at(0), engine->getInitialMOML());
    // The resource files the component under "_startup", while the component itself reports an
    // empty name.
    EXPECT_EQ(vjResource.find(0, "_startup")->getName(), "");

    // Display MOML for "_startup" and for "_default" never reaches it.
    auto controller = connect(vjPort(), connection("VJOUT", "_default", kOnlyResult), 1);
    auto display = connect(vjPort(), connection("VJIN"), 1);
    controller->send(kSelectEffect);
    controller->send(R"(<mop><send destination="_startup"><play/></send></mop>)");
    // The answer to this request is the controller's second message, after its greeting. Waiting
    // for it ensures that both earlier requests have run before the clients are dropped; otherwise
    // the count of one could pass too early.
    controller->send(kThumbnailSize);
    doc->sendToOnAir("<moml><stop/></moml>", "_startup");
    ASSERT_TRUE(controller->waitMessages(2));
    ASSERT_TRUE(display->waitMessages(2));
    dropClients({startup.get(), controller.get(), display.get()});
    EXPECT_EQ(startup->messages().size(), 1u);
}

struct ControllerGreeting {
    const char *name;
    // Empty means a connection document without notify flags, which makes the server fall back to
    // its defaults.
    std::string notify;
    const char *expectedStart; // nullptr: no greeting
    const char *expectedEnd;
};

// The base fixture is already a gtest test, so only the parameter interface is added;
// TestWithParam would bring in a second test base.
class ControllerGreetings : public ServiceComponents,
                            public ::testing::WithParamInterface<ControllerGreeting> {};

TEST_P(ControllerGreetings, FollowTheNotifyFlags) {
    const ControllerGreeting &c = GetParam();
    // Waits for no greeting, because one of the cases must not get any.
    auto client = connect(vjPort(), connection("VJOUT", "_default", c.notify), 0);
    // The reply to a first request comes after any greeting.
    client->send(kThumbnailSize);
    const std::size_t greetings = c.expectedStart ? 1 : 0;
    ASSERT_TRUE(client->waitMessages(greetings + 1));
    const std::vector<std::string> messages = client->messages();
    EXPECT_EQ(messages.back(), kThumbnailAnswer);
    if (!c.expectedStart) {
        // The answer being the sole message proves the silence: a greeting would have come before
        // it.
        EXPECT_EQ(messages.size(), 1u);
        return;
    }
    const std::string &greeting = messages.front();
    EXPECT_EQ(greeting.rfind(c.expectedStart, 0), 0u) << greeting;
    EXPECT_EQ(greeting.substr(greeting.size() - std::string_view(c.expectedEnd).size()),
              c.expectedEnd);
}

// The name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    ServiceComponents, ControllerGreetings,
    ::testing::Values(
        ControllerGreeting{"Silent", "<state>false</state><result>false</result>", nullptr, ""},
        ControllerGreeting{"ResultOnly", std::string(kOnlyResult),
                           "<moml><resultConnection/></moml>", "</moml>"},
        ControllerGreeting{"Defaults", "",
                           R"(<moml><current type="PlayList" target="0" parameter="0"  > <items>)",
                           "</moml>"},
        ControllerGreeting{"StateAndResult", "<state>true</state><result>true</result>",
                           R"(<moml><current type="PlayList" target="0" parameter="0"  > <items>)",
                           "<resultConnection/></moml>"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServiceComponents, RepositoryClientGetsTheResultOnlyWhenItAskedForIt) {
    const std::string service = doc->getRepositoryServiceName();
    auto asking = connect(repositoryPort(), connection(service, "R", kOnlyResult), 1);
    EXPECT_EQ(asking->messages().at(0), kResultConnection);
    auto silent = connect(repositoryPort(), connection(service, "R"), 0);
    // The silent client receives nothing to wait for, so the attached count of two is the sign
    // that its connection document has been handled. Dropping it earlier could pass without
    // testing anything.
    ASSERT_TRUE(waitAttached(repositoryResource, 0, "R", 2));
    dropClients({asking.get(), silent.get()});
    EXPECT_TRUE(silent->messages().empty());
    EXPECT_EQ(asking->messages().size(), 1u);
}

TEST_F(ServiceComponents, RepositoryRequestsRunAgainstTheEntrysRepository) {
    EXPECT_EQ(doc->getRepositoryServiceName(), "REPOSITORY");
    auto client = connect(repositoryPort(), connection("REPOSITORY", "sample", kOnlyResult), 1);
    // The value is stored and read back within one request, so the order of the elements matters:
    // "colour" must be put before it is fetched. "greeting" comes from the sample repository
    // instead.
    client->send(R"(<mop><putValue entryID="colour"><c>red</c></putValue>)"
                 R"(<getValue entryID="greeting"/><getValue entryID="colour"/></mop>)");
    ASSERT_TRUE(client->waitMessages(2));
    const std::string reply = client->messages().at(1);
    EXPECT_NE(reply.find("<text>hello</text>"), std::string::npos) << reply;
    EXPECT_NE(reply.find("<c>red</c>"), std::string::npos) << reply;
    // Looked up without asking for it to be made, so the repository found is the one the client's
    // entry already uses.
    EXPECT_NE(doc->getRepository("sample", false), nullptr);
}

TEST_F(ServiceComponents, DisplayMOMLReachesTheDestinationEntrysClientsAndItsState) {
    auto first = connect(vjPort(), connection("VJIN"), 1);
    auto second = connect(vjPort(), connection("VJIN"), 1);
    auto other = connect(vjPort(), connection("VJIN", "B"), 1);
    auto controller = connect(vjPort(), connection("VJOUT", "_default", kOnlyResult), 1);

    // Names no destination, so the output goes to the controller's own entry, "_default", and to
    // both of its display clients.
    controller->send(kSelectEffect);
    ASSERT_TRUE(first->waitMessages(2));
    ASSERT_TRUE(second->waitMessages(2));
    EXPECT_EQ(first->messages().at(1), kSelectEffectMOML);
    EXPECT_EQ(second->messages().at(1), kSelectEffectMOML);

    // With a destination only that entry's clients get it.
    controller->send(R"(<mop><selectEffect effectNumber="5" destination="B"><parameters>)"
                     "<parameter>1</parameter></parameters></selectEffect></mop>");
    ASSERT_TRUE(other->waitMessages(2));
    EXPECT_EQ(other->messages().at(1),
              R"(<moml><selectEffect target="1" >5</selectEffect></moml>)");

    // A latecomer starts from the merged state: one document, wrapped once.
    auto late = connect(vjPort(), connection("VJIN"), 1);
    const std::string greeting = late->messages().at(0);
    EXPECT_EQ(occurrences(greeting, "<moml>"), 1u) << greeting;
    EXPECT_NE(greeting.find(R"(<selectEffect target="0" >3</selectEffect>)"), std::string::npos)
        << greeting;

    dropClients({first.get(), second.get(), other.get(), controller.get(), late.get()});
    // Two each: the greeting and the one effect meant for that entry. A third message would mean
    // that an effect had crossed between "_default" and "B".
    EXPECT_EQ(first->messages().size(), 2u);
    EXPECT_EQ(other->messages().size(), 2u);
}

TEST_F(ServiceComponents, OneRequestsDisplayDocumentsAreMergedInTheOrderTheyWereSent) {
    // A take turns into two display documents; they reach the clients
    // first and join the state afterwards, the later one over the earlier.
    auto display = connect(vjPort(), connection("VJIN"), 1);
    auto controller = connect(vjPort(), connection("VJOUT", "_default", kOnlyResult), 1);
    // Text inside the send element is passed on as written, without a space before the bracket,
    // while the engine writes its own element with one. That difference lets the checks below tell
    // the two documents apart.
    controller->send("<mop><send><selectEffect target=\"0\">2</selectEffect></send>"
                     R"(<selectEffect effectNumber="3"><parameters><parameter>0</parameter>)"
                     "</parameters></selectEffect></mop>");
    ASSERT_TRUE(display->waitMessages(3));
    EXPECT_EQ(display->messages().at(1), R"(<moml><selectEffect target="0">2</selectEffect></moml>)");
    EXPECT_EQ(display->messages().at(2), R"(<moml><selectEffect target="0" >3</selectEffect></moml>)");

    auto *component = dynamic_cast<COnAirComponent *>(vjResource.find(0, "_default"));
    ASSERT_NE(component, nullptr);
    EXPECT_NE(component->getMOML().find(R"(<selectEffect target="0" >3</selectEffect>)"),
              std::string::npos)
        << component->getMOML();
    auto late = connect(vjPort(), connection("VJIN"), 1);
    EXPECT_EQ(late->messages().at(0), "<moml>" + component->getMOML() + "</moml>");
    // The pattern stops after the target attribute, so it matches either spelling. One match means
    // that effect 3 replaced effect 2 for target 0 instead of joining it.
    EXPECT_EQ(occurrences(late->messages().at(0), "<selectEffect target=\"0\""), 1u)
        << late->messages().at(0);
}

TEST_F(ServiceComponents, StateKeepsNoUntargetedLoad) {
    auto display = connect(vjPort(), connection("VJIN"), 1);
    // Clients already connected still get the load, but it must not enter the state, or every
    // later client would be told to load it again.
    doc->sendToOnAir("<moml><load>untargeted.swf</load></moml>", "_default");
    ASSERT_TRUE(display->waitMessages(2));
    EXPECT_EQ(display->messages().at(1), "<moml><load>untargeted.swf</load></moml>");
    auto late = connect(vjPort(), connection("VJIN"), 1);
    EXPECT_EQ(late->messages().at(0).find("untargeted.swf"), std::string::npos);
}

TEST_F(ServiceComponents, EveryViewClientGetsTheViewModeWhenAnotherConnects) {
    // The doubled backslashes are C++ escapes; the text on the wire has single ones.
    const std::string view = "<moml><setViewMode>WebContents</setViewMode>"
                             "<load>.\\Movies\\VJMovieClip\\startup.swf</load></moml>";
    auto first = connect(vjPort(), connection("VIEWIN"), 1);
    EXPECT_EQ(first->messages().at(0), view);
    auto second = connect(vjPort(), connection("VIEWIN"), 1);
    // The second client's arrival sends the view mode to every view client, so the first one now
    // holds it twice.
    ASSERT_TRUE(first->waitMessages(2));
    EXPECT_EQ(first->messages().at(1), view);
    EXPECT_EQ(second->messages().at(0), view);
}

// Requests that fail inside the engine: logged once, the document stopped,
// the same connection still served.
class FailingRequests : public ServiceComponents,
                        public ::testing::WithParamInterface<const char *> {};

TEST_P(FailingRequests, AreLoggedOnceAndKeepTheConnection) {
    auto controller = connect(vjPort(), connection("VJOUT", "_default", kOnlyResult), 1);
    // Opened after the client has connected, so that only lines caused by the requests are
    // counted.
    ServerLog log;
    controller->send(GetParam());
    controller->send(kThumbnailSize);
    ASSERT_TRUE(controller->waitMessages(2));
    // The marker's answer sits directly after the greeting, so the failed request sent no reply of
    // its own to the controller.
    EXPECT_EQ(controller->messages().at(1), kThumbnailAnswer);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines().at(0).find("CTransmissionComponent::onRequest()"), std::string::npos)
        << log.lines().at(0);
}

// The index in the second case, 99999999999, lies far beyond the 32-bit integer maximum of
// 2147483647.
INSTANTIATE_TEST_SUITE_P(
    ServiceComponents, FailingRequests,
    ::testing::Values(R"(<mop><load context="LinkMovie"><targets/></load></mop>)",
                      R"(<mop><load><targets><target type="index">99999999999</target>)"
                      "</targets></load></mop>"));

TEST_F(ServiceComponents, MergeFailureKeepsWhatWasMergedBefore) {
    auto display = connect(vjPort(), connection("VJIN"), 1);
    auto controller = connect(vjPort(), connection("VJOUT", "_default", kOnlyResult), 1);
    // Puts an effect into the state first, so that the comparison after the failure also covers
    // merged content and not just the start-up state.
    controller->send(kSelectEffect);
    ASSERT_TRUE(display->waitMessages(2));
    auto *component = dynamic_cast<COnAirComponent *>(vjResource.find(0, "_default"));
    ASSERT_NE(component, nullptr);
    const std::string before = component->getMOML();

    // The state's parser fails inside the merge when it cannot make the
    // document it reads the text into.
    ServerLog log;
    const std::string text = R"(<moml><link target="1">a</link></moml>)";
    {
        // Covers only the send. The steps after it need the normal registry again, and leaving the
        // scope restores it.
        kiv::test::ScopedEnv empty("KIV_REGISTRY",
                                   (kiv::test::tempDir() / "no-merge-registry.xml").c_str());
        EXPECT_EQ(doc->sendToOnAir(text, "_default"), 1);
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines().at(0).find("COnAirComponent::send()"), std::string::npos)
        << log.lines().at(0);
    // The link must be missing as a whole; a half-merged state would greet every later client.
    EXPECT_EQ(component->getMOML(), before);
    // The clients got the text before the merge failed, and the entry goes on.
    ASSERT_TRUE(display->waitMessages(3));
    // Index 2, after the greeting and the effect.
    EXPECT_EQ(display->messages().at(2), text);
    controller->send(kThumbnailSize);
    ASSERT_TRUE(controller->waitMessages(2));
    EXPECT_EQ(controller->messages().at(1), kThumbnailAnswer);
    auto late = connect(vjPort(), connection("VJIN"), 1);
    EXPECT_EQ(late->messages().at(0), "<moml>" + before + "</moml>");
}

TEST_F(ServiceComponents, DisplayEntryThatCannotBeBuiltRefusesTheClient) {
    // Requests still parse, but neither the state's parser nor an engine's
    // translators can be made.
    const std::filesystem::path registry = kiv::test::tempDir() / "mop-only-registry.xml";
    {
        kiv::test::ScopedEnv only("KIV_REGISTRY", registry.c_str());
        for (const char *module : {"libkivmsxml.so", "libkivMOP.so"})
            ASSERT_EQ(kiv::test::registerModule(module), S_OK) << module;
    }
    ServerLog log;
    // Declared outside the scope so that its messages can still be read once the normal registry
    // is back.
    std::unique_ptr<RawClient> client;
    {
        kiv::test::ScopedEnv only("KIV_REGISTRY", registry.c_str());
        client = connect(vjPort(), connection("VJIN", "C"), 0);
        // The wait has to happen inside the scope, because the server must handle the connection
        // document while the reduced registry is in force.
        EXPECT_TRUE(client->waitClosed());
    }
    EXPECT_TRUE(client->messages().empty());
    // The failed build must leave nothing under "C"; a leftover entry would stand in the way of
    // the later client that gets it built.
    EXPECT_EQ(vjResource.find(0, "C"), nullptr);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines().at(0).find("CPlayerComponentFactory::create()"), std::string::npos)
        << log.lines().at(0);

    // The entry is built at the next client once the modules are there.
    auto next = connect(vjPort(), connection("VJIN", "C"), 1);
    EXPECT_EQ(next->messages().at(0).rfind("<moml><play />", 0), 0u);
}

} // namespace
