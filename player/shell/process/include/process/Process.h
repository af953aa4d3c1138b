// The process objects of the add-ins: the interface every process object
// offers, the parameter part of a command line, the listener of a process's
// start and stop, and the null objects that stand in for absent ones.
#pragma once

#include "process/ProcessLogHook.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace KIVProcess {

// The parameters of one start. The text is what a command line would carry
// (it goes to the log); the arguments are what the program gets.
class CProcessCommandLine {
  public:
    virtual ~CProcessCommandLine() = default;
    virtual std::string getCommandLine() = 0;
    // The arguments after the program's path; false when the parameters
    // cannot be passed (a NUL in them), and the start is then refused.
    virtual bool getArguments(std::vector<std::string> &arguments) = 0;
};

// A fixed parameter text, split into arguments at blanks, a double-quoted
// stretch belonging to one argument without its quotes.
class CProcessCommandLineImpl : public CProcessCommandLine {
  public:
    explicit CProcessCommandLineImpl(std::string text = {}) : m_text(std::move(text)) {}
    std::string getCommandLine() override { return m_text; }
    bool getArguments(std::vector<std::string> &arguments) override;
    void setCommandLine(std::string text) { m_text = std::move(text); }

  private:
    std::string m_text;
};

class CProcessListener {
  public:
    virtual void onCreate() = 0;
    virtual void onCreated() = 0;
    virtual void onDestroyed() = 0;
    virtual ~CProcessListener() = default;
};

class NullProcessListener final : public CProcessListener {
  public:
    void onCreate() override {}
    void onCreated() override {}
    void onDestroyed() override {}
};

class CProcess {
  public:
    // Takes the command line object (may be null).
    virtual bool initialize(const std::string &exeFilePath,
                            std::unique_ptr<CProcessCommandLine> commandLine) = 0;
    virtual void setThreadCloseTimeOut(std::uint32_t milliseconds) = 0;
    virtual void setTerminateExitCode(std::uint32_t code) = 0;
    // Takes the listener; null installs a NullProcessListener.
    virtual bool setListenener(std::unique_ptr<CProcessListener> listener) = 0;
    // The executable file exists.
    virtual bool isEnabled() = 0;
    // Runs the program to completion, bounded by the time-outs.
    virtual bool execute() = 0;
    // Starts the program (stopping one this object started before).
    virtual bool create() = 0;
    virtual bool isWorking() = 0;
    // Stops the started program: the close request, the time-outs, then force.
    virtual bool destroy() = 0;
    virtual std::uint32_t getExitCode() = 0;
    virtual bool terminate() = 0;
    virtual std::string getCommandLine() = 0;
    virtual std::string getExeFilePath() = 0;
    virtual std::uint32_t getTerminateExitCode() = 0;
    virtual std::uint32_t getThreadCloseTimeOut() = 0;
    virtual ~CProcess() = default;

    virtual void setLogger(IUnknown *logger) { m_log.setLogger(logger); }

  protected:
    CProcessLogHook m_log;
};

// The process object that stands for no program: it always succeeds, never
// works, and answers 0 and empty texts.
class NullProcess final : public CProcess {
  public:
    bool initialize(const std::string &,
                    std::unique_ptr<CProcessCommandLine> commandLine) override {
        m_commandLine = std::move(commandLine);
        return true;
    }
    void setThreadCloseTimeOut(std::uint32_t) override {}
    void setTerminateExitCode(std::uint32_t) override {}
    bool setListenener(std::unique_ptr<CProcessListener>) override { return true; }
    bool isEnabled() override { return true; }
    bool execute() override { return true; }
    bool create() override { return true; }
    bool isWorking() override { return false; }
    bool destroy() override { return true; }
    std::uint32_t getExitCode() override { return 0; }
    bool terminate() override { return true; }
    std::string getCommandLine() override { return {}; }
    std::string getExeFilePath() override { return {}; }
    std::uint32_t getTerminateExitCode() override { return 0; }
    std::uint32_t getThreadCloseTimeOut() override { return 0; }
    std::uint32_t getWindowCloseTimeOut() { return 0; }

  private:
    std::unique_ptr<CProcessCommandLine> m_commandLine;
};

} // namespace KIVProcess
