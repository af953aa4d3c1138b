/*
 * Holds the factories of the sub-windows by kind and makes the windows from them, while the
 * finished windows are reached through the main window.
 */
#include "CueSubWindow.h"

#include "CueforgeWindow.h"
#include "PlayList.h"

#include <map>
#include <string>

namespace cueforge::SubWindows {

namespace {

std::map<std::string, Factory, std::less<>> &factories() {
    static std::map<std::string, Factory, std::less<>> table;
    return table;
}

} // namespace

Factory setFactory(std::string_view kind, Factory factory) {
    auto &table = factories();
    Factory previous;
    // The old entry is erased first because emplace would not replace an existing key.
    if (auto it = table.find(kind); it != table.end()) {
        previous = std::move(it->second);
        table.erase(it);
    }
    if (factory)
        table.emplace(std::string(kind), std::move(factory));
    return previous;
}

std::vector<std::unique_ptr<CueSubWindow>> createAll() {
    std::vector<std::unique_ptr<CueSubWindow>> made;
    // The order comes from Kinds, not from the map, which sorts by name. A factory may return
    // null, and that kind is then left out.
    for (const char *kind : Kinds)
        if (auto it = factories().find(kind); it != factories().end())
            if (std::unique_ptr<CueSubWindow> window = it->second())
                made.push_back(std::move(window));
    return made;
}

std::vector<CueSubWindow *> ofMainWindow() {
    IMainWindow *main = PlayList::mainWindow();
    return main ? main->getSubWindowCollection() : std::vector<CueSubWindow *>{};
}

} // namespace cueforge::SubWindows
