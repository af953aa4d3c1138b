// The standard streams of a console program: what is fed to its input, what
// receives its output, and the grabber that makes the pipes and runs one
// thread for each direction.
#pragma once

#include "process/ProcessBackend.h"
#include "process/ProcessLogHook.h"

#include <cstddef>
#include <memory>
#include <thread>

namespace KIVProcess {

// What is fed to the program's input. `open` gets the write end of the
// program's input pipe and owns it from then on.
class CInputStream {
  public:
    virtual bool open(int pipe) = 0;
    virtual bool isEnd() = 0;
    virtual bool read() = 0;
    virtual void send() = 0;
    virtual std::unique_ptr<CInputStream> clone() = 0;
    virtual ~CInputStream() = default;
};

// Nothing to feed: the pipe is closed at once, so the program reads the end
// of its input.
class NullInputStream final : public CInputStream {
  public:
    bool open(int pipe) override;
    bool isEnd() override { return true; }
    bool read() override { return true; }
    void send() override {}
    std::unique_ptr<CInputStream> clone() override { return std::make_unique<NullInputStream>(); }
};

// Receives the program's output, on the receiver's thread. `text` is
// zero-terminated after `length` bytes.
class CGrabStdOutListener {
  public:
    virtual void onStdOut(const char *text, std::size_t length) = 0;
    virtual void onStdErr(const char *text, std::size_t length) = 0;
    virtual ~CGrabStdOutListener() = default;
};

class NullGrabStdOutListener final : public CGrabStdOutListener {
  public:
    void onStdOut(const char *, std::size_t) override {}
    void onStdErr(const char *, std::size_t) override {}
};

class CGrabStdOutImpl {
  public:
    CGrabStdOutImpl();
    virtual ~CGrabStdOutImpl();
    CGrabStdOutImpl(const CGrabStdOutImpl &) = delete;
    CGrabStdOutImpl &operator=(const CGrabStdOutImpl &) = delete;

    virtual void setLogger(IUnknown *logger) { m_log.setLogger(logger); }
    // Null installs the null object.
    virtual bool setInputStream(std::unique_ptr<CInputStream> stream);
    virtual bool setListsner(std::unique_ptr<CGrabStdOutListener> listener);
    // Ends what an earlier program left, then makes the three pipes; `pipeSize`
    // is also the size of the receiver's buffer.
    virtual bool initialize(std::size_t pipeSize);
    // Hands the program's ends of the pipes to its start.
    virtual bool setGrab(CProcessBackend::Streams &streams);
    // The program runs: closes the program's ends here and starts both threads.
    virtual bool execute(ProcessId process);
    // Waits for the threads that were started and closes every pipe; true
    // when there were threads to wait for.
    virtual bool terminate();

  private:
    void receive(ProcessId process);
    void sendInput(int pipe);
    static void closeHandle(int &handle);

    int m_hStdOutReadPipe = -1;
    int m_hStdOutWritePipe = -1;
    int m_hStdInReadPipe = -1;
    int m_hStdInWritePipe = -1;
    int m_hErrReadPipe = -1;
    int m_hErrWritePipe = -1;
    std::unique_ptr<CInputStream> m_inputStream;
    std::unique_ptr<CGrabStdOutListener> m_listener;
    std::size_t m_pipeSize = 8192;
    std::thread m_pThreadStdOut;
    std::thread m_pThreadStdIn;
    CProcessLogHook m_log;
};

// The facade: each operation forwards to its implementation.
class CGrabStdOut {
  public:
    CGrabStdOut() : m_impl(std::make_unique<CGrabStdOutImpl>()) {}
    virtual ~CGrabStdOut() = default;
    virtual void setLogger(IUnknown *logger) { m_impl->setLogger(logger); }
    virtual bool setInputStream(std::unique_ptr<CInputStream> stream) {
        return m_impl->setInputStream(std::move(stream));
    }
    virtual bool setListsner(std::unique_ptr<CGrabStdOutListener> listener) {
        return m_impl->setListsner(std::move(listener));
    }
    virtual bool initialize(std::size_t pipeSize) { return m_impl->initialize(pipeSize); }
    virtual bool setGrab(CProcessBackend::Streams &streams) { return m_impl->setGrab(streams); }
    virtual bool execute(ProcessId process) { return m_impl->execute(process); }
    virtual bool terminate() { return m_impl->terminate(); }

  private:
    std::unique_ptr<CGrabStdOutImpl> m_impl;
};

} // namespace KIVProcess
