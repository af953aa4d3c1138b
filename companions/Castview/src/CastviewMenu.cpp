/*
 * Builds the tray menu as plain data and then fits it to the current state. castviewTrayMenu lists
 * a slot for every device id; prepareCastviewMenu walks the items, takes their state from
 * castviewCommandState and drops slots without a device. What the rules know about the running
 * program reaches them through the context alone.
 */
#include "CastviewMenu.h"

#include "CastviewCommandLineInfo.h"
#include "CastviewCommands.h"

#include "output/CaptureDeviceList.h"

using namespace castview;

namespace {

bool isDeviceItem(int id) {
    return id >= ID_DEVICE_FIRST && id <= ID_DEVICE_LAST;
}

// Relies on the ids from 32772 to 32776 being consecutive. Exit and the contents update lie
// outside the ranges, so their items keep the enabled, unchecked defaults.
bool hasRule(int id) {
    return (id >= ID_DISPLAY_TOGGLE && id <= ID_REMOTE_CONNECT) || id == ID_BLACKOUT ||
           isDeviceItem(id);
}

int deviceCount(const CastviewCommandContext &context) {
    return context.devices ? context.devices->getCount() : 0;
}

CastviewMenuItem item(int id, std::string text) {
    CastviewMenuItem entry;
    entry.id = id;
    entry.text = std::move(text);
    return entry;
}

CastviewMenuItem separator() {
    CastviewMenuItem entry;
    entry.separator = true;
    return entry;
}

CastviewMenuItem popup(std::string text, std::vector<CastviewMenuItem> items) {
    CastviewMenuItem entry;
    entry.text = std::move(text);
    entry.popup = true;
    entry.items = std::move(items);
    return entry;
}

} // namespace

CastviewCommandState castviewCommandState(int id, const CastviewCommandContext &context) {
    CastviewCommandState state;
    switch (id) {
    case ID_DISPLAY_TOGGLE:
        state.enabled = context.monitorsUsable;
        state.checked = context.outputExists;
        break;
    case ID_CONTROL_TOGGLE:
        state.enabled = context.hasControlPage;
        state.checked = context.controlExists;
        break;
    case ID_VIEW_CAPTURE:
        state.enabled = deviceCount(context) > 0;
        // The mode numbers here and below must match CCastviewApp::ViewMode, where 1 is
        // WebContents and 2 is CaptureView.
        state.checked = context.viewMode == 2;
        break;
    case ID_VIEW_WEB:
        state.checked = context.viewMode == 1;
        break;
    case ID_REMOTE_CONNECT:
        state.enabled = context.canConnect;
        state.checked = context.connected;
        break;
    case ID_BLACKOUT:
        state.enabled = context.outputExists && context.viewMode == 1;
        state.checked = context.blackedOut;
        break;
    default:
        if (isDeviceItem(id)) {
            const int n = id - ID_DEVICE_FIRST;
            // With two devices, n = 2 and above are disabled and get the placeholder text. With no
            // list at all the item is disabled but keeps its text.
            if (!context.devices || n >= deviceCount(context)) {
                state.enabled = false;
                if (context.devices)
                    state.text = "なし";
                break;
            }
            state.checked = n == context.selectedDevice;
            // A device named "Cam" at n = 0 reads "Cam (&1)", the "&" making the digit its
            // shortcut key. A missing name leaves just the suffix.
            state.text = context.devices->getName(n).value_or(std::string()) + " (&" +
                         std::to_string(n + 1) + ")";
        }
        break;
    }
    return state;
}

std::vector<CastviewMenuItem> castviewTrayMenu(int displayMode) {
    if (displayMode == CCastviewCommandLineInfo::FullScreen)
        return {item(ID_CONTROL_TOGGLE, "UI 表示切替(&W)"), separator(),
                item(ID_REMOTE_CONNECT, "リモート接続(&R)"), item(ID_APP_EXIT, "終了(&E)")};
    std::vector<CastviewMenuItem> devices;
    // Ten slots, ids 32878 to 32887, labelled from 1.
    for (int n = 0; n <= ID_DEVICE_LAST - ID_DEVICE_FIRST; ++n)
        devices.push_back(item(ID_DEVICE_FIRST + n, "デバイス" + std::to_string(n + 1)));
    return {item(ID_DISPLAY_TOGGLE, "ディスプレイ表示(&D)"),
            popup("表示モード", {item(ID_VIEW_WEB, "Webコンテンツ(&W)"),
                                 item(ID_VIEW_CAPTURE, "キャプチャー表示(&C)"), separator(),
                                 item(ID_CONTENTS_UPDATE, "コンテンツの更新(&U)")}),
            popup("キャプチャデバイス(&C)", std::move(devices)),
            separator(),
            item(ID_BLACKOUT, "黒み(&B)"),
            separator(),
            item(ID_REMOTE_CONNECT, "リモート接続(&R)"),
            item(ID_APP_EXIT, "終了(&E)")};
}

void prepareCastviewMenu(std::vector<CastviewMenuItem> &items,
                         const CastviewCommandContext &context) {
    // Removals are only marked during the walk, since erasing at once would shift the items still
    // to be visited.
    std::vector<bool> remove(items.size(), false);
    for (std::size_t i = 0; i < items.size(); ++i) {
        CastviewMenuItem &entry = items[i];
        if (entry.popup) {
            // The popup is judged after its own items have been prepared, so an empty device list
            // also removes the capture device popup.
            if (!entry.items.empty())
                prepareCastviewMenu(entry.items, context);
            remove[i] = entry.items.empty();
            continue;
        }
        if (entry.separator || !hasRule(entry.id))
            continue;
        const CastviewCommandState state = castviewCommandState(entry.id, context);
        entry.enabled = state.enabled;
        entry.checked = state.checked;
        if (state.text)
            entry.text = *state.text;
        // Only a list that exists shortens the menu: with three devices the slots from n = 3 go,
        // while a missing list leaves all ten in place, disabled.
        if (isDeviceItem(entry.id) && context.devices &&
            entry.id - ID_DEVICE_FIRST >= deviceCount(context))
            remove[i] = true;
    }
    // Erasing from the end keeps the lower marks in step with their items. The test comes before
    // the decrement, so index 0 is reached and an empty list ends at once.
    for (std::size_t i = items.size(); i-- > 0;)
        if (remove[i])
            items.erase(items.begin() + std::ptrdiff_t(i));
}
