// The player's pages: which page a menu command shows, where each page is,
// its caption and permission from the active profile, and the pruning of the
// page and capture-device items a menu cannot offer.
//
// Page kinds: 1 start-up, 2 blank, 3 about, 4 release note, 5 help, 6
// support, 7 to 15 custom pages 1 to 9, 16 to 25 capture devices 1 to 10; 0
// is no page. Permissions and shortcut texts are read once, by
// loadPageTable; paths and captions at each call. Texts are UTF-8.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CCaptureDeviceListInterface;
class CLumoraPlayer2App;
class CMenuTree;

class CPageManager {
  public:
    // `devices` may be none: then no capture item is ever pruned.
    CPageManager(const CLumoraPlayer2App &app,
                 std::unique_ptr<CCaptureDeviceListInterface> devices);
    virtual ~CPageManager();
    CPageManager(const CPageManager &) = delete;
    CPageManager &operator=(const CPageManager &) = delete;

    // Reads the custom pages' permissions and numbers the allowed ones when
    // the profile asks for automatic shortcuts. Always true.
    bool loadPageTable();

    static int getPageKind(int command);
    // The resolved path of kinds 1 to 15: "http://" as it is, "rsc://" in the
    // resource folder, anything else below PAGES_PATH in the data folder. ""
    // for other kinds and an empty setting; the start-up page falls back to
    // "Movies\index.html".
    std::string getPagePath(int kind) const;
    // The profile caption of a custom kind, with its shortcut text (" (&N)")
    // when asked and numbered; "" for other kinds.
    std::string getCaption(int kind, bool shortcut) const;
    // The permission of a custom kind; true for every kind without one.
    bool isPageAllowed(int kind) const;
    static bool isCustomPage(int kind) { return kind >= 7 && kind <= 15; }
    bool isCaptureDevicePage(int kind) const { return m_devices && kind >= 16 && kind <= 25; }
    static int getCaptureDeviceIndex(int kind) { return kind - 16; }
    const CCaptureDeviceListInterface *getCaptureDeviceList() const { return m_devices.get(); }

    // What page paths are relative to: "" for a path starting with "http://"
    // or "rsc://"; otherwise PAGES_PATH ending in "/" ("" when empty).
    std::string getPagesFolder(std::optional<std::string_view> path = std::nullopt) const;
    // The pages folder resolved against the data folder.
    std::string getPagesFolderPath() const;
    // TEMPLATE_FOLDER_NAME below the pages folder path; "" when that name is empty.
    std::string getTemplateFolder() const;

    // Removes the custom pages that are not allowed or have no path and the
    // capture devices beyond the device count, at every level. False for no
    // menu.
    bool pruneMenu(CMenuTree *menu) const;

  private:
    struct PageEntry {
        bool allowed = false;
        std::string shortcut;
    };

    const CLumoraPlayer2App &m_app;
    std::unique_ptr<CCaptureDeviceListInterface> m_devices;
    std::map<int, PageEntry> m_pageTable;
};
