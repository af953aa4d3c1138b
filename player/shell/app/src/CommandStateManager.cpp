// Saving and restoring the command states of a session.
#include "app/CommandStateManager.h"

#include "app/CommandMethodManager.h"
#include "app/DisplayOutputInterface.h"
#include "app/LumoraPlayer2App.h"
#include "app/ProcessCommandInterface.h"
#include "settings/SettingsStore.h"

#include "Trove2.h"
#include "kivcom/com.h"
#include "kivcom/comptr.h"

#include <array>
#include <optional>
#include <set>

using kiv::com::Bstr;
using kiv::com::check;
using kiv::com::ComPtr;

namespace {

// save writes and restore switches these names in this order, before the add-ins.
constexpr std::array<const char *, 4> TrackedNames = {"ShowOA", "ShowMIDI", "ShowPlayList",
                                                      "ShowCapture"};
constexpr const char *SchemeName = "Settings\\Server\\CommandStateInformation_scheme.xml";
constexpr const char *NameAlias = "COMMAND_STATE_NAME";
constexpr const char *WorkingAlias = "COMMAND_STATE_WORKING";

// Slot 1 is the recent state and slots 2 to 13 are the user states 1 to 12. The first user key has
// no number: slot 2 gives the bare key, slot 3 appends "2" and slot 13 appends "12".
std::string slotKey(int slot) {
    if (slot == 1)
        return "COMMAND_STATE_RECENT_COMMAND_STATE_PATH";
    std::string key = "COMMAND_STATE_USER_COMMAND_STATE_PATH";
    if (slot > 2)
        key += std::to_string(slot - 1);
    return key;
}

// The position of the alias among the set's alias definitions.
std::optional<LONG> aliasPosition(IKWBRecordSet *set, std::string_view alias) {
    // The position found here serves appendRecord as the field index within a record. The alias
    // must match exactly; no match, or no definitions at all, gives nullopt.
    ComPtr<IKWBRecordDefinitions> aliases;
    check(set->getDefinitions(dtAlias, aliases.put()));
    if (!aliases)
        return std::nullopt;
    LONG count = 0;
    check(aliases->get_count(&count));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IKWBRecordDefinition> definition;
        check(aliases->get_item(i, definition.put()));
        if (!definition)
            continue;
        Bstr value;
        check(definition->get_value(value.put()));
        if (value.utf8() == alias)
            return i;
    }
    return std::nullopt;
}

// Just commands that are on get a record, so the working field is always the text "True" and a
// missing record means off. An object that comes back null ends or skips the step quietly, whereas
// a failed call raises through check.
void appendRecord(IKWBRecordSet *set, LONG nameField, LONG workingField, const std::string &name) {
    ComPtr<IKWBRecord> record;
    check(set->add(nullptr, record.put()));
    if (!record)
        return;
    ComPtr<IKWBFields> fields;
    check(record->get_fields(fields.put()));
    if (!fields)
        return;
    ComPtr<IKWBField> field;
    check(fields->get_item(nameField, field.put()));
    if (field)
        check(field->put_value(Bstr::fromUtf8(name)));
    // Lets go of the name field before the same pointer receives the working field.
    field = nullptr;
    check(fields->get_item(workingField, field.put()));
    if (field)
        check(field->put_value(Bstr::fromUtf8("True")));
}

} // namespace

// Both are kept as references, so the application object and the window must outlive this manager.
CCommandStateManager::CCommandStateManager(CLumoraPlayer2App &app, CCommandWindowInterface &target)
    : m_app(app), m_target(target) {}

CCommandStateManager::~CCommandStateManager() = default;

// Only records the state; no command is run. The name is copied into a string just when it is new
// to the map.
void CCommandStateManager::setWorking(std::string_view name, bool working) {
    auto found = m_working.find(name);
    if (found == m_working.end())
        m_working.emplace(std::string(name), working);
    else
        found->second = working;
}

// A name that was never set counts as off.
bool CCommandStateManager::isWorking(std::string_view name) const {
    auto found = m_working.find(name);
    return found != m_working.end() && found->second;
}

bool CCommandStateManager::isTracked(std::string_view name) {
    for (const char *tracked : TrackedNames) {
        if (name == tracked)
            return true;
    }
    return false;
}

// Without a display output, as before there is a main frame, ShowOA and ShowCapture are disabled.
// Names not listed here, ShowMIDI among them, answer false.
bool CCommandStateManager::isEnabled(std::string_view name) const {
    const CDisplayOutputInterface *display = m_app.getDisplayOutput();
    if (name == "ShowOA")
        return display && display->canShowOA();
    if (name == "ShowPlayList")
        return true;
    if (name == "ShowCapture")
        return display && display->canShowCapture();
    return false;
}

// Two id blocks map to the same slots: 32905 to 32916 and 32918 to 32929 both give 2 to 13, so
// 32907 and 32920 are both slot 4. The id just after each block, 32917 and 32930, is slot 1. Other
// ids give 0, which transfer refuses.
int CCommandStateManager::slotOfCommand(int commandId) {
    if (commandId >= 32905 && commandId <= 32916)
        return commandId - 32905 + 2;
    if (commandId >= 32918 && commandId <= 32929)
        return commandId - 32918 + 2;
    if (commandId == 32917 || commandId == 32930)
        return 1;
    return 0;
}

// The scheme lies below the application folder and the data below the data folder. A slot outside
// 1 to 13 or a profile without a path for it gives false before any file is opened.
bool CCommandStateManager::transfer(int slot, bool save) {
    if (slot < 1 || slot > 13)
        return false;
    const std::string scheme = m_app.resolvePath(SchemeName, CLumoraPlayer2App::BaseApplication);
    const std::string setting = m_app.getProfileString(slotKey(slot));
    if (setting.empty())
        return false;
    const std::string data = m_app.resolvePath(setting, CLumoraPlayer2App::BaseData);
    return save ? this->save(scheme, data) : restore(scheme, data);
}

// Loads the existing data first to get a set shaped by the scheme, replaces its records with the
// commands now on, and writes it back. Data that does not load therefore cannot be saved over. A
// failed COM call leaves by exception.
bool CCommandStateManager::save(const std::string &scheme, const std::string &data) {
    ComPtr<ITrove> database = m_app.getDatabase();
    if (!database)
        return false;
    ComPtr<IKWBRecordSet> set;
    check(database->createRecordSet(set.put()));
    if (!set)
        return false;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    check(set->loadFile(Bstr::fromUtf8(scheme), Bstr::fromUtf8(data), &loaded));
    if (loaded != VARIANT_TRUE)
        return false;
    // Both positions are needed before the first record is removed, so that a set lacking either
    // alias is given up with its records intact.
    const std::optional<LONG> nameField = aliasPosition(set.get(), NameAlias);
    const std::optional<LONG> workingField = aliasPosition(set.get(), WorkingAlias);
    if (!nameField || !workingField)
        return false;

    LONG count = 0;
    check(set->get_count(&count));
    // Removes the record at index 0 until none is left, as the others move up. The count is read
    // again each time and must fall, for example 3, 2, 1, 0.
    while (count >= 1) {
        ComPtr<IKWBRecord> first;
        check(set->queryItem(0, nullptr, first.put()));
        ComPtr<IKWBRecord> removed;
        check(set->remove(first.get(), removed.put()));
        LONG left = 0;
        check(set->get_count(&left));
        // A record the set would not give up would keep this loop going.
        if (left >= count)
            return false;
        count = left;
    }

    for (const char *name : TrackedNames) {
        if (isWorking(name))
            appendRecord(set.get(), *nameField, *workingField, name);
    }
    // Add-ins that run are stored by name, not by id. Ids without a name are skipped, since
    // restore passes over records with an empty name.
    if (const CProcessCommandInterface *addIns = m_app.getProcessCommandManager()) {
        for (int id : addIns->commandIds()) {
            std::string name;
            if (addIns->isWorking(id) && addIns->findCommandName(id, name) && !name.empty())
                appendRecord(set.get(), *nameField, *workingField, name);
        }
    }
    // A refused write is told to the user through reportUnsaved, but the answer remains true.
    VARIANT_BOOL saved = VARIANT_FALSE;
    check(set->saveFormal(Bstr::fromUtf8(data), &saved));
    if (saved != VARIANT_TRUE)
        m_app.reportUnsaved("CCommandStateManager::save()", data);
    return true;
}

// Collects the names the data lists as on, then runs a command just where that differs from the
// present state. Running one where both agree would switch it the wrong way. Data that cannot be
// read lists nothing, so everything now on is switched off, and the answer is still true.
bool CCommandStateManager::restore(const std::string &scheme, const std::string &data) {
    std::set<std::string, std::less<>> on;
    // Covers the reading alone; an exception from the commands below goes to the caller.
    try {
        CSettingsStore store;
        if (store.open(scheme, data)) {
            const std::int32_t count = store.getCount();
            for (std::int32_t i = 0; i < count; ++i) {
                store.setIndex(i);
                std::string name;
                if (!store.getString(NameAlias, name) || name.empty())
                    continue;
                // Starts as false, so that a record without a readable working value does not
                // count as on.
                bool working = false;
                store.getBool(WorkingAlias, working);
                if (working)
                    on.insert(name);
            }
        } else {
            m_app.writeLog(2, "CCommandStateManager: " + data +
                                  " cannot be read; every window and add-in goes off");
        }
    } catch (const std::exception &e) {
        // A file the record database chokes on counts as one that lists nothing.
        on.clear();
        m_app.writeLog(3, "CCommandStateManager: " + data + ": " + e.what());
    }

    // Bound to this manager's own target, so the commands go there and not to the application's
    // main window.
    CCommandMethodManager commands(m_app, &m_target);
    for (const char *name : TrackedNames) {
        if ((on.count(name) != 0) != isWorking(name))
            commands.execute(name, true);
    }
    if (const CProcessCommandInterface *addIns = m_app.getProcessCommandManager()) {
        // An unused id leaves the name empty, and the empty name is never in the set. Should it
        // still reach execute, it resolves to id 0 and nothing is sent.
        for (int id : addIns->commandIds()) {
            std::string name;
            addIns->findCommandName(id, name);
            if ((on.count(name) != 0) != addIns->isWorking(id))
                commands.execute(name, true);
        }
    }
    return true;
}
