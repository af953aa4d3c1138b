// The player document: segment registration at the first and later new
// documents, the reset question, engines and repositories by entry, display
// MOML to the entries, and what the state and session commands address.
#include "DocTestSupport.h"

#include "server/MOP.h"

#include "kivtest/registry.h"
#include "kivtest/scopedenv.h"

#include <gtest/gtest.h>

namespace {

using doctest::connection;
using doctest::RawClient;

// Calls the player document directly and reads the effects from loopback clients, the recorded
// questions and the recorded state calls. The profile below switches on the reset and exit
// questions and gives each its own text, so a test can tell from ui.asked which one was put. By
// the time a test body runs, the segments are registered and session slots 2 and 5 are named. The
// parameterized suite at the end needs none of this, since it only maps command ids to slots and
// state files.
const std::string kResetProfile = "<MAIN_WINDOW_QUERY_RESET>TRUE</MAIN_WINDOW_QUERY_RESET>"
                                  "<MAIN_WINDOW_RESET_MESSAGE>Reset?</MAIN_WINDOW_RESET_MESSAGE>"
                                  "<MAIN_WINDOW_QUERY_EXIT>TRUE</MAIN_WINDOW_QUERY_EXIT>"
                                  "<MAIN_WINDOW_EXIT_MESSAGE>Exit?</MAIN_WINDOW_EXIT_MESSAGE>"
                                  "<REPOSITORY_SERVICE_NAME>REPOSITORY</REPOSITORY_SERVICE_NAME>";

class PlayerDocument : public doctest::DocFixture {
  protected:
    void SetUp() override { start(kResetProfile, true); }

    // One client of each service, each greeted.
    struct Clients {
        // The struct owns the connections; the raw pointers from all() are valid only while it
        // lives.
        std::unique_ptr<RawClient> display, controller, view, repository;
        std::vector<RawClient *> all() const {
            return {display.get(), controller.get(), view.get(), repository.get()};
        }
    };
    Clients connectAll() {
        Clients c;
        c.display = connect(vjPort(), connection("VJIN"), 1);
        c.controller =
            connect(vjPort(), connection("VJOUT", "_default", "<result>true</result>"), 1);
        c.view = connect(vjPort(), connection("VIEWIN"), 1);
        // A repository client is greeted only if its notify element asks for the result. Without
        // that markup the wait for one message would not be met.
        c.repository =
            connect(repositoryPort(), connection("REPOSITORY", "R", "<result>true</result>"), 1);
        return c;
    }
};

TEST_F(PlayerDocument, FirstNewDocumentRegistersTheSegmentsWithoutAsking) {
    std::vector<std::string> names = segmentNames(*vjServer);
    // Sorted so that the check does not depend on the order in which the server lists its
    // segments.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"VIEWIN", "VJIN", "VJOUT"}));
    EXPECT_EQ(segmentNames(*repositoryServer), std::vector<std::string>{"REPOSITORY"});
    EXPECT_TRUE(ui.asked.empty());
}

TEST_F(PlayerDocument, DeclinedResetKeepsClientsAndEngines) {
    Clients clients = connectAll();
    ui.answer = false;
    // Declining makes OnNewDocument() return false with the engines, segments and connections left
    // as they were.
    EXPECT_FALSE(doc->OnNewDocument());
    EXPECT_EQ(ui.asked, std::vector<std::string>{"Reset?"});
    EXPECT_NE(doc->getMOP("_default", false), nullptr);

    // Sending after the refusal shows that the display segment still routes. The text is message 1
    // because message 0 is the greeting.
    doc->sendToOnAir("<moml><stop/></moml>", "_default");
    ASSERT_TRUE(clients.display->waitMessages(2));
    EXPECT_EQ(clients.display->messages().at(1), "<moml><stop/></moml>");
    for (RawClient *client : clients.all())
        EXPECT_FALSE(client->isClosed());
}

TEST_F(PlayerDocument, AcceptedResetDropsEveryClientEngineAndRepository) {
    Clients clients = connectAll();
    // No client connects to "B", so this covers an engine that exists only because it was asked
    // for here.
    ASSERT_NE(doc->getMOP("B", true), nullptr);
    ui.answer = true;
    EXPECT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(ui.asked.size(), 1u);
    for (RawClient *client : clients.all())
        EXPECT_TRUE(client->waitClosed());
    // Looked up with false, because true would make a new engine and hide whether the old one was
    // dropped.
    EXPECT_EQ(doc->getMOP("_default", false), nullptr);
    EXPECT_EQ(doc->getMOP("B", false), nullptr);
    EXPECT_EQ(doc->getRepository("R", false), nullptr);
    // The segments are back for the next clients.
    auto display = connect(vjPort(), connection("VJIN"), 1);
    // rfind with position 0 matches only at the very start, so this is a prefix test.
    EXPECT_EQ(display->messages().at(0).rfind("<moml><play />", 0), 0u);
}

TEST_F(PlayerDocument, NewDocumentWithoutSegmentsRegistersThemWithoutAsking) {
    // As after the main frame restarted the servers.
    doc->clearServices();
    EXPECT_TRUE(segmentNames(*vjServer).empty());
    // Set to decline, so that a question put by mistake would also turn the result below to false.
    ui.answer = false;
    EXPECT_TRUE(doc->OnNewDocument());
    EXPECT_TRUE(ui.asked.empty());
    EXPECT_EQ(segmentNames(*vjServer).size(), 3u);
    EXPECT_EQ(segmentNames(*repositoryServer).size(), 1u);
}

TEST_F(PlayerDocument, ExitQuestionDecidesWhetherTheFrameCloses) {
    ui.answer = false;
    EXPECT_FALSE(doc->CanCloseFrame());
    ui.answer = true;
    EXPECT_TRUE(doc->CanCloseFrame());
    // Each call asks anew; the first answer is not remembered for the second.
    EXPECT_EQ(ui.asked, (std::vector<std::string>{"Exit?", "Exit?"}));
}

TEST_F(PlayerDocument, EnginesAreMadeOnlyWhenAskedTo) {
    EXPECT_EQ(doc->getMOP("B", false), nullptr);
    CMOP *engine = doc->getMOP("B", true);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(doc->getMOP("B", false), engine);
    // The empty name is an entry of its own.
    EXPECT_EQ(doc->getMOP("", false), nullptr);
}

TEST_F(PlayerDocument, EngineThatCannotBeMadeIsLoggedAndNotEntered) {
    {
        // Points the registry at a file this test registers nothing in, so the engine cannot be
        // made. The scope must end before the last lookup, which needs the normal registry again.
        kiv::test::ScopedEnv emptyRegistry("KIV_REGISTRY",
                                           (kiv::test::tempDir() / "no-engine.xml").c_str());
        EXPECT_EQ(doc->getMOP("B", true), nullptr);
    }
    // The failed attempt must leave no entry behind, not even a null one, so that the later call
    // with true can still build the engine.
    EXPECT_EQ(doc->getMOP("B", false), nullptr);
    bool logged = false;
    for (const std::string &line : lumoratest::recordingLog().lines)
        logged |= line.find("CLumoraPlayer2Doc::getMOP()") != std::string::npos;
    EXPECT_TRUE(logged);
    EXPECT_NE(doc->getMOP("B", true), nullptr);
}

TEST_F(PlayerDocument, DisplayMOMLGoesOnlyToOnAirComponentsOfTheExactEntry) {
    auto display = connect(vjPort(), connection("VJIN"), 1);
    auto startup = connect(vjPort(), connection("VJIN", "_startup"), 1);
    auto empty = connect(vjPort(), connection("VJIN", ""), 1);
    doc->sendToOnAir("<moml><stop/></moml>", "_startup");
    // Differs from "_default" only in case, and entry names are compared exactly, so the
    // "_default" client must not get it.
    doc->sendToOnAir("<moml><stop/></moml>", "_DEFAULT");
    doc->sendToOnAir("<moml><stop/></moml>", "nobody");
    doc->sendToOnAir("<moml><play/></moml>", "");
    ASSERT_TRUE(empty->waitMessages(2));
    // Dropping the clients and waiting for the closes makes the message counts final; without it a
    // stray message could still be on its way when they are read.
    doc->clearServices();
    for (RawClient *client : {display.get(), startup.get(), empty.get()})
        ASSERT_TRUE(client->waitClosed());
    EXPECT_EQ(display->messages().size(), 1u);
    EXPECT_EQ(startup->messages().size(), 1u);
    EXPECT_EQ(empty->messages().at(1), "<moml><play/></moml>");
}

TEST_F(PlayerDocument, SavingBeforeAnyEngineWritesNothing) {
    // The four ids address slots 5, 2, 5 and 2, both of them named, so a missing slot cannot be
    // why nothing is written. The last two also carry state files, yet no state manager may be
    // called.
    for (int id : {32862, 32874, 32918, 32930})
        doc->OnSaveState(id);
    EXPECT_TRUE(states.commands.empty());
    EXPECT_TRUE(states.pages.empty());
    EXPECT_EQ(doc->getMOP("_default", false), nullptr);
    for (int slot : {2, 5}) {
        // Starts as true so that a get_parsed() call that writes nothing cannot pass for an
        // unparsed slot.
        VARIANT_BOOL parsed = VARIANT_TRUE;
        ASSERT_NE(sessions->getSlot(slot), nullptr);
        sessions->getSlot(slot)->get_parsed(&parsed);
        EXPECT_EQ(parsed, VARIANT_FALSE) << slot;
    }
}

TEST_F(PlayerDocument, SavedSessionRunsAgainOnTheDefaultEntrysDisplayClients) {
    auto display = connect(vjPort(), connection("VJIN"), 1);
    EXPECT_FALSE(doc->OnUpdateLoadState(32905));
    // 32918 saves to slot 5 with command state 2 and page state 0, and 32905 loads from the same
    // three. That is why the load command becomes enabled only after this save.
    doc->OnSaveState(32918);
    EXPECT_EQ(states.commands, std::vector<std::string>{"save 2"});
    EXPECT_EQ(states.pages, std::vector<std::string>{"save 0"});
    EXPECT_TRUE(doc->OnUpdateLoadState(32905));

    doc->OnLoadState(32905);
    ASSERT_TRUE(display->waitMessages(2));
    EXPECT_EQ(display->messages().at(1).rfind("<moml>", 0), 0u) << display->messages().at(1);
    EXPECT_EQ(states.commands, (std::vector<std::string>{"save 2", "load 2"}));
    EXPECT_EQ(states.pages, (std::vector<std::string>{"save 0", "load 0"}));
}

TEST_F(PlayerDocument, LoadingASessionLoadsItsStatesEvenWithoutAStoredState) {
    // Nothing was saved, yet the state files are loaded. 32905 gives command state 2 and page
    // state 0; 32917 gives command state 1 and no page state; 32859 has neither and so adds no
    // call.
    doc->OnLoadState(32905);
    doc->OnLoadState(32917);
    doc->OnLoadState(32859);
    EXPECT_EQ(states.commands, (std::vector<std::string>{"load 2", "load 1"}));
    EXPECT_EQ(states.pages, std::vector<std::string>{"load 0"});
}

TEST_F(PlayerDocument, UpdatingTheStateCommandsMakesTheDefaultEngine) {
    // No stored sessions: loading stays disabled, saving is enabled.
    EXPECT_FALSE(doc->OnUpdateLoadState(32847));
    // The update call makes the engine even though it reports the load command as disabled.
    EXPECT_NE(doc->getMOP("_default", false), nullptr);
    EXPECT_TRUE(doc->OnUpdateSaveState(32862));
}

// One command id and what it must resolve to. A state of -1 means that the command touches no such
// file.
struct Addressed {
    int id;
    int slot;
    int commandState;
    int pageState;
};

// Needs no document fixture because stateCommand() is called on the class itself.
class StateCommands : public ::testing::TestWithParam<Addressed> {};

TEST_P(StateCommands, AddressTheirSlotAndStateFiles) {
    const Addressed &a = GetParam();
    const CLumoraPlayer2Doc::StateCommand command = CLumoraPlayer2Doc::stateCommand(a.id);
    EXPECT_EQ(command.slot, a.slot);
    EXPECT_EQ(command.commandState, a.commandState);
    EXPECT_EQ(command.pageState, a.pageState);
}

// Mostly the ends of id runs. At both ends of 32847 to 32858 the slot is the id minus 32842,
// giving 5 and 16. From 32905 to 32916 it is the id minus 32900, with command state slot minus 3
// and page state slot minus 5, so 32916 gives 16, 13 and 11. The ids for slot 2 do not follow that
// offset. 32875, one past 32874, resolves to slot 0 and no state files.
INSTANTIATE_TEST_SUITE_P(PlayerDocument, StateCommands,
                         ::testing::Values(Addressed{32847, 5, -1, -1},
                                           Addressed{32858, 16, -1, -1},
                                           Addressed{32859, 3, -1, -1}, Addressed{32860, 4, -1, -1},
                                           Addressed{32861, 2, -1, -1}, Addressed{32862, 5, -1, -1},
                                           Addressed{32874, 2, -1, -1}, Addressed{32905, 5, 2, 0},
                                           Addressed{32916, 16, 13, 11}, Addressed{32917, 2, 1, -1},
                                           Addressed{32918, 5, 2, 0}, Addressed{32929, 16, 13, 11},
                                           Addressed{32930, 2, 1, -1}, Addressed{32875, 0, -1, -1}),
                         [](const auto &info) { return std::to_string(info.param.id); });

} // namespace
