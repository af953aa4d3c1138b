// The tray menus of the on-air window as a model, and the rules that enable,
// check and name their commands. The tray turns a prepared model into a
// QMenu; the rules are the same for the menus and for anyone asking whether
// a command applies.
#pragma once

#include <optional>
#include <string>
#include <vector>

class CCaptureDeviceListInterface;

// What the command rules look at.
struct CastviewCommandContext {
    bool monitorsUsable = false;
    bool hasControlPage = false;
    // None when the capture manager or its list is missing.
    const CCaptureDeviceListInterface *devices = nullptr;
    int selectedDevice = 0;
    int viewMode = 1;
    bool outputExists = false;
    bool controlExists = false;
    bool blackedOut = false;
    bool canConnect = false; // host, service and entry all given
    bool connected = false;
};

struct CastviewCommandState {
    bool enabled = true;
    bool checked = false;
    // A new text for the item, when the rule gives one.
    std::optional<std::string> text;
};

// The rule of a command; commands without one are enabled and unchecked.
CastviewCommandState castviewCommandState(int id, const CastviewCommandContext &context);

struct CastviewMenuItem {
    int id = 0;
    std::string text;
    bool separator = false;
    // A popup when it has items (or had them before preparation).
    bool popup = false;
    std::vector<CastviewMenuItem> items;
    bool enabled = true;
    bool checked = false;
};

// The items of the tray menu's first popup for a display mode.
std::vector<CastviewMenuItem> castviewTrayMenu(int displayMode);

// Runs the rules over the items and, recursively, their popups; removes the
// device items beyond the device list and popups left empty.
void prepareCastviewMenu(std::vector<CastviewMenuItem> &items,
                         const CastviewCommandContext &context);
