// The named-command table and the delivery of named commands.
#include "app/CommandMethodManager.h"

#include "app/CommandStateManager.h"
#include "app/CommandWindowInterface.h"
#include "app/LumoraPlayer2App.h"
#include "app/ProcessCommandInterface.h"
#include "pages/PageManager.h"
#include "server/SessionMOP.h"

#include <map>

namespace {

using CommandMap = std::map<std::string, int, std::less<>>;

// A run "Name1" ... "NameN" with ids counting up from `first`, and "Name"
// itself as number 1.
void addRun(CommandMap &map, const std::string &name, int first, int count) {
    // The bare name shares the id of number 1: with 32847 as the first id, "LoadUser" and
    // "LoadUser1" both give 32847 and "LoadUser12" gives 32858. As emplace leaves an existing
    // entry alone, a name already in the map keeps its id.
    map.emplace(name, first);
    for (int i = 0; i < count; ++i)
        map.emplace(name + std::to_string(i + 1), first + i);
}

// Built on the first call and constant from then on. The transparent std::less<> lets
// tableCommandID look up a string_view without making a string of it.
const CommandMap &commandTable() {
    static const CommandMap table = [] {
        CommandMap map{
            {"ShowOA", 32771},
            {"ShowPlayList", 32773},
            {"LoadAlbum", 32859},
            {"LoadPlayList", 32860},
            {"LoadRecent", 32861},
            {"LoadRecentMop", 32861},
            {"LoadRecentSession", 32917},
            {"SaveRecentMop", 32874},
            {"RefreshPage", 32796},
            {"ResetServer", 57600},
            {"StatupPage", 32815},
            {"BlankPage", 32816},
            {"AboutPage", 32817},
            {"ReleaseNotePage", 32818},
            {"HelpPage", 32819},
            {"SupportPage", 32820},
            {"CustomPage", 32821},
            {"CustomPage1", 32821},
            {"CustomPage2", 32822},
            {"CustomPage3", 32823},
            {"CustomPage4", 32824},
            // 32825 is no command.
            {"CustomPage5", 32826},
            // Pages 6 to 9 were given ids as they came, not in their order.
            {"CustomPage6", 32899},
            {"CustomPage7", 32902},
            {"CustomPage8", 32900},
            {"CustomPage9", 32901},
            {"ServerExit", 57665},
            {"PageGoBack", 32829},
            {"PageGoForward", 32830},
            {"ShowCapture", 32877},
        };
        // Each run of 12 ends directly below an id in use: LoadUser at 32858 before LoadAlbum,
        // LoadUserSession at 32916 before LoadRecentSession, SaveUserMop at 32873 before
        // SaveRecentMop. A longer run would share ids with those commands.
        addRun(map, "LoadUser", 32847, 12);
        addRun(map, "LoadUserMop", 32847, 12);
        addRun(map, "LoadUserSession", 32905, 12);
        addRun(map, "SaveUserMop", 32862, 12);
        // No bare name here, so addRun does not fit. The ten ids are 32878 to 32887; the add-in
        // commands start at 32888.
        for (int i = 0; i < 10; ++i)
            map.emplace("UsingCaptureDevice" + std::to_string(i + 1), 32878 + i);
        return map;
    }();
    return table;
}

} // namespace

// The target may be null; execute then takes the application's main window.
CCommandMethodManager::CCommandMethodManager(CLumoraPlayer2App &app,
                                             CCommandWindowInterface *target)
    : m_impl(std::make_unique<CCommandMethodManagerImpl>(app, target)) {}

CCommandMethodManager::~CCommandMethodManager() = default;

bool CCommandMethodManager::getCommandState(std::string_view name, std::string &caption,
                                            bool &enabled, bool &checked) {
    return m_impl->getCommandState(name, caption, enabled, checked);
}

bool CCommandMethodManager::execute(std::string_view name, bool post) {
    return m_impl->execute(name, post);
}

CCommandMethodManagerImpl::CCommandMethodManagerImpl(CLumoraPlayer2App &app,
                                                     CCommandWindowInterface *target)
    : m_app(app), m_target(target) {}

// An unknown name gives 0, which the callers read as "no command", so no entry of the table may
// have the id 0.
int CCommandMethodManagerImpl::tableCommandID(std::string_view name) {
    const CommandMap &table = commandTable();
    auto found = table.find(name);
    return found == table.end() ? 0 : found->second;
}

// The add-ins are asked first, so an add-in that bears a fixed name takes that name over. An empty
// name skips them and, being absent from the table, gives 0.
int CCommandMethodManagerImpl::getCommandID(std::string_view name) const {
    if (!name.empty()) {
        if (const CProcessCommandInterface *addIns = m_app.getProcessCommandManager()) {
            if (int id = addIns->findCommandID(name))
                return id;
        }
    }
    return tableCommandID(name);
}

// The answer is true in every case, also for an unknown name or when there is no window to take
// the command, so it does not tell whether a command was delivered.
bool CCommandMethodManagerImpl::execute(std::string_view name, bool post) {
    const int id = getCommandID(name);
    if (id == 0)
        return true;
    // Looked up at each call, so a manager made without a target follows a main window that is set
    // or changed later.
    CCommandWindowInterface *window = m_target ? m_target : m_app.getMainWindow();
    if (!window)
        return true;
    if (post)
        window->postCommand(id);
    else
        window->sendCommand(id);
    return true;
}

// The sources are asked in turn and a later one writes over an earlier one. False means an unknown
// name, with the outputs untouched. A known name that no source answers for gives true and also
// leaves the outputs as they were, so the caller must set them beforehand.
bool CCommandMethodManagerImpl::getCommandState(std::string_view name, std::string &caption,
                                                bool &enabled, bool &checked) {
    const int id = getCommandID(name);
    if (id == 0)
        return false;
    // Slot 0 marks an id that is no session command.
    if (const CSessionMOP *sessions = m_app.getSessionMOP()) {
        if (const int slot = CSessionMOP::commandSlot(id))
            sessions->getCommandState(slot, caption, enabled, checked);
    }
    if (const CPageManager *pages = m_app.getPageManager()) {
        if (const int kind = CPageManager::getPageKind(id)) {
            caption = pages->getCaption(kind, false);
            enabled = pages->isPageAllowed(kind);
            checked = false;
        }
    }
    if (const CProcessCommandInterface *addIns = m_app.getProcessCommandManager()) {
        if (addIns->isInRange(id))
            addIns->getCommandState(id, caption, enabled, checked);
    }
    // Chosen by name, not by id, and asked last, so for a tracked name these two flags are final,
    // while the caption stays as an earlier source or the caller left it.
    if (const CCommandStateManager *states = m_app.getCommandStateManager();
        states && CCommandStateManager::isTracked(name)) {
        enabled = states->isEnabled(name);
        checked = states->isWorking(name);
    }
    return true;
}
