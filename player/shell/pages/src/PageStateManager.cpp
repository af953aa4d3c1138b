/*
 * Saves the address shown in the active page view to a settings file, or sends the view to the
 * address stored there. A command id becomes a slot in getSlot, the slot picks a profile key, and
 * the profile names the file that exchangePageState opens. Saving and loading share these steps
 * and part only once the store is open.
 */
#include "pages/PageStateManager.h"

#include "app/LumoraPlayer2App.h"
#include "pages/PageViewInterface.h"
#include "settings/SettingsStore.h"

#include <string>

namespace {

constexpr int SlotCount = 12;
constexpr const char *PagePathKey = "PAGE_PATH";

// Slot 0 has no number and the next one ends in 2, so slot 4 reads the key ending in PATH5.
std::string pathKey(int slot) {
    std::string key = "PAGE_STATE_USER_PAGE_STATE_PATH";
    if (slot > 0)
        key += std::to_string(slot + 1);
    return key;
}

} // namespace

int CPageStateManager::getSlot(int command) {
    if (command >= 32905 && command <= 32916)
        return command - 32905;
    if (command >= 32918 && command <= 32929)
        return command - 32918;
    // One past the last slot, which exchangePageState refuses: 32917 ends here.
    return SlotCount;
}

bool CPageStateManager::exchangePageState(int slot, bool save) {
    const std::string scheme = m_app.resolvePath(
        "Settings\\Server\\PageStateInformation_scheme.xml", CLumoraPlayer2App::BaseApplication);
    if (slot < 0 || slot >= SlotCount)
        return false;
    const std::string setting = m_app.getProfileString(pathKey(slot));
    if (setting.empty()) {
        m_app.writeLog(1, "CPageStateManager::exchangePageState: no page state file for slot " +
                              std::to_string(slot));
        return false;
    }
    const std::string file = m_app.resolvePath(setting, CLumoraPlayer2App::BaseData);
    CSettingsStore store;
    if (!store.open(scheme, file)) {
        m_app.writeLog(1, "CPageStateManager::exchangePageState: cannot open " + file);
        return false;
    }
    if (save) {
        // Without a view, the page read by open is written back.
        if (m_view)
            store.setString(PagePathKey, m_view->getLocationURL());
        if (!store.save(file))
            m_app.reportUnsaved("CPageStateManager::exchangePageState()", file);
    } else if (m_view) {
        std::string url;
        if (store.getString(PagePathKey, url) && !url.empty())
            m_view->navigate(url);
        else
            m_app.writeLog(1, "CPageStateManager::exchangePageState: no page in " + file);
    }
    return true;
}
