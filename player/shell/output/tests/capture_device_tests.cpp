/*
 * Runs the capture device manager and the shared device list against a fake backend whose device
 * names each test picks. A test installs the backend with useDevices, usually opens a settings
 * store from XML text, builds a manager on it and calls initialize. It then checks the selected
 * index, the two stored keys, the log lines or the backend's record of opened cameras. The fixture
 * owns the backend and the log, so both outlive the manager that a test body creates.
 */
#include "output/CaptureDeviceManager.h"
#include "output/FakeCaptureBackend.h"

#include "settings/SettingsStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The number falls back to 0 but the name has no default, so the two keys differ when the data
// leaves them out.
const char *const OptionScheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<Option_scheme><KWB_Mapping>
  <KWB_Value Name="SERVER_PORT" Alias="SERVER_PORT" Default="2000"/>
  <KWB_Value Name="CAPTURE_PREVIEW_USING_DEVICE_NUMBER" Alias="CAPTURE_PREVIEW_USING_DEVICE_NUMBER" Default="0"/>
  <KWB_Value Name="CAPTURE_PREVIEW_USING_DEVICE_NAME" Alias="CAPTURE_PREVIEW_USING_DEVICE_NAME"/>
</KWB_Mapping></Option_scheme>
)";

// An option file of a scheme that knows nothing of capture devices.
const char *const OlderOptionScheme = R"(<?xml version="1.0" encoding="UTF-8"?>
<Option_scheme><KWB_Mapping>
  <KWB_Value Name="SERVER_PORT" Alias="SERVER_PORT" Default="2000"/>
</KWB_Mapping></Option_scheme>
)";

// Both values are pasted in as they are, so they must not hold XML markup such as "&" or "<". The
// number is text so that a case can pass "x".
std::string optionData(const std::string &number, const std::string &name) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Option><SERVER_PORT>2000</SERVER_PORT>"
           "<CAPTURE_PREVIEW_USING_DEVICE_NUMBER>" +
           number + "</CAPTURE_PREVIEW_USING_DEVICE_NUMBER><CAPTURE_PREVIEW_USING_DEVICE_NAME>" +
           name + "</CAPTURE_PREVIEW_USING_DEVICE_NAME></Option>\n";
}

// EXPECT is used because ASSERT needs a function returning void; after a failed opening the test
// is marked failed but still gets the store.
std::unique_ptr<CSettingsStore> openStore(const char *scheme, const std::string &data) {
    auto store = std::make_unique<CSettingsStore>();
    EXPECT_TRUE(store->openXml(scheme, CSettingsStore::SourceXml, data, CSettingsStore::SourceXml));
    return store;
}

// A key that getString leaves unfilled shows as "<missing>", which keeps it apart from a key
// stored as an empty text.
std::string stored(const CSettingsStore &store, std::string_view key) {
    std::string value = "<missing>";
    store.getString(key, value);
    return value;
}

// Holds what must outlive the managers: the backend, its installation and the collected log lines.
class CaptureDevices : public ::testing::Test {
  protected:
    // May be called again within one test: emplace ends the previous scope before the new one is
    // built.
    void useDevices(const std::vector<std::string> &names) {
        m_backend = std::make_shared<FakeCaptureBackend>(names);
        m_scope.emplace(m_backend);
    }
    // The sink captures the fixture, so a manager given it must not outlive the test.
    CCaptureDeviceManager::LogSink logInto() {
        return [this](const std::string &line) { m_log.push_back(line); };
    }

    // Declared before m_scope and therefore destroyed after it.
    std::shared_ptr<FakeCaptureBackend> m_backend;
    std::optional<ScopedCaptureBackend> m_scope;
    std::vector<std::string> m_log;
};

// With an empty list initialize still succeeds, and neither selectDevice(2) nor onDestroy touches
// the stored "1" and "Cam B".
TEST_F(CaptureDevices, WithoutDevicesThereIsNothingToChooseOrSave) {
    useDevices({});
    auto store = openStore(OptionScheme, optionData("1", "Cam B"));
    CCaptureDeviceManager manager(store.get(), logInto());
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(manager.getDeviceList()->getCount(), 0);
    EXPECT_EQ(manager.getSelectedDevice(), 0);
    EXPECT_FALSE(manager.createPreview());
    EXPECT_EQ(manager.getPreview(true), nullptr);
    manager.selectDevice(2);
    EXPECT_TRUE(manager.onDestroy());
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NUMBER"), "1");
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NAME"), "Cam B");
    EXPECT_TRUE(m_backend->record->opened.empty());
}

// With neither a store nor a call to initialize, onDestroy answers false although a device is
// there.
TEST_F(CaptureDevices, DestroyingBeforeInitialiseHasNoListToSave) {
    useDevices({"Cam A"});
    CCaptureDeviceManager manager(nullptr);
    EXPECT_FALSE(manager.onDestroy());
}

// One row of the table below; `logged` asks only whether at least one line was written, not what
// it says.
struct StoredChoice {
    const char *what;
    const char *scheme;
    std::string number;
    std::string name;
    std::vector<std::string> devices;
    int expected;
    bool logged;
};

// The stored choice is taken only as long as it still names the same
// device; everything else is device 0, and the program starts either way.
TEST_F(CaptureDevices, StoredChoiceIsTakenWhileItNamesTheSameDevice) {
    // The name is compared at the stored number and not searched for: with "1" and "Cam B" against
    // Cam A, Cam X, Cam B, device 1 is now Cam X, so the answer is 0 although Cam B sits at 2.
    // Number 0 logs nothing even under another name, because it equals the fallback. For two
    // devices "2" is the first number out of range.
    const std::vector<StoredChoice> cases = {
        {"number and name of the second device",
         OptionScheme,
         "1",
         "Cam B",
         {"Cam A", "Cam B", "Cam C"},
         1,
         false},
        {"the second device renamed",
         OptionScheme,
         "1",
         "Cam B",
         {"Cam A", "Cam X", "Cam B"},
         0,
         true},
        {"the name differing in letter case only",
         OptionScheme,
         "1",
         "cam b",
         {"Cam A", "Cam B"},
         0,
         true},
        {"number 0 whatever the name",
         OptionScheme,
         "0",
         "Cam C",
         {"Cam A", "Cam B", "Cam C"},
         0,
         false},
        {"a negative number", OptionScheme, "-1", "Cam A", {"Cam A", "Cam B"}, 0, true},
        {"a number beyond the devices", OptionScheme, "99", "Cam B", {"Cam A", "Cam B"}, 0, true},
        {"a number equal to the count", OptionScheme, "2", "Cam B", {"Cam A", "Cam B"}, 0, true},
        {"no number at all", OptionScheme, "x", "Cam B", {"Cam A", "Cam B"}, 0, true},
        {"an option file without the capture keys",
         OlderOptionScheme,
         "1",
         "Cam B",
         {"Cam A", "Cam B"},
         0,
         true},
    };
    for (const StoredChoice &c : cases) {
        SCOPED_TRACE(c.what);
        useDevices(c.devices);
        // The fixture lives through the whole loop, so lines of the previous case would otherwise
        // count for this one.
        m_log.clear();
        // Made before the manager, which holds a plain pointer to it, so it is destroyed after the
        // manager in each pass.
        auto store = openStore(c.scheme, optionData(c.number, c.name));
        CCaptureDeviceManager manager(store.get(), logInto());
        ASSERT_TRUE(manager.initialize());
        EXPECT_EQ(manager.getSelectedDevice(), c.expected);
        EXPECT_EQ(!m_log.empty(), c.logged);
    }
}

// A missing store costs one log line and the saving, not the start: device 1 can still be
// selected, but saveChoice answers false.
TEST_F(CaptureDevices, NoOptionStoreMeansDeviceZero) {
    useDevices({"Cam A", "Cam B"});
    CCaptureDeviceManager manager(nullptr, logInto());
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(manager.getSelectedDevice(), 0);
    EXPECT_EQ(m_log.size(), 1u);
    manager.selectDevice(1);
    EXPECT_FALSE(manager.saveChoice());
}

TEST_F(CaptureDevices, ChoiceIsSavedOnlyWhenItChanged) {
    useDevices({"Cam A", "Cam B", "Cam C"});
    auto store = openStore(OptionScheme, optionData("1", "Cam B"));
    CCaptureDeviceManager manager(store.get());
    ASSERT_TRUE(manager.initialize());

    // Changing the store behind the manager makes a needless save visible: the selection is still
    // 1, so writing it again would bring back "Cam B".
    store->setString("CAPTURE_PREVIEW_USING_DEVICE_NAME", "edited elsewhere");
    EXPECT_TRUE(manager.onDestroy());
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NAME"), "edited elsewhere");

    // Moving from 1 to 2 is a real change, so number and name are both written.
    manager.selectDevice(2);
    EXPECT_TRUE(manager.onDestroy());
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NUMBER"), "2");
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NAME"), "Cam C");

    // A choice beyond the devices is kept as chosen, with no name.
    manager.selectDevice(7);
    EXPECT_TRUE(manager.saveChoice());
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NUMBER"), "7");
    // The name key is written as empty rather than left at "Cam C" from the save before.
    EXPECT_EQ(stored(*store, "CAPTURE_PREVIEW_USING_DEVICE_NAME"), "");
}

TEST_F(CaptureDevices, ListsShareOneReadingOfTheDevices) {
    useDevices({"Cam A", "Cam B"});
    auto first = getCaptureDeviceList();
    // Added while `first` still holds the earlier reading, so `second` shares that one and counts
    // 2.
    m_backend->devices.push_back({"Cam C"});
    auto second = getCaptureDeviceList();
    EXPECT_EQ(second->getCount(), first->getCount());
    EXPECT_EQ(second->getCount(), 2);

    // Either holder may go first.
    first.reset();
    EXPECT_EQ(second->getName(1), "Cam B");
    second.reset();
    // With both holders gone the next call reads the backend afresh and finds the third device.
    EXPECT_EQ(getCaptureDeviceList()->getCount(), 3);
}

TEST_F(CaptureDevices, NamesOutsideTheListAreNone) {
    useDevices({"Cam A", "Cam B"});
    auto list = getCaptureDeviceList();
    EXPECT_EQ(list->getName(0), "Cam A");
    EXPECT_EQ(list->getName(-1), std::nullopt);
    EXPECT_EQ(list->getName(2), std::nullopt);
    // A second argument of 1 gives no name even though index 1 is valid.
    EXPECT_EQ(list->getName(1, 1), std::nullopt);
}

// A long name is cut to 79 bytes before a character that would not fit
// whole, and the device is still found by the name the list shows.
TEST_F(CaptureDevices, LongNamesAreCutAtACharacterBoundary) {
    std::string longName;
    // Each round adds 9 bytes, three characters of 3 bytes, so the loop ends at 207.
    while (longName.size() < 200)
        longName += "カメラ";
    useDevices({"Cam A", longName});
    auto list = getCaptureDeviceList();
    const std::string listed = list->getName(1).value();
    // 26 characters of 3 bytes make 78; a 27th would need 81 and pass the limit of 79. The
    // one-byte letters below fill all 79.
    EXPECT_EQ(listed.size(), 78u);
    EXPECT_EQ(longName.compare(0, listed.size(), listed), 0);
    EXPECT_EQ(captureDeviceName(std::string(200, 'a')).size(), 79u);

    // The store holds the cut name, which must match the list's equally cut entry for the choice
    // to be taken.
    auto store = openStore(OptionScheme, optionData("1", listed));
    CCaptureDeviceManager manager(store.get());
    ASSERT_TRUE(manager.initialize());
    EXPECT_EQ(manager.getSelectedDevice(), 1);
    ASSERT_TRUE(manager.createPreview());
    // The camera is opened under the backend's full name of 207 bytes, not the cut one.
    EXPECT_EQ(m_backend->record->opened, std::vector<std::string>{longName});
}

TEST_F(CaptureDevices, DeviceGoneSinceListingGivesNoPreview) {
    useDevices({"Cam A", "Cam B"});
    auto store = openStore(OptionScheme, optionData("1", "Cam B"));
    CCaptureDeviceManager manager(store.get(), logInto());
    ASSERT_TRUE(manager.initialize());
    ASSERT_EQ(manager.getSelectedDevice(), 1);
    // Removed after initialize has read the list, so the selection stays 1 and the failure shows
    // only when the camera is opened.
    m_backend->devices.pop_back();
    EXPECT_FALSE(manager.createPreview());
    EXPECT_EQ(manager.getPreview(true), nullptr);
    // Stops the test here if nothing was logged, since back() on an empty vector is undefined.
    ASSERT_FALSE(m_log.empty());
    EXPECT_NE(m_log.back().find("cannot be opened"), std::string::npos);
}

TEST_F(CaptureDevices, PreviewIsMadeOnDemandAndReplacedForAnotherDevice) {
    useDevices({"Cam A", "Cam B", "Cam C"});
    CCaptureDeviceManager manager(nullptr);
    ASSERT_TRUE(manager.initialize());
    // With false, getPreview only reports an existing preview; with true it makes one when there
    // is none and then keeps answering the same object.
    EXPECT_EQ(manager.getPreview(false), nullptr);
    CCapturePreviewInterface *first = manager.getPreview(true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager.getPreview(true), first);
    EXPECT_EQ(first->getDeviceList()->getCount(), 3);

    manager.selectDevice(2);
    // Replaces the preview, so `first` must not be used after this call. Cam A was opened once
    // despite two getPreview(true) calls, and a live count of 1 shows that its camera was
    // released.
    ASSERT_TRUE(manager.createPreview());
    EXPECT_EQ(m_backend->record->opened, (std::vector<std::string>{"Cam A", "Cam C"}));
    EXPECT_EQ(m_backend->record->live, 1);

    // A choice beyond the devices makes no preview; the old one is gone.
    manager.selectDevice(5);
    EXPECT_FALSE(manager.createPreview());
    EXPECT_EQ(manager.getPreview(false), nullptr);
    EXPECT_EQ(m_backend->record->live, 0);
}

} // namespace
