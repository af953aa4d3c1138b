// The command states of a session on a temporary data folder with the real
// record database: what a save writes, what a restore posts, and files that
// are missing, malformed or hostile.
#include "AppTestSupport.h"

#include "app/CommandMethodManager.h"
#include "app/CommandStateManager.h"
#include "app/CommandWindowInterface.h"
#include "app/DisplayOutputInterface.h"
#include "app/ProcessCommandInterface.h"

#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lumoratest::AppFixture;
using lumoratest::recordingLog;

// Keeps posted and sent commands apart, so a test can tell a command queued for later from one
// delivered at once.
class RecordingWindow : public CCommandWindowInterface {
  public:
    void postCommand(int commandId) override { posted.push_back(commandId); }
    void sendCommand(int commandId) override { sent.push_back(commandId); }
    std::vector<int> posted;
    std::vector<int> sent;
};

// The two flags are what the manager's enabled state for ShowOA and ShowCapture depends on; the
// rest does nothing.
class FakeDisplay : public CDisplayOutputInterface {
  public:
    int selectedCaptureDevice() const override { return 0; }
    void reloadDisplayWindow() override {}
    bool canShowOA() const override { return showOA; }
    bool canShowCapture() const override { return showCapture; }
    void saveCaptureChoice() override {}
    bool showOA = false;
    bool showCapture = false;
};

// Add-ins 32888 ... by name; `running` lists the ids whose program runs.
class FakeAddIns : public CProcessCommandInterface {
  public:
    // An ordered map, so ids come out ascending. The expected order of posted add-in commands
    // relies on that.
    std::map<int, std::string> names;
    std::map<int, bool> running;

    // Returns 0 when nothing matches. Add-ins with an empty name are passed over, so an empty name
    // in a state file cannot find one, and of two equal names the lower id wins.
    int findCommandID(std::string_view name) const override {
        for (const auto &[id, own] : names) {
            if (!own.empty() && own == name)
                return id;
        }
        return 0;
    }
    // The upper bound is exclusive: ten ids, 32888 to 32897.
    bool isInRange(int id) const override { return id >= 32888 && id < 32898; }
    void getCommandState(int, std::string &, bool &, bool &) const override {}
    std::vector<int> commandIds() const override {
        std::vector<int> ids;
        for (const auto &[id, name] : names)
            ids.push_back(id);
        return ids;
    }
    // An id with an empty name still counts as found and gives back the empty text; false leaves
    // the caller's string as it was.
    bool findCommandName(int id, std::string &name) const override {
        auto found = names.find(id);
        if (found == names.end())
            return false;
        name = found->second;
        return true;
    }
    // An id without an entry counts as stopped. find is used because operator[] would insert and
    // cannot be called in a const method.
    bool isWorking(int id) const override {
        auto found = running.find(id);
        return found != running.end() && found->second;
    }
};

// Saving needs a file that already exists, so a test puts this one in place before its first save.
constexpr const char *EmptyFile = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COMMAND_STATES/>\n";

// Names and values go in unescaped, so a markup character in them would change the structure of
// the file.
std::string stateFile(const std::vector<std::pair<std::string, std::string>> &records) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<COMMAND_STATES>";
    for (const auto &[name, working] : records)
        text += "<COMMAND_STATE><COMMAND_STATE_NAME>" + name +
                "</COMMAND_STATE_NAME><COMMAND_STATE_WORKING>" + working +
                "</COMMAND_STATE_WORKING></COMMAND_STATE>";
    return text + "</COMMAND_STATES>\n";
}

class CommandStates : public AppFixture {
  protected:
    // The order counts: the settings must be on disk before loadSettings reads them, and the
    // manager is built last, on an app that already has its database, logger, add-ins and display.
    void SetUp() override {
        std::string profile = "<LOGGING_LOGGER_FACTORY_CLSID>LumoraTest.RecordingLoggerFactory"
                              "</LOGGING_LOGGER_FACTORY_CLSID><LOGGING_LOGGER_NAME>recording"
                              "</LOGGING_LOGGER_NAME>"
                              "<COMMAND_STATE_RECENT_COMMAND_STATE_PATH>States/Recent.xml"
                              "</COMMAND_STATE_RECENT_COMMAND_STATE_PATH>"
                              "<COMMAND_STATE_USER_COMMAND_STATE_PATH>States/User1.xml"
                              "</COMMAND_STATE_USER_COMMAND_STATE_PATH>";
        // The first user path has no number in its key, so the loop supplies only 2 to 12, giving
        // twelve user files beside the recent one.
        for (int i = 2; i <= 12; ++i)
            profile += "<COMMAND_STATE_USER_COMMAND_STATE_PATH" + std::to_string(i) +
                       ">States/User" + std::to_string(i) +
                       ".xml</COMMAND_STATE_USER_COMMAND_STATE_PATH" + std::to_string(i) + ">";
        writeSettings(profile);
        ASSERT_TRUE(app->loadSettings());
        ASSERT_TRUE(app->createDatabase());
        ASSERT_TRUE(app->createLogger());
        auto owned = std::make_unique<FakeAddIns>();
        // The pointer is taken before the move hands ownership to the app, so tests can still
        // change the add-ins afterwards.
        addIns = owned.get();
        app->setProcessCommandManager(std::move(owned));
        app->setDisplayOutput(&display);
        states = std::make_unique<CCommandStateManager>(*app, window);
    }
    // The fixture's own members are destroyed before its base class, so the manager is dropped and
    // the app's pointer to the display cleared while both ends still exist.
    void TearDown() override {
        states.reset();
        app->setDisplayOutput(nullptr);
    }

    // User files count from 1 while slot 1 is the recent file, so user n is saved through slot n +
    // 1.
    fs::path user(int n) const {
        return dataFolder() / "States" / ("User" + std::to_string(n) + ".xml");
    }

    // The command names of a saved file, in file order.
    std::vector<std::string> namesIn(const fs::path &file) const {
        const std::string text = kiv::test::readFile(file);
        std::vector<std::string> names;
        // A plain text search, so the check does not depend on the record database that wrote the
        // file. A name runs from the end of its opening tag to the next angle bracket.
        for (size_t at = text.find("<COMMAND_STATE_NAME>"); at != std::string::npos;
             at = text.find("<COMMAND_STATE_NAME>", at + 1)) {
            const size_t start = at + std::string("<COMMAND_STATE_NAME>").size();
            names.push_back(text.substr(start, text.find('<', start) - start));
        }
        return names;
    }

    FakeDisplay display;
    RecordingWindow window;
    FakeAddIns *addIns = nullptr;
    std::unique_ptr<CCommandStateManager> states;
};

TEST_F(CommandStates, SaveWritesTheWindowsAndAddInsThatAreOnInListOrder) {
    // The file has to exist for the save to work. Its old records, ShowCapture and Old, must both
    // be gone afterwards, which shows that a save replaces the contents and does not merge.
    writeData("States/User2.xml", stateFile({{"ShowCapture", "True"}, {"Old", "True"}}));
    // Switched on in the opposite order to the one expected in the file, so the result shows list
    // order and not the order of the calls.
    states->setWorking("ShowPlayList", true);
    states->setWorking("ShowOA", true);
    states->setWorking("ShowCapture", false);
    // One add-in is stopped, one runs, and one runs without a name. Only the second may be saved.
    addIns->names = {{32888, "Stopped"}, {32889, "Visualiser"}, {32890, ""}};
    addIns->running = {{32889, true}, {32890, true}};

    // User session 2 is slot 3.
    ASSERT_TRUE(states->transfer(3, true));

    EXPECT_EQ(namesIn(user(2)), (std::vector<std::string>{"ShowOA", "ShowPlayList", "Visualiser"}));
    const std::string text = kiv::test::readFile(user(2));
    // Three names should come with exactly three True values, so no record is written as off.
    size_t trues = 0;
    for (size_t at = text.find("<COMMAND_STATE_WORKING>True</COMMAND_STATE_WORKING>");
         at != std::string::npos; at = text.find("<COMMAND_STATE_WORKING>True<", at + 1))
        ++trues;
    EXPECT_EQ(trues, 3u);
}

TEST_F(CommandStates, SaveNeverCreatesAFile) {
    states->setWorking("ShowOA", true);
    // Slot 2 is the first user file, which nothing has written, so the save fails even though its
    // path is set.
    EXPECT_FALSE(states->transfer(2, true));
    EXPECT_FALSE(fs::exists(user(1)));
}

TEST_F(CommandStates, SaveThenRestoreGivesBackTheSameStates) {
    writeData("States/Recent.xml", EmptyFile);
    states->setWorking("ShowOA", true);
    states->setWorking("ShowMIDI", true);
    ASSERT_TRUE(states->transfer(1, true));

    // A new manager starts with its windows off, so a state that was saved as on differs and has
    // to be posted. Using the old manager would find nothing to change.
    CCommandStateManager fresh(*app, window);
    ASSERT_TRUE(fresh.loadRecent());
    // ShowMIDI has no command: compared, never delivered.
    EXPECT_EQ(window.posted, (std::vector<int>{32771}));
    EXPECT_TRUE(window.sent.empty());
}

TEST_F(CommandStates, RestorePostsEveryCommandWhoseStateDiffers) {
    // A name left out of the file counts as off. ShowOA is on but absent, so 32771 is posted;
    // ShowPlayList is off and absent, so its command 32773 is not.
    writeData("States/User1.xml", stateFile({{"ShowCapture", "True"}, {"Visualiser", "TRUE"}}));
    states->setWorking("ShowOA", true);
    addIns->names = {{32888, "Visualiser"}, {32889, "Mixer"}};
    addIns->running = {{32889, true}};

    ASSERT_TRUE(states->transfer(2, false));
    // The display window closes, capture goes on, one add-in starts and the
    // other stops; nothing runs before the current command is over.
    EXPECT_EQ(window.posted, (std::vector<int>{32771, 32877, 32888, 32889}));
    EXPECT_TRUE(window.sent.empty());
}

TEST_F(CommandStates, OnlyTrueInAnyCaseCountsAsOn) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"True", true}, {"TRUE", true}, {"true", true}, {"tRuE", true},
        {"yes", false}, {"1", false},   {"", false},    {"True ", false}};
    // The recording window only notes the command and switches nothing, so ShowPlayList is still
    // off when the next row begins and each True spelling posts 32773 again.
    for (const auto &[value, on] : cases) {
        window.posted.clear();
        writeData("States/User1.xml", stateFile({{"ShowPlayList", value}}));
        ASSERT_TRUE(states->transfer(2, false));
        EXPECT_EQ(window.posted, on ? std::vector<int>{32773} : std::vector<int>{}) << value;
    }
}

TEST_F(CommandStates, AMissingOrBrokenFileSwitchesEverythingOff) {
    addIns->names = {{32888, "Visualiser"}};
    addIns->running = {{32888, true}};
    states->setWorking("ShowOA", true);
    states->setWorking("ShowPlayList", true);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"missing", ""}, {"not XML", "this is no markup <"}, {"wrong root", "<other/>"}};
    for (const auto &[label, text] : files) {
        window.posted.clear();
        // Removing the file first makes the missing row real, since an empty text writes nothing,
        // and keeps one row's file out of the next.
        fs::remove(user(1));
        if (!text.empty())
            writeData("States/User1.xml", text);
        // A restore that can read no records still answers true and treats the file as an empty
        // list, so the two windows and the add-in that are on each get a command.
        ASSERT_TRUE(states->transfer(2, false)) << label;
        EXPECT_EQ(window.posted, (std::vector<int>{32771, 32773, 32888})) << label;
    }
    // Checked once after the loop, so it shows that something was logged but not for which of the
    // rows.
    EXPECT_FALSE(recordingLog().lines.empty());
}

TEST_F(CommandStates, HostileRecordsAreIgnored) {
    std::vector<std::pair<std::string, std::string>> records = {
        {"", "True"}, {"NoSuchCommand", "True"}, {"showoa", "True"}, {"ShowCapture", "True"}};
    for (int i = 0; i < 500; ++i)
        records.emplace_back("Filler" + std::to_string(i), "True");
    // Position 16 below is the length of the opening root tag, so the record without a name
    // becomes the first one and the valid ShowCapture record still has to be reached after it.
    std::string text = stateFile(records);
    // A record without a name element at all.
    text.insert(
        text.find("<COMMAND_STATES>") + 16,
        "<COMMAND_STATE><COMMAND_STATE_WORKING>True</COMMAND_STATE_WORKING></COMMAND_STATE>");
    writeData("States/User1.xml", text);

    ASSERT_TRUE(states->transfer(2, false));
    // Names compare exactly; names that are no command deliver nothing.
    EXPECT_EQ(window.posted, (std::vector<int>{32877}));
}

TEST_F(CommandStates, TransferChecksTheSlotAndItsSetting) {
    // Slots run from 1 to 13, the recent file and twelve user files. These values lie just outside
    // that range or below zero, and neither direction may touch anything.
    for (int slot : {0, 14, -1}) {
        EXPECT_FALSE(states->transfer(slot, true)) << slot;
        EXPECT_FALSE(states->transfer(slot, false)) << slot;
    }
    EXPECT_TRUE(window.posted.empty());
}

TEST_F(CommandStates, SlotsOfTheSessionCommands) {
    // Two runs of thirteen ids map to the slots, each with its twelve user files first and the
    // recent file last: 32905 to 32916 give 2 to 13 and 32917 gives 1, then 32918 to 32929 and
    // 32930 repeat this. The neighbours 32904 and 32931 give 0, a slot that transfer refuses.
    const std::vector<std::pair<int, int>> cases = {
        {32905, 2}, {32916, 13}, {32917, 1}, {32918, 2}, {32929, 13}, {32930, 1},
        {32862, 0}, {32904, 0},  {32931, 0}, {32847, 0}, {0, 0}};
    for (const auto &[id, slot] : cases)
        EXPECT_EQ(CCommandStateManager::slotOfCommand(id), slot) << id;
}

TEST_F(CommandStates, TrackedNamesTheirEnabledStateAndWorkingFlags) {
    display.showOA = true;
    display.showCapture = false;
    EXPECT_TRUE(states->isEnabled("ShowOA"));
    EXPECT_TRUE(states->isEnabled("ShowPlayList"));
    EXPECT_FALSE(states->isEnabled("ShowCapture"));
    EXPECT_FALSE(states->isEnabled("ShowMIDI"));
    EXPECT_FALSE(states->isEnabled("Other"));
    // Flipping the flags on the same manager shows that the display is asked at each call and its
    // answer is not remembered.
    display.showOA = false;
    display.showCapture = true;
    EXPECT_FALSE(states->isEnabled("ShowOA"));
    EXPECT_TRUE(states->isEnabled("ShowCapture"));

    // ShowMIDI is tracked although it is not enabled above: being tracked depends on the exact
    // name alone, so a different case or a trailing space fails.
    for (const char *name : {"ShowOA", "ShowMIDI", "ShowPlayList", "ShowCapture"})
        EXPECT_TRUE(CCommandStateManager::isTracked(name)) << name;
    for (const char *name : {"showOA", "ShowOA ", "", "BlankPage"})
        EXPECT_FALSE(CCommandStateManager::isTracked(name)) << name;

    EXPECT_FALSE(states->isWorking("ShowOA"));
    states->setWorking("ShowOA", true);
    EXPECT_TRUE(states->isWorking("ShowOA"));
    states->setWorking("ShowOA", false);
    EXPECT_FALSE(states->isWorking("ShowOA"));
}

TEST_F(CommandStates, TheStateQueryAnswersTrackedWindowsFromTheManager) {
    // The app is given a plain pointer to the fixture's manager, so it is taken back at the end,
    // before TearDown destroys the manager.
    app->setCommandStateManager(states.get());
    display.showOA = true;
    display.showCapture = false;
    states->setWorking("ShowOA", true);
    const std::vector<std::tuple<std::string, bool, bool>> cases = {
        {"ShowOA", true, true}, {"ShowPlayList", true, false}, {"ShowCapture", false, false}};
    for (const auto &[name, enabled, checked] : cases) {
        std::string caption;
        // Both flags start as the opposite of what is expected, so a query that leaves them
        // untouched fails.
        bool isEnabled = !enabled;
        bool isChecked = !checked;
        EXPECT_TRUE(CCommandMethodManager(*app, &window)
                        .getCommandState(name, caption, isEnabled, isChecked));
        EXPECT_EQ(isEnabled, enabled) << name;
        EXPECT_EQ(isChecked, checked) << name;
    }
    app->setCommandStateManager(nullptr);
}

} // namespace
