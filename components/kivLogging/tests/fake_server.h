// The test double of the logging server, shared by the fake module and the
// tests that drive it. The module exports kivLoggingFakeServerControl().
#pragma once

#include "kivLogging.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Answered by the fake server only, so a test can tell it from other loggers.
struct IFakeLoggerProc : IUnknown {
    static constexpr IID iid = kiv::com::guid("{0B3E4C1A-7D52-4E8F-9A61-3C2D5B7E9F01}");
    using Base = IUnknown;
};

inline constexpr CLSID CLSID_FakeLoggerProc =
    kiv::com::guid("{0B3E4C1A-7D52-4E8F-9A61-3C2D5B7E9F02}");
// A registered class that is not a logger.
inline constexpr CLSID CLSID_FakeNotALogger =
    kiv::com::guid("{0B3E4C1A-7D52-4E8F-9A61-3C2D5B7E9F03}");
inline constexpr const char *ProgIdFakeNotALogger = "kivLoggingTest.NotALogger";

// Level -1 marks initializeLog.
struct FakeRecord {
    LONG level;
    std::u16string text;
    std::thread::id thread;
    bool operator==(const FakeRecord &o) const { return level == o.level && text == o.text; }
};

struct FakeServerControl {
    std::mutex mutex;
    std::condition_variable changed;
    VARIANT_BOOL initializeResult = VARIANT_TRUE;
    bool gateClosed = false;    // level calls wait here while it is closed
    bool waitingAtGate = false; // a call is waiting at the closed gate
    int created = 0;
    int alive = 0;
    std::vector<std::thread::id> lifeThreads; // where each instance was made and destroyed
    std::vector<FakeRecord> records;

    void reset() {
        std::lock_guard lock(mutex);
        initializeResult = VARIANT_TRUE;
        gateClosed = false;
        waitingAtGate = false;
        created = alive = 0;
        lifeThreads.clear();
        records.clear();
    }
    // Waits for a condition the fake's calls bring about; false on time-out.
    template <class Predicate> bool waitUntil(Predicate predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(30), predicate);
    }
    void setGate(bool closed) {
        std::lock_guard lock(mutex);
        gateClosed = closed;
        changed.notify_all();
    }
};

using FakeServerControlFn = FakeServerControl *(*)();
