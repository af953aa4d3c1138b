// Builds process objects from a path and their settings. An absent path
// (no path at all, not an empty one) asks for the NullProcess; an empty path
// gives none. The caller owns what is returned.
#pragma once

#include "process/GrabStdOut.h"
#include "process/Process.h"
#include "process/ProcessBackend.h"

#include <optional>

namespace KIVProcess {

// Has two ways to name the arguments, as optional text or as a ready CProcessCommandLine, for each
// of the two kinds of process. The virtual methods let a derived class replace one kind alone.
class CProcessFactoryImpl {
  public:
    explicit CProcessFactoryImpl(std::shared_ptr<CProcessBackend> backend);
    virtual ~CProcessFactoryImpl() = default;

    // A kiv::com::ComError raised by the hook when the query for the logger fails passes on to the
    // caller.
    virtual void setLogger(IUnknown *logger) { m_log.setLogger(logger); }
    // Path and parameters are only read, while the command line, input stream and listener are
    // handed over. No time-out is taken here; the returned object's setters change it.
    virtual std::unique_ptr<CProcess> createConsole(
        const std::optional<std::string> &path, std::unique_ptr<CProcessCommandLine> commandLine,
        std::unique_ptr<CInputStream> input, std::unique_ptr<CGrabStdOutListener> listener);
    // An optional text tells absent parameters from empty ones. Passing std::nullopt selects this
    // overload, as it does not convert to a unique_ptr.
    virtual std::unique_ptr<CProcess> createConsole(const std::optional<std::string> &path,
                                                    const std::optional<std::string> &parameters,
                                                    std::unique_ptr<CInputStream> input,
                                                    std::unique_ptr<CGrabStdOutListener> listener);
    // The three numbers share one type, so the compiler does not notice when they are swapped:
    // window time-out, thread time-out, then exit code, both time-outs in milliseconds.
    virtual std::unique_ptr<CProcess>
    create(const std::optional<std::string> &path, const std::optional<std::string> &parameters,
           std::uint32_t windowCloseTimeOut, std::uint32_t threadCloseTimeOut,
           std::uint32_t terminateExitCode, const std::string &closeMessage);
    virtual std::unique_ptr<CProcess>
    create(const std::optional<std::string> &path, std::unique_ptr<CProcessCommandLine> commandLine,
           std::uint32_t windowCloseTimeOut, std::uint32_t threadCloseTimeOut,
           std::uint32_t terminateExitCode, const std::string &closeMessage);

  private:
    // Shared ownership keeps the backend alive for as long as this factory exists, even when the
    // caller drops its own pointer.
    std::shared_ptr<CProcessBackend> m_backend;
    CProcessLogHook m_log;
};

// The facade: each operation forwards to its implementation.
class CProcessFactory {
  public:
    // Without an argument, each factory gets the one backend that systemProcessBackend() holds, so
    // they see the same table of started programs.
    explicit CProcessFactory(std::shared_ptr<CProcessBackend> backend = systemProcessBackend())
        : m_impl(std::make_unique<CProcessFactoryImpl>(std::move(backend))) {}
    virtual ~CProcessFactory() = default;

    virtual void setLogger(IUnknown *logger) { m_impl->setLogger(logger); }
    virtual std::unique_ptr<CProcess> createConsole(
        const std::optional<std::string> &path, std::unique_ptr<CProcessCommandLine> commandLine,
        std::unique_ptr<CInputStream> input, std::unique_ptr<CGrabStdOutListener> listener) {
        // The pointers came in by value, so the caller's are already empty here, whatever the
        // result; a failed call cannot be repeated with the same objects.
        return m_impl->createConsole(path, std::move(commandLine), std::move(input),
                                     std::move(listener));
    }
    virtual std::unique_ptr<CProcess> createConsole(const std::optional<std::string> &path,
                                                    const std::optional<std::string> &parameters,
                                                    std::unique_ptr<CInputStream> input,
                                                    std::unique_ptr<CGrabStdOutListener> listener) {
        return m_impl->createConsole(path, parameters, std::move(input), std::move(listener));
    }
    virtual std::unique_ptr<CProcess>
    create(const std::optional<std::string> &path, const std::optional<std::string> &parameters,
           std::uint32_t windowCloseTimeOut, std::uint32_t threadCloseTimeOut,
           std::uint32_t terminateExitCode, const std::string &closeMessage) {
        // Keep this order in step with the implementation, since a swap of the numbers would still
        // compile.
        return m_impl->create(path, parameters, windowCloseTimeOut, threadCloseTimeOut,
                              terminateExitCode, closeMessage);
    }
    virtual std::unique_ptr<CProcess>
    create(const std::optional<std::string> &path, std::unique_ptr<CProcessCommandLine> commandLine,
           std::uint32_t windowCloseTimeOut, std::uint32_t threadCloseTimeOut,
           std::uint32_t terminateExitCode, const std::string &closeMessage) {
        return m_impl->create(path, std::move(commandLine), windowCloseTimeOut, threadCloseTimeOut,
                              terminateExitCode, closeMessage);
    }

  private:
    std::unique_ptr<CProcessFactoryImpl> m_impl;
};

} // namespace KIVProcess
