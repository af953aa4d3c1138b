// What an add-in's menu item does: start its program, or stop it when it
// runs, and show its caption, whether it runs and whether it may be chosen,
// the last decided by the update mode and the updater program's exit code.
#pragma once

#include "process/CommandUI.h"
#include "process/Process.h"

#include <atomic>
#include <list>
#include <thread>

namespace KIVProcess {

enum UpdateMode { umNone = 0, umOnce = 1, umAlways = 2 };

class CProcessCommand {
  public:
    virtual ~CProcessCommand() = default;
    virtual void updateCmdUI(CCommandUI &commandUI) = 0;
    virtual void execute() = 0;
    virtual bool isWorking() = 0;
};

class CProcessCommandImpl : public CProcessCommand {
  public:
    CProcessCommandImpl();
    // Waits for every stop still running before the programs' objects go.
    ~CProcessCommandImpl() override;
    CProcessCommandImpl(const CProcessCommandImpl &) = delete;
    CProcessCommandImpl &operator=(const CProcessCommandImpl &) = delete;

    // Takes both process objects; false when either is missing or its
    // executable does not exist.
    bool initialize(std::unique_ptr<CProcess> process, std::unique_ptr<CProcess> updater,
                    const std::string &caption, std::int32_t compareValue);
    void setLogger(IUnknown *logger) { m_log.setLogger(logger); }

    void updateCmdUI(CCommandUI &commandUI) override;
    void execute() override;
    bool isWorking() override;

  protected:
    virtual bool doInitilalize() { return true; }
    virtual void doUpdateCmdUI(CCommandUI &commandUI) = 0;
    // Runs the updater; false when it cannot run. `matches`: its exit code
    // is the compare value.
    bool runUpdater(bool &matches);

  private:
    struct Stop {
        std::thread thread;
        std::atomic<bool> done{false};
    };
    void joinFinishedStops();

    std::unique_ptr<CProcess> m_pProcess;
    std::unique_ptr<CProcess> m_pProcessCmdUI;
    std::int32_t m_compareValue = 0;
    std::string m_caption;
    // The stops in progress; each thread is joined before the process
    // objects it uses are deleted.
    std::list<Stop> m_stops;
    CProcessLogHook m_log;
};

class CProcessCommandNull final : public CProcessCommandImpl {
  protected:
    void doUpdateCmdUI(CCommandUI &commandUI) override { commandUI.Enable(false); }
};

class CProcessCommandOnce final : public CProcessCommandImpl {
  protected:
    void doUpdateCmdUI(CCommandUI &commandUI) override { commandUI.Enable(isEnabled()); }

  private:
    bool isEnabled();
    bool m_bInitialized = false;
    bool m_bEnabled = false;
};

class CProcessCommandAlways final : public CProcessCommandImpl {
  protected:
    void doUpdateCmdUI(CCommandUI &commandUI) override;
};

class CProcessCommandFactoryImpl {
  public:
    virtual ~CProcessCommandFactoryImpl() = default;
    // None for an unknown mode or when the command refuses its processes;
    // the processes go with it.
    virtual std::unique_ptr<CProcessCommand>
    createCommand(std::unique_ptr<CProcess> process, std::unique_ptr<CProcess> updater,
                  const std::string &caption, int updateMode, std::int32_t compareValue);
    virtual void setLogger(IUnknown *logger) { m_log.setLogger(logger); }

  private:
    CProcessLogHook m_log;
};

// The facade: each operation forwards to its implementation.
class CProcessCommandFactory {
  public:
    CProcessCommandFactory() : m_impl(std::make_unique<CProcessCommandFactoryImpl>()) {}
    virtual ~CProcessCommandFactory() = default;
    virtual std::unique_ptr<CProcessCommand>
    createCommand(std::unique_ptr<CProcess> process, std::unique_ptr<CProcess> updater,
                  const std::string &caption, int updateMode, std::int32_t compareValue) {
        return m_impl->createCommand(std::move(process), std::move(updater), caption, updateMode,
                                     compareValue);
    }
    virtual void setLogger(IUnknown *logger) { m_impl->setLogger(logger); }

  private:
    std::unique_ptr<CProcessCommandFactoryImpl> m_impl;
};

} // namespace KIVProcess
