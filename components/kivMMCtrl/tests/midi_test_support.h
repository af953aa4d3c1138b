// What the tests of the MIDI monitor share: a host with a recording sink, on
// the fake devices.
#pragma once

#include "kivMMCtrl.h"

#include "kivcom/com.h"
#include "kivmidi/fake.h"
#include "kivtest/scopedenv.h"
#include "kivtext/text.h"
#include "kivui/control.h"
#include "kivui/testing.h"

#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace miditest {

using namespace kiv::com;
using kiv::test::RecordingSink;

// A parent widget with a monitor created through the registry and a sink
// named "host" connected to it.
struct MonitorHost {
    MonitorHost() {
        parent = std::make_unique<QWidget>();
        createInstance(kivMMCtrl::ProgIdMidiMonitor, &monitor);
        sink = makeCom<RecordingSink>(DIID__IkivMidiMonitorEvents, "host");
        if (monitor)
            kiv::test::advise(monitor.get(), DIID__IkivMidiMonitorEvents, sink.get());
    }
    ~MonitorHost() {
        monitor = nullptr;
        parent.reset();
    }
    ComPtr<IInPlaceControl> control() const { return monitor.as<IInPlaceControl>(); }
    HRESULT activate() { return control()->InPlaceActivate(parent.get()); }

    std::unique_ptr<QWidget> parent;
    ComPtr<IkivMidiMonitor> monitor;
    ComPtr<RecordingSink> sink;
};

class MidiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        kiv::midi::fake::restore();
        ASSERT_TRUE(host.monitor);
    }
    void TearDown() override {
        kiv::test::drainEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kiv::midi::fake::restore();
    }

    // The boolean results of the monitor's methods; a failed call fails the test.
    bool open(LONG device) { return result(host.monitor->openMidiIn(device, &m_result)); }
    bool start() { return result(host.monitor->startMidiIn(&m_result)); }
    bool close() { return result(host.monitor->closeMidiIn(&m_result)); }
    bool waitForEvents(std::size_t count) {
        return kiv::test::waitUntil([&] { return host.sink->calls.size() >= count; });
    }

    kiv::test::ScopedEnv backend{"KIV_MIDI_BACKEND", "fake"};
    MonitorHost host;

  private:
    bool result(HRESULT hr) {
        EXPECT_EQ(hr, S_OK);
        return m_result == VARIANT_TRUE;
    }
    VARIANT_BOOL m_result = VARIANT_FALSE;
};

} // namespace miditest
