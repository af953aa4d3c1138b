// The add-in command manager over the profile's add-in list, with the test
// programs as add-ins and updaters.
#include "AddInTestSupport.h"
#include "ProcessTestSupport.h"

#include "addin/ProcessCommandManager.h"

#include "kivtest/files.h"
#include "kivtext/values.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/wait.h>

using addintest::FakeHost;
using addintest::parameter;
using addintest::parameters;
using addintest::program;
using kivproctest::processExists;
using kivproctest::ReadyPipe;

namespace {

// Record n of a list gets the id First + n - 1, so the tests below address records by their offset
// from here.
constexpr int First = 32888;

// One add-in record with defaults that make it usable apart from its name: an existing program,
// permission granted, no parameters and no updater. A test changes just the fields it is about.
struct AddIn {
    std::string name;
    std::string path = program("kivproc_argv");
    std::string type;
    std::string permission = "True";
    std::string caption = "Tool";
    std::string params = parameters("");
    std::string message;
    std::string updaterUsing = "False";
    std::string updaterPath;
    std::string updaterType = "once";
    std::string compare = "0";
    std::string members;

    // Values are escaped by the field helper, but params is inserted as it stands because it is
    // already XML; passing it through the helper would turn its tags into text.
    std::string xml() const {
        auto field = [](const char *key, const std::string &value) {
            return std::string("<") + key + ">" + kiv::text::escapeXml(value) + "</" + key + ">";
        };
        std::string record = "<PROCESS>" + field("PROCESS_ACCESS_PERMISSION", permission);
        // An empty type leaves the element out altogether, so the default record also covers a
        // list that does not state a type.
        if (!type.empty())
            record += field("PROCESS_TYPE", type);
        record +=
            field("PROCESS_PATH", path) + params + field("PROCESS_WINDOW_CLOSE_TIME_OUT", "200") +
            field("PROCESS_THREAD_CLOSE_TIME_OUT", "200") +
            field("PROCESS_WINDOW_CLOSE_REGIST_MESSAGE", message) +
            field("PROCESS_CAPTION", caption) + field("PROCESS_COMMAND_NAME", name) +
            field("PROCESS_COMMANDS", members) + field("COMMAND_UPDATER_USING", updaterUsing) +
            field("COMMAND_UPDATER_PATH", updaterPath) +
            "<COMMAND_UPDATER_PARAMETERS><PARAMETERS/></COMMAND_UPDATER_PARAMETERS>" +
            field("COMMAND_UPDATER_WINDOW_CLOSE_TIME_OUT", "200") +
            field("COMMAND_UPDATER_THREAD_CLOSE_TIME_OUT", "5000") +
            field("COMMAND_UPDATER_COMPARE_CONDITION", compare) +
            field("COMMAND_UPDATER_TYPE", updaterType) + "</PROCESS>";
        return record;
    }
};

AddIn named(const std::string &name) {
    AddIn record;
    record.name = name;
    return record;
}

// The members are command names separated by semicolons. They are matched by name when the
// composite is used, so a member may stand later in the list than the composite.
AddIn composite(const std::string &name, const std::string &members) {
    AddIn record;
    record.name = name;
    record.type = "CompositCommand";
    record.members = members;
    record.caption = "All";
    return record;
}

std::string list(const std::vector<AddIn> &records) {
    std::string xml = "<ADDIN_COMMAND_PROGRAMS><PROCESSES>";
    for (const AddIn &record : records)
        xml += record.xml();
    return xml + "</PROCESSES></ADDIN_COMMAND_PROGRAMS>";
}

// The presets differ from what a stopped, enabled add-in reports, so a test can tell a value the
// manager wrote from one it left alone.
struct State {
    std::string caption = "unset";
    bool enabled = true;
    bool checked = true;
};

class AddInManager : public ::testing::Test {
  protected:
    // Can be called again within a test: initialize replaces the earlier records, and ids left
    // over from a longer list become unused.
    CProcessCommandManager &load(const std::vector<AddIn> &records) {
        host.profile["ADDIN_COMMAND_PROGRAMS"] = list(records);
        manager.initialize(First, First + 10);
        return manager;
    }
    State state(int id) {
        State s;
        manager.getCommandState(id, s.caption, s.enabled, s.checked);
        return s;
    }
    // Starts the add-in of the id and answers its pid.
    long long start(int id) {
        // Executing toggles, so the id must be stopped beforehand; otherwise this would stop the
        // add-in and no report would arrive. EXPECT is used because ASSERT cannot return from a
        // function with a result; a failed wait therefore carries on.
        manager.executeCommand(id);
        long long pid = 0;
        EXPECT_TRUE(ready.wait(pid));
        return pid;
    }
    // Waits for the program to end without collecting it; the stop may
    // have collected it already.
    static void waitForEnd(long long pid) {
        // WNOWAIT leaves the ended child collectable, so the manager can still reap it itself.
        // ECHILD means that it has already done so.
        siginfo_t info{};
        const int waited = ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
        ASSERT_TRUE(waited == 0 || errno == ECHILD);
    }

    // The order of these members matters. The folder must exist before the variable that points to
    // it, and the manager comes last so that it is destroyed first, while the host it refers to
    // and the runtime folder are still there.
    kiv::test::TempFolder runtime;
    kiv::test::ScopedEnv runtimeEnv{"XDG_RUNTIME_DIR", runtime.path().c_str()};
    ReadyPipe ready;
    FakeHost host;
    CProcessCommandManager manager{host};
};

// A switched-off record uses up its id without being findable: with One, Off and Third, the last
// gets First + 2 and not First + 1.
TEST_F(AddInManager, EachRecordHasItsIdAndOnlyTheFirstTenAreRead) {
    AddIn off;
    off.permission = "False";
    off.name = "Off";
    AddIn third;
    third.name = "Third";
    load({named("One"), off, third});
    EXPECT_TRUE(manager.hasCommand(First));
    EXPECT_FALSE(manager.hasCommand(First + 1));
    EXPECT_TRUE(manager.hasCommand(First + 2));
    EXPECT_EQ(manager.findCommandID("Third"), First + 2);
    EXPECT_EQ(manager.findCommandID("Off"), 0);
    EXPECT_FALSE(manager.hasCommand(First + 3));
    EXPECT_TRUE(host.log.empty()); // a record switched off is no fault

    // One record more than the range holds. Tool10 lands on 32897, the last id, and Tool11 is
    // dropped.
    std::vector<AddIn> eleven;
    for (int i = 1; i <= 11; ++i)
        eleven.push_back(named("Tool" + std::to_string(i)));
    load(eleven);
    EXPECT_EQ(manager.findCommandID("Tool10"), First + 9);
    EXPECT_EQ(manager.findCommandID("Tool11"), 0);
    int visited = 0;
    for (auto ids = manager.createEnumerater(); !ids->isEnd(); ids->next())
        visited += manager.hasCommand(ids->getCurrent()) ? 1 : 0;
    EXPECT_EQ(visited, 10);
    EXPECT_FALSE(manager.isInRange(First + 10));
    EXPECT_FALSE(manager.isInRange(First - 1));
}

// The type is accepted in lower case. A record without a name is found under the prefix plus its
// position, here AddIn2, yet findCommandName reports no name for it.
TEST_F(AddInManager, TypesNamesCaptionsAndShortcuts) {
    AddIn lower = named("Lower");
    lower.type = "command";
    AddIn unnamed;
    AddIn first = named("Dup");
    AddIn second = named("Dup");
    host.profile["ADDIN_AUTO_SHORTCUT"] = "True";
    host.profile["ADDIN_COMMAND_NAME_PREFIX"] = "AddIn";
    load({lower, unnamed, first, second});
    EXPECT_TRUE(manager.hasCommand(First));
    EXPECT_EQ(manager.findCommandID("AddIn2"), First + 1);
    std::string name;
    EXPECT_FALSE(manager.findCommandName(First + 1, name));
    EXPECT_EQ(manager.findCommandID(""), 0);
    // The later record takes the name over; both ids keep it.
    EXPECT_EQ(manager.findCommandID("Dup"), First + 3);
    EXPECT_TRUE(manager.findCommandName(First + 2, name));
    EXPECT_EQ(name, "Dup");

    KIVProcess::CCommandUIState menu;
    manager.onUpdateCommand(First, menu);
    // The shortcut is added for the menu only; getCommandState below gives the bare caption for
    // the same id.
    EXPECT_EQ(menu.getText(), "Tool (&1)");
    EXPECT_TRUE(menu.getEnabled());
    EXPECT_EQ(menu.getCheck(), 0);
    const State s = state(First);
    EXPECT_EQ(s.caption, "Tool");
    EXPECT_TRUE(s.enabled);
    EXPECT_FALSE(s.checked);

    // For an unused id only the enabled flag is written. Caption and check mark keep the caller's
    // presets, so callers must set them before asking.
    const State unused = state(First + 5);
    EXPECT_EQ(unused.caption, "unset");
    EXPECT_FALSE(unused.enabled);
    EXPECT_TRUE(unused.checked);
    KIVProcess::CCommandUIState unusedMenu;
    manager.onUpdateCommand(First + 5, unusedMenu);
    EXPECT_FALSE(unusedMenu.getEnabled());
}

// The updater exits with 3 and the add-in is enabled when that equals the compare value. The
// number is read from the front of the text, so "3abc" matches 3, while 4294967299 is 2 to the
// power 32 plus 3 and must not. The type ignores case, and an unknown one disables. With the
// updater switched off, the empty compare value plays no part.
TEST_F(AddInManager, TheUpdaterRuleDecidesWhetherTheAddInIsEnabled) {
    struct Case {
        std::string using_;
        std::string type;
        std::string compare;
        bool enabled;
    };
    const Case cases[] = {
        {"True", "Once", "3", true},
        {"True", "ALWAYS", "3abc", true},
        {"True", "always", "0", false},
        // Beyond 32 bits: held at the largest value, not wrapped round to 3.
        {"True", "always", "4294967299", false},
        {"True", "sometimes", "3", false},
        {"False", "once", "", true},
    };
    for (const Case &c : cases) {
        AddIn tool = named("Tool");
        tool.updaterUsing = c.using_;
        tool.updaterPath = program("kivproc_exit");
        tool.updaterType = c.type;
        tool.compare = c.compare;
        // The updater exits with 3: its parameter list holds it.
        std::string xml = list({tool});
        const std::string empty =
            "<COMMAND_UPDATER_PARAMETERS><PARAMETERS/></COMMAND_UPDATER_PARAMETERS>";
        // Swaps the empty updater list for one holding the exit code. The add-in's own empty list
        // is spelled with separate opening and closing tags, so the search cannot hit it by
        // mistake.
        xml.replace(xml.find(empty), empty.size(),
                    "<COMMAND_UPDATER_PARAMETERS><PARAMETERS>" + parameter("text", "3") +
                        "</PARAMETERS></COMMAND_UPDATER_PARAMETERS>");
        host.profile["ADDIN_COMMAND_PROGRAMS"] = xml;
        manager.initialize(First, First + 10);
        // Even an unknown updater type keeps the record and its id; it shows in the state alone.
        ASSERT_TRUE(manager.hasCommand(First)) << c.type;
        EXPECT_EQ(state(First).enabled, c.enabled) << c.type << " " << c.compare;
    }
}

// The four faults are a missing executable, an unknown parameter type, a composite listing itself
// and a composite with nothing but blanks as members. The log lines follow the record order, and
// the record numbers in them count from 1.
TEST_F(AddInManager, ARecordThatCannotBeUsedLeavesItsIdUnusedWithOneLogLine) {
    AddIn missing = named("Missing");
    missing.path = (runtime.path() / "no-such-tool").string();
    AddIn badParameters = named("Bad");
    badParameters.params = parameters(parameter("script", "x"));
    AddIn self = composite("Self", "A;Self");
    AddIn emptyComposite = composite("Empty", "  ");
    load({missing, badParameters, self, emptyComposite});
    for (int id = First; id < First + 4; ++id)
        EXPECT_FALSE(manager.hasCommand(id)) << id;
    EXPECT_EQ(manager.findCommandID("Missing"), 0);
    ASSERT_EQ(host.log.size(), 4u);
    EXPECT_NE(host.log[0].find("record 1"), std::string::npos);
    EXPECT_NE(host.log[0].find("no-such-tool"), std::string::npos);
    EXPECT_NE(host.log[1].find("unknown type"), std::string::npos);
    EXPECT_NE(host.log[2].find("names itself"), std::string::npos);
    EXPECT_NE(host.log[3].find("record 4"), std::string::npos);

    host.log.clear();
    host.profile["ADDIN_COMMAND_PROGRAMS"] = "this is < not XML";
    // A list that is not XML makes initialize itself fail, with a single log line, and the records
    // loaded before are gone too.
    EXPECT_FALSE(manager.initialize(First, First + 10));
    EXPECT_FALSE(manager.hasCommand(First));
    EXPECT_EQ(host.log.size(), 1u);
}

// The joined "1" is glued to "-x", giving -x1, while the option starts an argument of its own. The
// program's path comes first in the reported vector.
TEST_F(AddInManager, AnAddInStartsWithItsArgumentsAndStopsWhenChosenAgain) {
    host.options["SERVER_PORT"] = "2000";
    AddIn tool = named("Tool");
    tool.params = parameters(parameter("text", "-x") + parameter("text", "1", true) +
                             parameter("option", "SERVER_PORT"));
    load({tool});
    manager.executeCommand(First);
    ReadyPipe::Report report;
    ASSERT_TRUE(ready.wait(report));
    EXPECT_EQ(report.argv, (std::vector<std::string>{tool.path, "-x1", "2000"}));
    EXPECT_TRUE(manager.isWorking(First));
    EXPECT_TRUE(state(First).checked);

    // The same call that started the add-in now stops it, because it is running.
    manager.executeCommand(First);
    waitForEnd(report.pid);
    manager.clear();
    EXPECT_FALSE(processExists(report.pid));
}

// The copy must exist while the list is loaded, since a record with a missing program is refused.
// Removing it afterwards shows that the state looks at the file anew: the caption is still given,
// but enabled turns false.
TEST_F(AddInManager, AMissingExecutableReportsNeitherEnabledNorChecked) {
    kiv::test::TempFolder folder;
    const std::filesystem::path copy = folder.path() / "tool";
    std::filesystem::copy_file(program("kivproc_argv"), copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    AddIn tool = named("Tool");
    tool.path = copy.string();
    load({tool});
    std::filesystem::remove(copy);
    const State s = state(First);
    EXPECT_EQ(s.caption, "Tool");
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.checked);
}

// B is disabled by an updater type the manager does not know. The empty entry in "A;;B" is skipped
// and does not spoil the composite.
TEST_F(AddInManager, ACompositeSwitchesItsEnabledMembersTogether) {
    AddIn disabled = named("B");
    disabled.updaterUsing = "True";
    disabled.updaterPath = program("kivproc_exit");
    disabled.updaterType = "never";
    load({named("A"), disabled, composite("Both", "A;;B"), composite("Blank", "A; B")});
    EXPECT_FALSE(state(First + 1).enabled);
    const int both = manager.findCommandID("Both");
    ASSERT_EQ(both, First + 2);

    // Both stopped and B disabled: choosing starts A only.
    EXPECT_TRUE(state(both).enabled);
    EXPECT_FALSE(state(both).checked);
    manager.executeCommand(both);
    long long pid = 0;
    ASSERT_TRUE(ready.wait(pid));
    // One running member is enough for the composite to count as running, although B never
    // started.
    EXPECT_TRUE(manager.isWorking(First));
    EXPECT_FALSE(manager.isWorking(First + 1));
    EXPECT_TRUE(manager.isWorking(both));
    KIVProcess::CCommandUIState menu;
    manager.onUpdateCommand(both, menu);
    EXPECT_EQ(menu.getCheck(), 1);
    // No shortcut is added here because this test leaves ADDIN_AUTO_SHORTCUT unset.
    EXPECT_EQ(menu.getText(), "All");

    // Running: choosing stops A.
    manager.executeCommand(both);
    waitForEnd(pid);
    EXPECT_FALSE(manager.isWorking(First));
    EXPECT_FALSE(manager.isWorking(both));

    // "A; B" has the members A and " B", which names nothing.
    const int blank = manager.findCommandID("Blank");
    EXPECT_TRUE(state(blank).enabled);
}

// Each composite is valid on its own, so both get an id; the cycle only shows when members are
// followed. Asking for the state and executing must both come to an end instead of recursing
// without limit.
TEST_F(AddInManager, CompositesNamingEachOtherAreDisabledAndNotRunning) {
    load({composite("CA", "CB"), composite("CB", "CA")});
    ASSERT_TRUE(manager.hasCommand(First));
    ASSERT_TRUE(manager.hasCommand(First + 1));
    const State s = state(First);
    EXPECT_FALSE(s.enabled);
    EXPECT_FALSE(s.checked);
    EXPECT_FALSE(manager.isWorking(First));
    manager.executeCommand(First);
    manager.executeCommand(First + 1);

    // A cycle beside a real member: the member still counts.
    load({named("A"), composite("CA", "CB;A"), composite("CB", "CA")});
    // CA reaches A directly, and CB reaches it through CA. Executing CA starts A, so CB at First +
    // 2 counts as running as well.
    EXPECT_TRUE(state(First + 1).enabled);
    manager.executeCommand(First + 1);
    long long pid = 0;
    ASSERT_TRUE(ready.wait(pid));
    EXPECT_TRUE(manager.isWorking(First + 2));
}

// Covers two ways of ending at once: the first program is still running when clear is called and
// closes on its message, while the second ignores requests and already has a stop under way.
// Neither may outlive the call.
TEST_F(AddInManager, ClearingStopsRunningAddInsAndWaitsForStopsInProgress) {
    AddIn honours = named("Honours");
    honours.path = program("kivproc_close");
    honours.params = parameters(parameter("text", "KIV_CLOSE_TOOL"));
    honours.message = "KIV_CLOSE_TOOL";
    AddIn ignores = named("Ignores");
    ignores.path = program("kivproc_ignore");
    load({honours, ignores});
    const long long first = start(First);
    const long long second = start(First + 1);
    // The second is being stopped (its stop takes both time-outs) as the player ends.
    manager.executeCommand(First + 1);
    manager.clear();
    EXPECT_FALSE(processExists(first));
    EXPECT_FALSE(processExists(second));
    EXPECT_FALSE(manager.hasCommand(First));
}

} // namespace
