/*
 * Maps menu commands to page kinds and looks up each kind's profile keys in one table, from which
 * paths, captions and permissions follow. loadPageTable must run before captions with shortcuts or
 * menu pruning are wanted, because both read the permissions and shortcut texts it stores. Pruning
 * combines that table, the current paths and the number of capture devices.
 */
#include "pages/PageManager.h"

#include "app/LumoraPlayer2App.h"
#include "output/CaptureDeviceList.h"
#include "pages/MenuTree.h"

#include "kivshell/path.h"

#include <array>
#include <filesystem>

namespace {

// Names of profile keys, not values; caption and permission are null for kinds 1 to 6, so only
// custom kinds may read them.
struct PageKeys {
    const char *path;
    const char *caption;
    const char *permission;
};

// Kinds 1 to 15. Custom pages 6 to 9 share the permission of custom page 5.
const std::array<PageKeys, 15> Pages = {{
    {"STARTUP_PATH", nullptr, nullptr},
    {"BLANK_PATH", nullptr, nullptr},
    {"ABOUT_PATH", nullptr, nullptr},
    {"RELEASE_NOTE_PATH", nullptr, nullptr},
    {"HELP_PATH", nullptr, nullptr},
    {"SUPPORT_PATH", nullptr, nullptr},
    {"CUSTOM_PATH", "CUSTOM_CAPTION", "CUSTOM_ACCESS_PERMISSION"},
    {"CUSTOM2_PATH", "CUSTOM2_CAPTION", "CUSTOM2_ACCESS_PERMISSION"},
    {"CUSTOM3_PATH", "CUSTOM3_CAPTION", "CUSTOM3_ACCESS_PERMISSION"},
    {"CUSTOM4_PATH", "CUSTOM4_CAPTION", "CUSTOM4_ACCESS_PERMISSION"},
    {"CUSTOM5_PATH", "CUSTOM5_CAPTION", "CUSTOM5_ACCESS_PERMISSION"},
    {"CUSTOM_PATH6", "CUSTOM_CAPTION6", "CUSTOM5_ACCESS_PERMISSION"},
    {"CUSTOM_PATH7", "CUSTOM_CAPTION7", "CUSTOM5_ACCESS_PERMISSION"},
    {"CUSTOM_PATH8", "CUSTOM_CAPTION8", "CUSTOM5_ACCESS_PERMISSION"},
    {"CUSTOM_PATH9", "CUSTOM_CAPTION9", "CUSTOM5_ACCESS_PERMISSION"},
}};

constexpr int StartupKind = 1;
constexpr int LastPageKind = 15;

} // namespace

CPageManager::CPageManager(const CLumoraPlayer2App &app,
                           std::unique_ptr<CCaptureDeviceListInterface> devices)
    : m_app(app), m_devices(std::move(devices)) {}

// Defined here because the header only declares the device list type, and unique_ptr needs it
// complete to delete it.
CPageManager::~CPageManager() = default;

bool CPageManager::loadPageTable() {
    m_pageTable.clear();
    const bool autoShortcut = m_app.getProfileBool("PAGES_CUSTOMPAGE_AUTO_SHORTCUT");
    int counter = 1;
    // Starts at 7 because lower kinds have no permission key.
    for (int kind = 7; kind <= LastPageKind; ++kind) {
        PageEntry entry;
        entry.allowed = m_app.getProfileBool(Pages[std::size_t(kind - 1)].permission);
        // The counter moves only for allowed pages, so numbers have no gaps: if only custom pages
        // 1 and 3 are allowed they get "&1" and "&2".
        if (autoShortcut && entry.allowed)
            entry.shortcut = " (&" + std::to_string(counter++) + ")";
        m_pageTable[kind] = entry;
    }
    return true;
}

int CPageManager::getPageKind(int command) {
    if (command >= 32815 && command <= 32820)
        return command - 32815 + 1;
    if (command >= 32821 && command <= 32824)
        return command - 32821 + 7;
    // These command ids do not follow the order of the kinds: 32902 is kind 13, but 32900 is 14.
    switch (command) {
    case 32826:
        return 11;
    case 32899:
        return 12;
    case 32902:
        return 13;
    case 32900:
        return 14;
    case 32901:
        return 15;
    default:
        break;
    }
    if (command >= 32878 && command <= 32887)
        return command - 32878 + 16;
    return 0;
}

std::string CPageManager::getPagePath(int kind) const {
    if (kind < StartupKind || kind > LastPageKind)
        return {};
    std::string value = m_app.getProfileString(Pages[std::size_t(kind - 1)].path);
    if (kind == StartupKind && value.empty())
        value = "Movies\\index.html";
    // Checked before the folder is put in front, or an unset page would resolve to the pages
    // folder itself.
    if (value.empty())
        return {};
    return m_app.resolvePath(getPagesFolder(value) + value, CLumoraPlayer2App::BaseData);
}

std::string CPageManager::getCaption(int kind, bool shortcut) const {
    if (!isCustomPage(kind))
        return {};
    std::string caption = m_app.getProfileString(Pages[std::size_t(kind - 1)].caption);
    if (shortcut) {
        // Before loadPageTable there is no entry, and the caption comes without a shortcut.
        if (auto found = m_pageTable.find(kind); found != m_pageTable.end())
            caption += found->second.shortcut;
    }
    return caption;
}

bool CPageManager::isPageAllowed(int kind) const {
    auto found = m_pageTable.find(kind);
    // A kind without an entry counts as allowed, so before loadPageTable this is true for custom
    // pages too; pruneMenu treats a missing entry the other way and removes the item.
    return found == m_pageTable.end() || found->second.allowed;
}

std::string CPageManager::getPagesFolder(std::optional<std::string_view> path) const {
    if (path && (path->starts_with("http://") || path->starts_with("rsc://")))
        return {};
    std::string pages = m_app.getProfileString("PAGES_PATH");
    // The empty check comes first because back() needs a character, and an empty folder must not
    // turn into "/".
    if (!pages.empty() && pages.back() != '/')
        pages += '/';
    return pages;
}

std::string CPageManager::getPagesFolderPath() const {
    return m_app.resolvePath(getPagesFolder(), CLumoraPlayer2App::BaseData);
}

std::string CPageManager::getTemplateFolder() const {
    const std::string name = m_app.getProfileString("TEMPLATE_FOLDER_NAME");
    if (name.empty())
        return {};
    // A stored name may hold "\" separators.
    return kiv::shell::combine(getPagesFolderPath(), name);
}

bool CPageManager::pruneMenu(CMenuTree *menu) const {
    if (!menu)
        return false;
    // Runs from the end so that a removal does not shift the positions still to be visited.
    for (int position = menu->getMenuItemCount() - 1; position >= 0; --position) {
        CMenuItem &entry = menu->at(position);
        // Separators and popups get kind 0 and are therefore kept; a popup stays even if its
        // submenu ends up empty.
        const int kind = entry.kind == CMenuItem::Command ? getPageKind(entry.id) : 0;
        bool remove = false;
        if (isCaptureDevicePage(kind)) {
            // m_devices is set here, as isCaptureDevicePage is false without it. With 2 devices
            // kinds 16 and 17 stay, and kind 18 has index 2 and goes.
            remove = getCaptureDeviceIndex(kind) >= m_devices->getCount();
        } else if (isCustomPage(kind)) {
            auto found = m_pageTable.find(kind);
            remove =
                found == m_pageTable.end() || !found->second.allowed || getPagePath(kind).empty();
        }
        // `entry` refers into the menu and is no longer valid after the removal, so the submenu is
        // visited only in the other branch.
        if (remove)
            menu->removeAt(position);
        else if (entry.isPopup())
            pruneMenu(&entry.submenu);
    }
    return true;
}
