/*
 * Builds the table of add-in commands from the active profile and answers lookups, menu updates
 * and starts by id or name. initialize sets the id range, empties the table and turns each record
 * into a program, with its updater, or a composite. Position and id are tied: entry i belongs to
 * the first id plus i, and a refused record leaves a null entry. Later calls pass through
 * command(), which yields null for an id without a command. Composites come back in through names,
 * and share m_path to detect cycles.
 */
#include "addin/ProcessCommandManager.h"

#include "addin/AddInHostInterface.h"
#include "addin/ProcessCommandComposition.h"
#include "addin/ProcessCommandLineAddIn.h"
#include "process/ProcessFactory.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace {

constexpr const char *ProcessScheme = "Settings\\Server\\Process_scheme.xml";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

bool isBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// A decimal number at the start of the text, held within 32 bits; 0 without digits.
std::int32_t compareValue(const std::string &text) {
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    // Clamped before the narrowing cast: "5000000000" gives 2147483647, where a plain cast would
    // change the value. "12abc" gives 12.
    return std::int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

} // namespace

// One record of the list while it is read: the store at its index and why
// it was refused, for the log.
struct CProcessCommandManager::Record {
    CSettingsStore &store;
    int index;
    std::string failure;
    bool fail(std::string why) {
        // The first reason is kept, as it lies closest to the cause; a later call does not
        // overwrite it.
        if (failure.empty())
            failure = std::move(why);
        return false;
    }
};

CProcessCommandManager::CProcessCommandManager(CAddInHostInterface &host,
                                               std::shared_ptr<KIVProcess::CProcessBackend> backend)
    : m_host(host), m_backend(std::move(backend)) {}

CProcessCommandManager::~CProcessCommandManager() {
    // Done here and not left to the member destructors, which would destroy the name maps before
    // the commands.
    clear();
}

void CProcessCommandManager::clear() {
    // Each command stops its running program and waits for its stops.
    m_commands.clear();
    m_names.clear();
    m_ids.clear();
}

bool CProcessCommandManager::initialize(int firstId, int endId) {
    m_firstId = firstId;
    m_endId = endId;
    // Precedes the reading, so programs of the earlier list are stopped and their commands gone
    // even when the new list cannot be read.
    clear();
    m_autoShortcut = m_host.getProfileBool("ADDIN_AUTO_SHORTCUT");
    const std::string list = m_host.getProfileString("ADDIN_COMMAND_PROGRAMS");
    CSettingsStore store;
    if (!store.openXml(m_host.resolvePath(ProcessScheme, 0), CSettingsStore::SourcePath, list,
                       CSettingsStore::SourceXml)) {
        // An empty list that does not open still returns false, but is not logged as a fault.
        if (!list.empty())
            m_host.writeLog(3, "CProcessCommandManager::initialize(): ADDIN_COMMAND_PROGRAMS is "
                               "not a list of add-ins; no add-in command");
        return false;
    }
    const std::string prefix = m_host.getProfileString("ADDIN_COMMAND_NAME_PREFIX");
    const int count = store.getCount();
    // Records beyond the size of the id range are ignored, so no command gets an id outside it.
    for (int i = 0; i < count && i < m_endId - m_firstId; ++i) {
        store.setIndex(i);
        Record record{store, i, {}};
        std::unique_ptr<KIVProcess::CProcessCommand> made;
        bool permitted = true;
        if (!store.getBool("PROCESS_ACCESS_PERMISSION", permitted)) {
            record.fail("PROCESS_ACCESS_PERMISSION is missing");
        } else if (permitted) {
            std::string type;
            store.getString("PROCESS_TYPE", type);
            // The type must match this spelling exactly, case included; any other value, or none,
            // is built as a program.
            made = type == "CompositCommand" ? buildComposite(record) : buildProgram(record);
        }
        // The null of a refused or switched-off record is stored too. Skipping it would shift the
        // ids of all later records.
        m_commands.push_back(std::move(made));
        if (!m_commands.back()) {
            // A record the profile switched off is no fault.
            if (!record.failure.empty())
                m_host.writeLog(3, "CProcessCommandManager::initialize(): add-in record " +
                                       std::to_string(i + 1) +
                                       " gives no command: " + record.failure);
            continue;
        }
        // With a first id of 100, the third record has i = 2 and gets id 102, whether or not the
        // two before it gave commands.
        const int id = m_firstId + i;
        std::string name;
        if (store.getString("PROCESS_COMMAND_NAME", name) && !name.empty()) {
            // When two records share a name, the later one takes it in m_names, while m_ids keeps
            // the name for both ids.
            m_names[name] = id;
            m_ids[id] = name;
        }
        // A second name by list position: prefix P gives the third record the name P3. It goes
        // into m_names only, so findCommandName returns the record's own name and never this one.
        if (!prefix.empty())
            m_names[prefix + std::to_string(i + 1)] = id;
    }
    return true;
}

std::unique_ptr<KIVProcess::CProcess>
CProcessCommandManager::buildProcess(Record &record, const char *pathKey, const char *parametersKey,
                                     const char *windowKey, const char *threadKey,
                                     const char *messageKey) {
    CSettingsStore &store = record.store;
    std::string path;
    if (!store.getString(pathKey, path))
        return record.fail(std::string(pathKey) + " is missing"), nullptr;
    path = m_host.resolvePath(path, 0);
    std::string parameters;
    if (!store.getString(parametersKey, parameters))
        return record.fail(std::string(parametersKey) + " is missing"), nullptr;
    auto commandLine = std::make_unique<CProcessCommandLineAddIn>(m_host);
    std::string why;
    // The inner reason is prefixed with the key, so the log tells the program's parameters from
    // the updater's.
    if (!commandLine->initialize(parameters, &why))
        return record.fail(std::string(parametersKey) + ": " + why), nullptr;
    std::int32_t window = -1, thread = -1;
    // Negative values must be refused before the unsigned cast below, which would turn -1 into
    // 4294967295.
    if (!store.getInt(windowKey, window) || window < 0)
        return record.fail(std::string(windowKey) + " is not a time-out"), nullptr;
    if (!store.getInt(threadKey, thread) || thread < 0)
        return record.fail(std::string(threadKey) + " is not a time-out"), nullptr;
    std::string message;
    // The updater is built with a null messageKey, so its message stays empty and no field is
    // demanded.
    if (messageKey && !store.getString(messageKey, message))
        return record.fail(std::string(messageKey) + " is missing"), nullptr;
    KIVProcess::CProcessFactory factory(m_backend);
    return factory.create(path, std::move(commandLine), std::uint32_t(window),
                          std::uint32_t(thread), 0, message);
}

std::unique_ptr<KIVProcess::CProcessCommand> CProcessCommandManager::buildProgram(Record &record) {
    CSettingsStore &store = record.store;
    std::unique_ptr<KIVProcess::CProcess> process =
        buildProcess(record, "PROCESS_PATH", "PROCESS_PARAMETERS", "PROCESS_WINDOW_CLOSE_TIME_OUT",
                     "PROCESS_THREAD_CLOSE_TIME_OUT", "PROCESS_WINDOW_CLOSE_REGIST_MESSAGE");
    if (!process)
        return nullptr;
    bool withUpdater = true;
    store.getBool("COMMAND_UPDATER_USING", withUpdater);
    std::unique_ptr<KIVProcess::CProcess> updater;
    if (withUpdater) {
        updater = buildProcess(record, "COMMAND_UPDATER_PATH", "COMMAND_UPDATER_PARAMETERS",
                               "COMMAND_UPDATER_WINDOW_CLOSE_TIME_OUT",
                               "COMMAND_UPDATER_THREAD_CLOSE_TIME_OUT", nullptr);
    } else {
        // Without an updater an empty process, with neither path nor parameters, takes its place,
        // because createCommand below is handed two processes in either case.
        updater =
            KIVProcess::CProcessFactory(m_backend).create(std::nullopt, std::nullopt, 0, 0, 0, {});
    }
    if (!updater)
        return nullptr;
    std::string caption;
    if (!store.getString("PROCESS_CAPTION", caption))
        return record.fail("PROCESS_CAPTION is missing"), nullptr;
    // Stays "0", and so compares as 0, when no updater is used; the field is required only along
    // with one.
    std::string condition = "0";
    if (withUpdater && !store.getString("COMMAND_UPDATER_COMPARE_CONDITION", condition))
        return record.fail("COMMAND_UPDATER_COMPARE_CONDITION is missing"), nullptr;
    std::string type;
    // Required even when the updater is switched off. Letter case does not matter, and a text
    // other than once or always means no update.
    if (!store.getString("COMMAND_UPDATER_TYPE", type))
        return record.fail("COMMAND_UPDATER_TYPE is missing"), nullptr;
    type = lowered(type);
    const int mode = type == "once"     ? KIVProcess::umOnce
                     : type == "always" ? KIVProcess::umAlways
                                        : KIVProcess::umNone;
    // Both paths are copied before the processes are moved into createCommand, since the failure
    // text below still needs them.
    const std::string path = process->getExeFilePath();
    const std::string updaterPath = updater->getExeFilePath();
    KIVProcess::CProcessCommandFactory factory;
    std::unique_ptr<KIVProcess::CProcessCommand> command = factory.createCommand(
        std::move(process), std::move(updater), caption, mode, compareValue(condition));
    if (!command)
        record.fail("the program " + path +
                    (updaterPath.empty() ? std::string() : " or its updater " + updaterPath) +
                    " does not exist");
    return command;
}

std::unique_ptr<KIVProcess::CProcessCommand>
CProcessCommandManager::buildComposite(Record &record) {
    CSettingsStore &store = record.store;
    std::string list;
    if (!store.getString("PROCESS_COMMANDS", list))
        return record.fail("PROCESS_COMMANDS is missing"), nullptr;
    const auto first = std::find_if_not(list.begin(), list.end(), isBlank);
    const auto last = std::find_if_not(list.rbegin(), list.rend(), isBlank).base();
    // A list of blanks only ends with first at the end and last at the beginning, so it is refused
    // here, before a string is made from the range.
    if (first >= last)
        return record.fail("PROCESS_COMMANDS names no command"), nullptr;
    const std::string names(first, last);
    std::vector<std::string> members;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = names.find(';', start);
        std::string piece = names.substr(start, end == std::string::npos ? end : end - start);
        // Empty pieces are dropped, so "a;;b;" gives a and b. Blanks next to a semicolon remain
        // part of the name.
        if (!piece.empty())
            members.push_back(std::move(piece));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    std::string own;
    store.getString("PROCESS_COMMAND_NAME", own);
    // Catches only a composite that lists its own name. Longer cycles, or one through the prefixed
    // name, cannot be seen while the list is still being read; m_path stops them at run time.
    if (std::find(members.begin(), members.end(), own) != members.end())
        return record.fail("the composite names itself"), nullptr;
    std::string caption;
    if (!store.getString("PROCESS_CAPTION", caption))
        return record.fail("PROCESS_CAPTION is missing"), nullptr;
    // Members are passed on as names, not pointers, so a composite may list add-ins whose records
    // come later.
    return std::make_unique<CProcessCommandComposition>(*this, std::move(members), caption);
}

KIVProcess::CProcessCommand *CProcessCommandManager::command(int id) const {
    // Must come before the cast: an id below the first would otherwise wrap to a huge index.
    if (!isInRange(id))
        return nullptr;
    const std::size_t index = std::size_t(id - m_firstId);
    // The table can be shorter than the id range, and an entry within it can be null; both cases
    // give null.
    return index < m_commands.size() ? m_commands[index].get() : nullptr;
}

bool CProcessCommandManager::hasCommand(int id) const {
    return command(id) != nullptr;
}

void CProcessCommandManager::onUpdateCommand(int id, KIVProcess::CCommandUI &commandUI) {
    KIVProcess::CProcessCommand *found = command(id);
    if (!found) {
        commandUI.Enable(false);
        return;
    }
    const int index = id - m_firstId;
    std::string suffix;
    if (m_autoShortcut && index <= 10)
        suffix = " (&" + std::to_string(index + 1) + ")";
    // The adapter carries the suffix, so the command sets its plain caption and knows nothing of
    // shortcuts. Index 0 gives the suffix " (&1)".
    KIVProcess::CCommandUIAdapter adapter(commandUI, suffix);
    found->updateCmdUI(adapter);
}

void CProcessCommandManager::executeCommand(int id) {
    // An id without a command is ignored silently. Whether this starts or stops is decided by the
    // command itself.
    if (KIVProcess::CProcessCommand *found = command(id))
        found->execute();
}

// Adds no shortcut suffix and, unlike onUpdateCommand, leaves commandUI untouched for an id
// without a command. Composites read their members' state through it.
void CProcessCommandManager::updateCmdUI(int id, KIVProcess::CCommandUI &commandUI) {
    if (KIVProcess::CProcessCommand *found = command(id))
        found->updateCmdUI(commandUI);
}

bool CProcessCommandManager::findCommandID(std::string_view name, int &id) const {
    if (name.empty())
        return false;
    // The map's transparent comparison accepts the string_view directly, without building a
    // string.
    auto found = m_names.find(name);
    if (found == m_names.end())
        return false;
    id = found->second;
    return true;
}

int CProcessCommandManager::findCommandID(std::string_view name) const {
    int id = 0;
    // 0 stands for an unknown name, so a caller can tell it from a command only if the id range
    // does not contain 0.
    return findCommandID(name, id) ? id : 0;
}

bool CProcessCommandManager::findCommandName(int id, std::string &name) const {
    auto found = m_ids.find(id);
    if (found == m_ids.end())
        return false;
    name = found->second;
    return true;
}

bool CProcessCommandManager::isWorking(int id) const {
    KIVProcess::CProcessCommand *found = command(id);
    // For a composite this call goes on to its members and may come back here for each of them.
    return found && found->isWorking();
}

std::unique_ptr<CProcessCommandEnumerater> CProcessCommandManager::createEnumerater() const {
    // The end follows the number of records read, not the size of the range. Ids with a null entry
    // are walked too, so a caller that needs a command must check the id.
    return std::make_unique<CProcessCommandEnumerater>(m_firstId,
                                                       m_firstId + int(m_commands.size()));
}

std::vector<int> CProcessCommandManager::commandIds() const {
    std::vector<int> ids;
    for (auto walk = createEnumerater(); !walk->isEnd(); walk->next())
        ids.push_back(walk->getCurrent());
    return ids;
}

void CProcessCommandManager::getCommandState(int id, std::string &caption, bool &enabled,
                                             bool &checked) const {
    KIVProcess::CProcessCommand *found = command(id);
    if (!found) {
        // Only enabled is written here; caption and checked keep what the caller put in them.
        enabled = false;
        return;
    }
    // The command writes into a local state object, so the caption arrives without the suffix that
    // onUpdateCommand adds.
    KIVProcess::CCommandUIState state;
    found->updateCmdUI(state);
    caption = state.getText();
    enabled = state.getEnabled();
    // Whether it runs: a command whose program went missing has not set a
    // check of its own, and is not running.
    checked = found->isWorking();
}
