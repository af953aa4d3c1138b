// The tray menus and the enable, check and text rules of the commands.
#include "CastviewCommands.h"
#include "CastviewMenu.h"

#include "output/CaptureDeviceList.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace castview;

// Wraps the names in the shared, constant list that CCaptureDeviceList is built on. An empty
// vector gives a list without devices, which the menu treats differently from having no list at
// all.
CCaptureDeviceList devices(std::vector<std::string> names) {
    return CCaptureDeviceList(std::make_shared<const CCaptureDeviceList::Names>(std::move(names)));
}

// Looks through one level only and compares the whole text, mnemonic included. The pointer leads
// into the vector, so it is taken after prepareCastviewMenu, which can remove entries. Null when
// nothing matches.
const CastviewMenuItem *find(const std::vector<CastviewMenuItem> &items, const std::string &text) {
    for (const CastviewMenuItem &entry : items)
        if (entry.text == text)
            return &entry;
    return nullptr;
}

TEST(CastviewMenu, WithoutDevicesTheDevicePopupGoes) {
    const CCaptureDeviceList none = devices({});
    CastviewCommandContext context;
    context.devices = &none;
    auto items = castviewTrayMenu(0);
    prepareCastviewMenu(items, context);
    EXPECT_EQ(find(items, "キャプチャデバイス(&C)"), nullptr);
    EXPECT_EQ(items.size(), 7u);
    const CastviewMenuItem *mode = find(items, "表示モード");
    ASSERT_NE(mode, nullptr);
    // The device rule holds for this item too: the list is there but empty.
    EXPECT_FALSE(mode->items[1].enabled); // capture view needs a device
}

TEST(CastviewMenu, TwoDevicesKeepTwoItemsNamedAfterThem) {
    const CCaptureDeviceList two = devices({"Cam A", "Cam B"});
    CastviewCommandContext context;
    context.devices = &two;
    // The selection counts from 0 while the number in the text counts from 1, so 1 checks Cam B,
    // shown as (&2).
    context.selectedDevice = 1;
    auto items = castviewTrayMenu(2);
    prepareCastviewMenu(items, context);
    const CastviewMenuItem *popup = find(items, "キャプチャデバイス(&C)");
    ASSERT_NE(popup, nullptr);
    // The popup starts with ten device items; those beyond the list are removed, not just
    // disabled.
    ASSERT_EQ(popup->items.size(), 2u);
    EXPECT_EQ(popup->items[0].text, "Cam A (&1)");
    EXPECT_EQ(popup->items[1].text, "Cam B (&2)");
    EXPECT_FALSE(popup->items[0].checked);
    EXPECT_TRUE(popup->items[1].checked);
}

// A default context carries no list, unlike the empty one above: the popup stays with all ten
// items, and the tenth keeps its placeholder text.
TEST(CastviewMenu, WithoutADeviceListTheDeviceItemsAreOnlyDisabled) {
    auto items = castviewTrayMenu(0);
    prepareCastviewMenu(items, CastviewCommandContext{});
    const CastviewMenuItem *popup = find(items, "キャプチャデバイス(&C)");
    ASSERT_NE(popup, nullptr);
    ASSERT_EQ(popup->items.size(), 10u);
    EXPECT_FALSE(popup->items[9].enabled);
    EXPECT_EQ(popup->items[9].text, "デバイス10");
}

TEST(CastviewMenu, FullScreenHasThreeCommands) {
    auto items = castviewTrayMenu(1);
    prepareCastviewMenu(items, CastviewCommandContext{});
    // Three commands and the separator at index 1 make four entries.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].id, ID_CONTROL_TOGGLE);
    // The default context has no control page, so there is nothing to toggle.
    EXPECT_FALSE(items[0].enabled);
    EXPECT_TRUE(items[1].separator);
    EXPECT_EQ(items[3].id, ID_APP_EXIT);
}

// One command in one state. The text in what is printed on failure, since the id and the context
// say little there.
struct RuleCase {
    const char *what;
    int id;
    CastviewCommandContext context;
    bool enabled;
    bool checked;
};

class CastviewCommandRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CastviewCommandRules, EnableAndCheck) {
    const CastviewCommandState state = castviewCommandState(GetParam().id, GetParam().context);
    EXPECT_EQ(state.enabled, GetParam().enabled) << GetParam().what;
    EXPECT_EQ(state.checked, GetParam().checked) << GetParam().what;
}

// Starts from a default context and changes only what the case names. The lambdas capture nothing,
// which is what lets them convert to a plain function pointer.
CastviewCommandContext with(void (*change)(CastviewCommandContext &)) {
    CastviewCommandContext context;
    change(context);
    return context;
}

// Stands at namespace scope because the contexts keep its address, and so that the lambdas below
// can name it without a capture.
const CCaptureDeviceList oneDevice = devices({"Cam"});

// A toggle is checked while its window or connection exists, and a view while it is the current
// mode: web by default, 2 for capture. Black-out needs an output and is refused in capture view. A
// device item needs its index within the list, so with one device the second is disabled, while
// the first matches the default selection and is checked.
INSTANTIATE_TEST_SUITE_P(
    Cases, CastviewCommandRules,
    ::testing::Values(
        RuleCase{"exit", ID_APP_EXIT, {}, true, false},
        RuleCase{"display, no monitors", ID_DISPLAY_TOGGLE, {}, false, false},
        RuleCase{"display open", ID_DISPLAY_TOGGLE,
                 with([](auto &c) { c.monitorsUsable = c.outputExists = true; }), true, true},
        RuleCase{"control, no page", ID_CONTROL_TOGGLE, {}, false, false},
        RuleCase{"control open", ID_CONTROL_TOGGLE,
                 with([](auto &c) { c.hasControlPage = c.controlExists = true; }), true, true},
        RuleCase{"capture, a device", ID_VIEW_CAPTURE, with([](auto &c) {
                     c.devices = &oneDevice;
                     c.viewMode = 2;
                 }),
                 true, true},
        RuleCase{"web", ID_VIEW_WEB, {}, true, true},
        RuleCase{"connect, names missing", ID_REMOTE_CONNECT, {}, false, false},
        RuleCase{"connected", ID_REMOTE_CONNECT,
                 with([](auto &c) { c.canConnect = c.connected = true; }), true, true},
        RuleCase{"update", ID_CONTENTS_UPDATE, {}, true, false},
        RuleCase{"black-out without output", ID_BLACKOUT, {}, false, false},
        RuleCase{"black-out in capture view", ID_BLACKOUT, with([](auto &c) {
                     c.outputExists = true;
                     c.viewMode = 2;
                 }),
                 false, false},
        RuleCase{"blacked out", ID_BLACKOUT,
                 with([](auto &c) { c.outputExists = c.blackedOut = true; }), true, true},
        RuleCase{"device beyond the list", ID_DEVICE_FIRST + 1,
                 with([](auto &c) { c.devices = &oneDevice; }), false, false},
        RuleCase{"device chosen", ID_DEVICE_FIRST, with([](auto &c) { c.devices = &oneDevice; }),
                 true, true}));

// A list of one name reaches only index 0. Index 3 lies past its end and gets the fixed text for
// none instead of a device name.
TEST(CastviewCommandRules, DeviceBeyondTheListIsNamedNone) {
    CastviewCommandContext context;
    context.devices = &oneDevice;
    EXPECT_EQ(castviewCommandState(ID_DEVICE_FIRST + 3, context).text, "なし");
    EXPECT_EQ(castviewCommandState(ID_DEVICE_FIRST, context).text, "Cam (&1)");
}

} // namespace
