// The VJ server on loopback: the connection handshake, services and
// entries, encodings, and the life of segments and entry components.
#include "VJTestSupport.h"

#include "server/VJAssignComponent.h"

#include "kivtext/text.h"

#include <gtest/gtest.h>

using namespace servertest;
using namespace std::string_literals;

namespace {

// Gives null unless the client has exactly one component and it is an entry component. Tests that
// compare the result thus also check that the client left the component it was first assigned to.
CVJComponent *componentOf(CMOPSockClient *client) {
    const CComponentCollection &components = client->getComponents();
    return components.size() == 1 ? dynamic_cast<CVJComponent *>(components[0]) : nullptr;
}

// Follows one client through the handshake: from the assign component to the entry component that
// the resource map lists under the same kind and name.
TEST(VJServer, ConnectionDocumentAttachesToTheEntryOfTheService) {
    VJServerFixture f;
    auto client = f.connect(
        "<mop><connection><name>VJOUT</name><entry>_default</entry><encoding>ShiftJIS</encoding>"
        "</connection></mop>");
    ASSERT_EQ(f.journal.events.size(), 1u);
    // A copy and not a reference: the later request adds another event to the vector, which may
    // move its elements.
    const Event connected = f.journal.events[0];
    EXPECT_EQ(connected.service, "VJOUT");
    EXPECT_EQ(connected.entry, "_default");
    CVJComponent *component = componentOf(connected.client);
    ASSERT_NE(component, nullptr);
    // The same entry name under another kind must stay empty, since each kind has its own map.
    EXPECT_EQ(f.resource.find(CVJResource::KindVJOUT, "_default"), component);
    EXPECT_EQ(f.resource.find(CVJResource::KindVJIN, "_default"), nullptr);
    EXPECT_TRUE(static_cast<CResponsibleImplementOfSet *>(f.server.getAssignComponent())
                    ->getClients()
                    .empty());
    auto *vjClient = dynamic_cast<CVJSockClient *>(connected.client);
    ASSERT_NE(vjClient, nullptr);
    // These are the settings of a connection document without a notify element: state messages on,
    // result messages off.
    EXPECT_TRUE(vjClient->getNotifyState());
    EXPECT_FALSE(vjClient->getNotifyResult());
    EXPECT_EQ(vjClient->getEncoding(), CVJSockClient::EncodingCodePage);

    // Later documents go to the entry component only; the connection
    // document itself was not a request.
    client->send("<mop><send>hello</send></mop>\0"s);
    ASSERT_TRUE(client->waitMessages(1));
    EXPECT_EQ(client->messages()[0], "<moml>hello</moml>");
    ASSERT_EQ(f.journal.count("request"), 1u);
    EXPECT_EQ(f.journal.events.back().text, "hello");
    EXPECT_EQ(f.journal.events.back().client, connected.client);
}

// A tool that sends its connection and one request and then ends its
// sending side gets the greeting and the answer.
TEST(VJServer, HalfClosingClientGetsGreetingAndAnswer) {
    VJServerFixture f;
    // Set before the client connects, because the greeting goes out as soon as it is attached.
    f.journal.greeting = "<moml>greeting</moml>";
    RawClient client(f.port());
    // Both documents go out in one piece and only the first has its NUL, so the second must be
    // recognized without one.
    client.send(connectionDocument("VJOUT") + '\0' + "<mop><send>hello</send></mop>");
    client.finish();
    // The server closes the connection by itself once the client has finished, and both messages
    // must have arrived by then, in this order.
    ASSERT_TRUE(client.waitClosed());
    EXPECT_EQ(client.messages(),
              (std::vector<std::string>{"<moml>greeting</moml>", "<moml>hello</moml>"}));
}

// Service names are compared with their case, so "vjout" is as unknown as "UNKNOWN". An empty name
// and the name "AssignComponent" are refused as well.
TEST(VJServer, RefusedServicesAreClosedWithoutAByte) {
    for (const char *service : {"vjout", "Vjout", "UNKNOWN", "", "AssignComponent"}) {
        SCOPED_TRACE(service);
        // A new server for each name, so the event list and the count of live clients start from
        // zero.
        VJServerFixture f;
        // With a greeting set, a client that was attached by mistake would receive something,
        // which makes the check for no bytes meaningful.
        f.journal.greeting = "<moml>greeting</moml>";
        RawClient client(f.port());
        client.send(connectionDocument(service) + '\0');
        ASSERT_TRUE(client.waitClosed());
        EXPECT_TRUE(client.received().isEmpty());
        EXPECT_TRUE(f.journal.events.empty());
        // Freed once the walk is over.
        auto *assign = static_cast<CResponsibleImplementOfSet *>(f.server.getAssignComponent());
        EXPECT_TRUE(assign->getClients().empty());
        EXPECT_EQ(f.server.liveClients, 0);
    }
}

// An encoding the server does not know would garble every text of the
// client; it is refused with a reply that says why, and logged.
TEST(VJServer, UnknownEncodingsAreRefusedWithAReply) {
    for (const char *encoding : {"EUC-JP", "utf-16", "latin1"}) {
        SCOPED_TRACE(encoding);
        VJServerFixture f;
        // Starts capturing before the client connects, so the message can't be missed.
        LogCapture log;
        f.journal.greeting = "<moml>greeting</moml>";
        RawClient client(f.port());
        client.send(connectionDocument("VJOUT", "_default", encoding) + '\0');
        ASSERT_TRUE(client.waitClosed());
        // The reply is the only message: the client was never attached, so no greeting goes out.
        EXPECT_EQ(client.messages(),
                  std::vector<std::string>{std::string(CVJAssignComponent::kUnknownEncodingReply)});
        EXPECT_TRUE(f.journal.events.empty());
        EXPECT_TRUE(log.contains("unknown encoding"));
    }
}

// Tells a missing entry from an empty one. Without the element the client joins "_default", while
// an empty element names an entry of its own, the empty string.
TEST(VJServer, EntryNamesAreTheirOwnEntries) {
    struct Case {
        const char *connection;
        const char *entry;
    };
    const Case cases[] = {
        {"<mop><connection><name>VJOUT</name></connection></mop>", "_default"},
        {"<mop><connection><name>VJOUT</name><entry>_default</entry></connection></mop>",
         "_default"},
        {"<mop><connection><name>VJOUT</name><entry></entry></connection></mop>", ""},
        {"<mop><connection><name>VJOUT</name><entry/></connection></mop>", ""},
        {"<mop><connection><name>VJOUT</name><entry>Session 1</entry></connection></mop>",
         "Session 1"},
    };
    VJServerFixture f;
    // Keeps the connections open until the end of the test. A client that went away would no
    // longer count among its component's clients.
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.connection);
        clients.push_back(f.connect(c.connection));
        ASSERT_FALSE(f.journal.events.empty());
        EXPECT_EQ(f.journal.events.back().entry, c.entry);
        EXPECT_EQ(componentOf(f.journal.events.back().client),
                  f.resource.find(CVJResource::KindVJOUT, c.entry));
    }
    CVJComponent *empty = f.resource.find(CVJResource::KindVJOUT, "");
    CVJComponent *byDefault = f.resource.find(CVJResource::KindVJOUT, "_default");
    ASSERT_NE(empty, nullptr);
    ASSERT_NE(byDefault, nullptr);
    EXPECT_NE(empty, byDefault);
    // Of the five connections two reach each of these components: the missing and the explicit
    // "_default", and the two spellings of an empty element.
    EXPECT_EQ(byDefault->getClients().size(), 2u);
    EXPECT_EQ(empty->getClients().size(), 2u);

    auto names = f.resource.enumerate(CVJResource::KindVJOUT);
    std::vector<std::string> listed;
    for (; !names->isEnd(); names->next())
        listed.push_back(names->getName());
    // The names come in byte order: the empty one first, then 'S' (0x53) before '_' (0x5F).
    EXPECT_EQ(listed, (std::vector<std::string>{"", "Session 1", "_default"}));
}

// A component is shared by kind and entry name together. The third client differs in the name and
// the fourth in the kind, so each gets another component.
TEST(VJServer, ClientsOfOneEntryShareItsComponent) {
    VJServerFixture f;
    auto first = f.connect(connectionDocument("VJIN", "_default"));
    auto second = f.connect(connectionDocument("VJIN", "_default"));
    auto other = f.connect(connectionDocument("VJIN", "stage"));
    auto controller = f.connect(connectionDocument("VJOUT", "_default"));
    // The journal lists the clients in the order they connected, so events 0 to 3 stand for first,
    // second, other and controller.
    CVJComponent *shared = componentOf(f.journal.events[0].client);
    EXPECT_EQ(componentOf(f.journal.events[1].client), shared);
    EXPECT_NE(componentOf(f.journal.events[2].client), shared);
    EXPECT_NE(componentOf(f.journal.events[3].client), shared);
    EXPECT_EQ(shared->getClients().size(), 2u);
    EXPECT_EQ(f.resource.find(CVJResource::KindVJIN, "_default"), shared);

    // A component reaches every client of its entry.
    for (CMOPSockClient *client : shared->getClients())
        client->sendText("<moml>to all</moml>");
    ASSERT_TRUE(first->waitMessages(1));
    ASSERT_TRUE(second->waitMessages(1));
    EXPECT_EQ(first->messages()[0], "<moml>to all</moml>");
    EXPECT_EQ(second->messages()[0], "<moml>to all</moml>");
    // Checked after both messages have arrived, when a message to this client would already have
    // been sent.
    EXPECT_TRUE(other->received().isEmpty());
}

// Encoding names and the flag values are read without regard to case, and Shift_JIS is known with
// and without the underscore. A flag that isn't given keeps its default, so the last case still
// has state on. An empty encoding means code page 932.
TEST(VJServer, HandshakeSetsEncodingAndNotifyFlags) {
    struct Case {
        const char *extra;
        const char *encoding;
        int mode;
        bool state;
        bool result;
    };
    const Case cases[] = {
        {"", "utf-8", CVJSockClient::EncodingUtf8, true, false},
        {"", "UTF-8", CVJSockClient::EncodingUtf8, true, false},
        {"", "Utf-8", CVJSockClient::EncodingUtf8, true, false},
        {"", "ShiftJIS", CVJSockClient::EncodingCodePage, true, false},
        {"", "SHIFT_JIS", CVJSockClient::EncodingCodePage, true, false},
        {"<notify><state>false</state><result>TRUE</result></notify>", "utf-8",
         CVJSockClient::EncodingUtf8, false, true},
        {"<notify><result>true</result></notify>", "", CVJSockClient::EncodingCodePage, true, true},
    };
    // One server serves all cases, so they also show that the settings belong to the client and
    // not to the entry it shares.
    VJServerFixture f;
    std::vector<std::unique_ptr<RawClient>> clients;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + c.extra);
        clients.push_back(f.connect("<mop><connection><name>VJOUT</name><encoding>"s + c.encoding +
                                    "</encoding>" + c.extra + "</connection></mop>"));
        auto *client = dynamic_cast<CVJSockClient *>(f.journal.events.back().client);
        ASSERT_NE(client, nullptr);
        EXPECT_EQ(client->getEncoding(), c.mode);
        EXPECT_EQ(client->getNotifyState(), c.state);
        EXPECT_EQ(client->getNotifyResult(), c.result);
    }
}

TEST(VJServer, JapaneseTextRoundTripsInBothEncodings) {
    const std::string japanese = "日本語の表示テキスト①～ソ"; // "～" and "①" differ in CP932
    const std::string greeting = "<moml>ようこそ</moml>";
    for (const char *encoding : {"utf-8", "ShiftJIS"}) {
        SCOPED_TRACE(encoding);
        const bool utf8 = std::string_view(encoding) == "utf-8";
        // Converts a text to the bytes the client's encoding uses. The same conversion serves for
        // what is sent and for what is expected back.
        auto onWire = [utf8](const std::string &text) {
            return utf8 ? text : kiv::text::utf8ToCp932(text);
        };
        VJServerFixture f;
        f.journal.greeting = greeting;
        auto client = f.connect(connectionDocument("VJOUT", "_default", encoding));
        // In code page 932 the second byte of both 表 and ソ is 0x5C, a backslash. Code that looked
        // at single bytes would damage them.
        client->send(onWire("<mop><send>" + japanese + "</send></mop>") + '\0');
        ASSERT_TRUE(client->waitMessages(2));
        EXPECT_EQ(client->messages()[0], onWire(greeting)) << "the greeting is converted too";
        EXPECT_EQ(client->messages()[1], onWire("<moml>" + japanese + "</moml>"));
        // The journal has the text in UTF-8 for both encodings, so a component doesn't have to
        // know how its client encodes.
        EXPECT_EQ(f.journal.events.back().text, japanese);
    }
}

// Characters code page 932 lacks: a UTF-8 client's reach the player whole;
// sent in the 8-bit mode they are replaced on an ordinary connection and
// become references on one that asks to keep every character.
TEST(VJServer, CharactersCodePage932LacksAreKeptOnlyWhereAsked) {
    struct Case {
        const char *encoding;
        bool keep;
        const char *sent;
        const char *received;
        const char *replied;
    };
    const Case cases[] = {
        {"utf-8", false, "한 ①", "한 ①", "한 ①"},
        {"ShiftJIS", false, "&#xD55C; ①", "한 ①", "? ①"},
        {"utf-8", true, "한 ①", "한 ①", "한 ①"},
        {"ShiftJIS", true, "&#xD55C; ①", "한 ①", "&#54620; ①"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.encoding) + (c.keep ? " keeping" : ""));
        // Only the way out differs between the cases. The 8-bit client sends the syllable as a
        // reference, which the parser resolves, so the player receives the same text in all four.
        const bool utf8 = std::string_view(c.encoding) == "utf-8";
        auto onWire = [utf8](const std::string &text) {
            return utf8 ? text : kiv::text::utf8ToCp932(text);
        };
        VJServerFixture f;
        auto client = f.connect(connectionDocument("VJOUT", "_default", c.encoding));
        auto *vjClient = dynamic_cast<CVJSockClient *>(f.journal.events.back().client);
        ASSERT_NE(vjClient, nullptr);
        // Set on the server's side of the connection, after the handshake and before the request,
        // so it is in force when the answer is converted.
        vjClient->setKeepsEveryCharacter(c.keep);
        client->send(onWire("<mop><send>"s + c.sent + "</send></mop>") + '\0');
        ASSERT_TRUE(client->waitMessages(1));
        EXPECT_EQ(f.journal.events.back().text, c.received);
        // Without the setting the syllable becomes a question mark. With it, it becomes the
        // decimal reference 54620, although the client had sent it as hexadecimal D55C.
        EXPECT_EQ(client->messages()[0], onWire("<moml>"s + c.replied + "</moml>"));
    }
}

// Double-byte characters whose second byte is ']' or '[' inside CDATA and
// comments: each document arrives whole, with or without its NUL, and the
// next request is still served.
TEST(VJServer, CodePage932TrailBytesDoNotEndADocument) {
    VJServerFixture f;
    auto client = f.connect(connectionDocument("VJOUT"));
    // The first character is 0x83 0x5D, and its second byte is also ']'. Followed by "]>" the
    // bytes look like the end of the CDATA section, and the closing tags after them would then
    // seem to end the document. The real end comes only after this text.
    const std::string cdata = "\x83\x5d]>\x83\x5d</send></mop>";
    client->send("<mop><send><![CDATA["s + cdata + "]]></send></mop>" + '\0');
    const std::string comment = "<!-- \x81\x5b -->";
    client->send("<mop><send>" + comment + "</send></mop>");
    // Here the trail byte is '[' inside the square brackets of the DOCTYPE. Counted as a bracket,
    // it would leave the subset open and the document without an end.
    client->send("<!DOCTYPE mop [<!-- \x81\x5b -->]><mop><send>with subset</send></mop>"s);
    client->send("<mop><send>last</send></mop>\0"s);
    ASSERT_TRUE(client->waitMessages(3));
    // Waits on the journal as well as on the answers, because the checks below read up to index 4:
    // event 0 is the connection, 1 to 4 are the requests.
    ASSERT_TRUE(waitUntil([&] { return f.journal.count("request") == 4; }));
    EXPECT_EQ(f.journal.events[1].text, kiv::text::cp932ToUtf8("<![CDATA[" + cdata + "]]>"));
    EXPECT_EQ(f.journal.events[2].text, kiv::text::cp932ToUtf8(comment));
    EXPECT_EQ(f.journal.events[4].text, "last");
}

// Each invalid sequence becomes one replacement character.
TEST(VJServer, InvalidUtf8IsReplacedNotDropped) {
    VJServerFixture f;
    auto client = f.connect(connectionDocument("VJOUT", "_default", "utf-8"));
    // The literal is split because a hexadecimal escape takes in all hex digits after it, and 'b'
    // and 'c' are such digits. The bytes 0xE6 0x97 are the first two of the three that make 日. Cut
    // short they count as one invalid sequence, so they give one replacement character and not
    // two.
    client->send("<mop><send>a\xff"
                 "b\xe6\x97"
                 "c日本</send></mop>\0"s);
    ASSERT_TRUE(client->waitMessages(1));
    EXPECT_EQ(f.journal.events.back().text, "a\uFFFDb\uFFFDc日本");
    EXPECT_EQ(client->messages()[0], "<moml>a\uFFFDb\uFFFDc日本</moml>");
}

// The order inside a document counts too: the first one does hold a connection, but behind a send,
// so it is not taken.
TEST(VJServer, ConnectionMethodMustComeFirst) {
    VJServerFixture f;
    RawClient client(f.port());
    // Neither a send before the connection, nor a text that is no XML, nor
    // an empty MOP document attaches the client; it stays open.
    client.send("<mop><send>x</send><connection><name>VJOUT</name></connection></mop>\0"s);
    // Three documents in one piece, each ended by its NUL. A bad one must not swallow the good one
    // that follows.
    client.send("not a document\0<mop/>\0<other/>\0"s);
    client.send(connectionDocument("VJOUT") + '\0');
    ASSERT_TRUE(waitUntil([&] { return f.journal.count("connect") == 1; }));
    // The connection is the only event, so the earlier documents were passed over and not kept as
    // requests for later.
    EXPECT_EQ(f.journal.events.size(), 1u);
    EXPECT_FALSE(client.isClosed());
}

// Once attached, a client can't change its service. The second connection document goes to the
// entry component like any other, and the client is still listed under VJOUT.
TEST(VJServer, AttachedClientSendsConnectionDocumentsAsRequests) {
    VJServerFixture f;
    auto client = f.connect(connectionDocument("VJOUT"));
    client->send(connectionDocument("VJIN") + '\0');
    ASSERT_TRUE(client->waitMessages(1));
    EXPECT_EQ(f.journal.count("connect"), 1u);
    EXPECT_EQ(f.journal.events.back().service, "VJOUT");
    EXPECT_EQ(f.journal.events.back().text, "connection:VJIN");
}

TEST(VJServer, DocumentsWithoutNulAreServedTheSame) {
    VJServerFixture f;
    RawClient client(f.port());
    const std::string connection = connectionDocument("VJOUT");
    // The first send stops in the middle of the connection document. The server must hold this
    // part until the rest arrives.
    client.send(connection.substr(0, 20));
    // Completes the connection and brings a request right behind it. The client has to be attached
    // before that request is handed on, though both came in the same data.
    client.send(connection.substr(20) + "<mop><send>one</send></mop>");
    // The line break between the documents must not be taken as part of the next one.
    client.send("\r\n<mop><send>two</send></mop>");
    ASSERT_TRUE(client.waitMessages(2));
    EXPECT_EQ(client.messages(),
              (std::vector<std::string>{"<moml>one</moml>", "<moml>two</moml>"}));
}

TEST(VJServer, SegmentThatRefusesTheClientClosesIt) {
    VJServerFixture f;
    // The last argument makes this segment turn down each client. The service name is known, so
    // the refusal comes from the segment and not from the lookup by name.
    f.addSegment("REFUSE", CVJResource::KindVJIN, true);
    RawClient client(f.port());
    client.send(connectionDocument("REFUSE") + '\0');
    ASSERT_TRUE(client.waitClosed());
    EXPECT_TRUE(client.received().isEmpty());
}

// Removing a segment closes its clients and takes its components out of the resource. The same
// service name can then be registered again and starts with a new component.
TEST(VJServer, RemovingSegmentsDropsTheirComponentsAndClients) {
    VJServerFixture f;
    auto old = f.connect(connectionDocument("VJOUT", "_default"));
    auto viewer = f.connect(connectionDocument("VIEWIN", "_default"));
    CVJComponent *oldComponent = f.resource.find(CVJResource::KindVJOUT, "_default");
    ASSERT_NE(oldComponent, nullptr);
    for (CVJSegment *segment : f.segments)
        EXPECT_TRUE(f.server.removeSegment(segment));
    // Emptied after the loop, since changing the list while walking it would invalidate the
    // iteration.
    f.segments.clear();
    EXPECT_TRUE(old->waitClosed());
    EXPECT_TRUE(viewer->waitClosed());
    // An empty kind still gives an enumerator, one that is at its end from the start.
    for (int kind : {0, 1, 2})
        EXPECT_TRUE(f.resource.enumerate(kind)->isEnd());

    f.addSegment("VJOUT", CVJResource::KindVJOUT);
    auto fresh = f.connect(connectionDocument("VJOUT", "_default"));
    EXPECT_NE(f.resource.find(CVJResource::KindVJOUT, "_default"), nullptr);
    EXPECT_EQ(componentOf(f.journal.events.back().client),
              f.resource.find(CVJResource::KindVJOUT, "_default"));
}

// The player re-registers its segments when a new document starts; should
// that happen while a request is being handled, the old components and
// their clients stay until the request is done.
TEST(VJServer, SegmentsReRegisteredDuringARequestGoWhenItIsDone) {
    VJServerFixture f;
    auto controller = f.connect(connectionDocument("VJOUT"));
    auto display = f.connect(connectionDocument("VJIN"));
    ASSERT_EQ(f.server.liveClients, 2);
    bool reset = false;
    // Runs while the server is handling the controller's request, so the segments are removed with
    // that client still in use further up the call chain.
    f.journal.onRequest = [&](CMOPSockClient *) {
        // The exchange returns the old value and sets the flag, so the first request replaces the
        // segments and a later one would leave them alone.
        if (std::exchange(reset, true))
            return;
        for (CVJSegment *segment : f.segments)
            EXPECT_TRUE(f.server.removeSegment(segment));
        f.segments.clear();
        f.addSegment("VJIN", CVJResource::KindVJIN);
        f.addSegment("VJOUT", CVJResource::KindVJOUT);
        f.addSegment("VIEWIN", CVJResource::KindVIEWIN);
    };
    controller->send("<mop><send>go</send></mop>\0"s);
    // The controller is closed as well, not just the display: it belongs to an old component. Its
    // answer must have gone out before that.
    ASSERT_TRUE(controller->waitClosed());
    EXPECT_EQ(controller->messages(), std::vector<std::string>{"<moml>go</moml>"})
        << "what the request answered still goes out";
    EXPECT_TRUE(display->waitClosed());
    EXPECT_EQ(f.server.liveClients, 0);
    // The new segments are registered by now but have no components yet, since these are made when
    // a client connects.
    for (int kind : {0, 1, 2})
        EXPECT_TRUE(f.resource.enumerate(kind)->isEnd());

    // The new segment serves the same name, and the client finds the component that the resource
    // now lists.
    auto fresh = f.connect(connectionDocument("VJOUT"));
    EXPECT_EQ(componentOf(f.journal.events.back().client),
              f.resource.find(CVJResource::KindVJOUT, "_default"));
}

// The factory passes kinds 0 to 2 on as they are and registers any other tested kind, here 3 and
// 7, as kind 0.
TEST(VJServer, FactoryRegistersEntryComponentsByKind) {
    struct Case {
        int factoryKind;
        int registeredKind;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {7, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factoryKind);
        CVJResource resource;
        CVJServer server(&resource);
        Journal journal;
        RecordingFactory factory(c.factoryKind, &server, &journal, "S");
        // The caller owns the component, while the resource just refers to it. The component has
        // to take itself out of the maps when it is destroyed.
        std::unique_ptr<CVJComponent> component = factory.createComponent("e");
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->getConnection()->getEntryName(), "e");
        EXPECT_EQ(component->getConnection()->getResource(), &resource);
        for (int kind : {0, 1, 2})
            EXPECT_EQ(resource.find(kind, "e"),
                      kind == c.registeredKind ? component.get() : nullptr);
        // Registered elsewhere too, it leaves every map when it goes.
        resource.add((c.registeredKind + 1) % 3, "alias", component.get());
        // The alias above went into the next kind, so kind 2 wraps to (2 + 1) % 3 = 0. Destroying
        // the component must remove both entries, though they differ in kind and name.
        component.reset();
        for (int kind : {0, 1, 2})
            EXPECT_TRUE(resource.enumerate(kind)->isEnd());
    }
}

// Uses the map without any network traffic. Names are told apart by case, and kinds outside 0 to 2
// are ignored when adding.
TEST(VJServer, ResourceMapsByKindAndName) {
    CVJResource resource;
    CVJServer server(&resource);
    // Declared after the resource and the server, so they are destroyed first. A component leaves
    // the resource's maps when it goes, so the resource must still exist then.
    CVJComponent a(&server, nullptr), b(&server, nullptr);
    resource.add(CVJResource::KindVIEWIN, "x", &a);
    resource.add(CVJResource::KindVIEWIN, "x", &b); // replaces
    resource.add(CVJResource::KindVIEWIN, "\xe6\x97\xa5", &a);
    resource.add(CVJResource::KindVIEWIN, "X", &a);
    resource.add(3, "x", &a);
    resource.add(-1, "x", &a);
    EXPECT_EQ(resource.find(CVJResource::KindVIEWIN, "x"), &b);
    EXPECT_EQ(resource.find(3, "x"), nullptr);
    // An unknown kind gives a null enumerator, while a known kind without entries gives an empty
    // one. Callers that pass a kind from outside have to tell the two apart.
    EXPECT_EQ(resource.enumerate(3), nullptr);
    auto names = resource.enumerate(CVJResource::KindVIEWIN);
    std::vector<std::string> listed;
    for (; !names->isEnd(); names->next())
        listed.push_back(names->getName());
    // Sorted by bytes: 'X' is 0x58, 'x' is 0x78, and the Japanese name starts with 0xE6. The
    // second add for "x" replaced the first, so the name is listed once.
    EXPECT_EQ(listed, (std::vector<std::string>{"X", "x", "\xe6\x97\xa5"}));
    // Past the end the name is empty. As an empty string can also be a valid entry name, isEnd()
    // is what decides.
    EXPECT_EQ(names->getName(), "");
    // Drops the entries only. Both components are local variables and live on until the test ends.
    resource.clear();
    EXPECT_EQ(resource.find(CVJResource::KindVIEWIN, "x"), nullptr);
}

} // namespace
