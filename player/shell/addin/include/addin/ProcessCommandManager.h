// The add-in commands of the player: up to ten programs (or composites of
// them) that the active profile lists, each given one command id of a range,
// started and stopped from the add-in menu, by name in MOP requests, or
// through saved command states.
#pragma once

#include "app/ProcessCommandInterface.h"
#include "process/CommandUI.h"
#include "process/ProcessBackend.h"
#include "process/ProcessCommand.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class CAddInHostInterface;
class CProcessCommandManager;

// Walks every id of the table, empty ones included.
class CProcessCommandEnumerater {
  public:
    CProcessCommandEnumerater(int firstId, int endId)
        : m_first(firstId), m_end(endId), m_current(firstId) {}
    virtual ~CProcessCommandEnumerater() = default;
    bool isEnd() const { return m_current == m_end; }
    void next() { ++m_current; }
    int getCurrent() const { return m_current; }

  private:
    int m_first;
    int m_end;
    int m_current;
};

class CProcessCommandManager : public CProcessCommandInterface {
  public:
    explicit CProcessCommandManager(
        CAddInHostInterface &host,
        std::shared_ptr<KIVProcess::CProcessBackend> backend = KIVProcess::systemProcessBackend());
    // Deletes the commands, stopping their running programs.
    ~CProcessCommandManager() override;
    CProcessCommandManager(const CProcessCommandManager &) = delete;
    CProcessCommandManager &operator=(const CProcessCommandManager &) = delete;

    // Reads the profile's add-in list; ids firstId .. endId - 1. False when
    // the list cannot be read at all (no commands then).
    bool initialize(int firstId, int endId);
    // Deletes every command; a running add-in is stopped first.
    void clear();

    // The menu item of an id: its caption (with " (&n)" when the profile
    // asks for shortcuts), whether it may be chosen, whether it runs.
    void onUpdateCommand(int id, KIVProcess::CCommandUI &commandUI);
    // Starts the add-in, or stops it when it runs.
    void executeCommand(int id);
    bool findCommandID(std::string_view name, int &id) const;
    bool findCommandName(int id, std::string &name) const override;
    bool isWorking(int id) const override;
    std::unique_ptr<CProcessCommandEnumerater> createEnumerater() const;
    std::vector<int> commandIds() const override;
    bool isInRange(int id) const override { return m_firstId <= id && id < m_endId; }
    bool hasCommand(int id) const;
    void updateCmdUI(int id, KIVProcess::CCommandUI &commandUI);

    // CProcessCommandInterface.
    int findCommandID(std::string_view name) const override;
    // The caption without shortcut; an unused id is reported disabled only.
    void getCommandState(int id, std::string &caption, bool &enabled, bool &checked) const override;

  private:
    friend class CProcessCommandComposition;
    struct Record;
    std::unique_ptr<KIVProcess::CProcessCommand> buildProgram(Record &record);
    std::unique_ptr<KIVProcess::CProcessCommand> buildComposite(Record &record);
    std::unique_ptr<KIVProcess::CProcess> buildProcess(Record &record, const char *pathKey,
                                                       const char *parametersKey,
                                                       const char *windowKey, const char *threadKey,
                                                       const char *messageKey);
    KIVProcess::CProcessCommand *command(int id) const;

    CAddInHostInterface &m_host;
    std::shared_ptr<KIVProcess::CProcessBackend> m_backend;
    int m_firstId = 0;
    int m_endId = 0;
    std::vector<std::unique_ptr<KIVProcess::CProcessCommand>> m_commands;
    std::map<std::string, int, std::less<>> m_names;
    std::map<int, std::string> m_ids;
    bool m_autoShortcut = true;
    // The composites whose state is being worked out, innermost last: a
    // composite met again on that path is a cycle and counts as disabled.
    mutable std::vector<const KIVProcess::CProcessCommand *> m_path;
};
