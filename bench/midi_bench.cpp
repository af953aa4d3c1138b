// MIDI input messages per second from the fake devices to a host's sink:
// each message is queued for the monitor's window, handled by the event loop
// and fired as MidiInData through IDispatch::Invoke. Its floor is the same
// number of bare queued calls through the event loop (goal: at least half
// their rate, that is at most twice their time). Warm: medians of 5
// repetitions after a warm-up.
#include "BenchSupport.h"
#include "RatioReporter.h"
#include "kivMMCtrl.h"

#include "kivcom/com.h"
#include "kivmidi/fake.h"
#include "kivui/control.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <stdlib.h>

namespace {

constexpr std::int64_t Batch = 10'000;

// Handles queued events until `count` reaches `target`.
void runUntil(const std::int64_t &count, std::int64_t target) {
    while (count < target)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BM_FakeInputToSink(benchmark::State &state) {
    static kiv::bench::Registry registry("kivMMCtrl-bench", {"libkivMMCtrl.so"});
    if (!registry.ok()) {
        state.SkipWithError("kivMMCtrl could not be registered");
        return;
    }
    ::setenv("KIV_MIDI_BACKEND", "fake", 1);
    std::int64_t received = 0;
    QWidget parent;
    kiv::ui::ControlHost host;
    VARIANT_BOOL opened = VARIANT_FALSE;
    VARIANT_BOOL started = VARIANT_FALSE;
    if (FAILED(host.create(kivMMCtrl::ProgIdMidiMonitor)) ||
        FAILED(host.connect(DIID__IkivMidiMonitorEvents,
                            [&received](DISPID id, const std::vector<kiv::com::Variant> &) {
                                received += id == DISPID_kivMidiMonitor_MidiInData;
                                return S_OK;
                            })) ||
        FAILED(host.activate(&parent)) ||
        FAILED(host.as<IkivMidiMonitor>()->openMidiIn(0, &opened)) || !opened ||
        FAILED(host.as<IkivMidiMonitor>()->startMidiIn(&started)) || !started) {
        state.SkipWithError("the monitor could not be hosted on the fake device");
        return;
    }
    const DWORD noteOn = kiv::midi::packShortMessage(0x90, 60, 100);
    for (auto _ : state) {
        const std::int64_t target = received + Batch;
        for (std::int64_t i = 0; i < Batch; ++i)
            kiv::midi::fake::send(0, noteOn);
        runUntil(received, target);
    }
    state.SetItemsProcessed(state.iterations() * Batch);
    host.release();
}
BENCHMARK(BM_FakeInputToSink)->Unit(benchmark::kMillisecond);

void BM_QueuedInvokeFloor(benchmark::State &state) {
    std::int64_t received = 0;
    QObject receiver;
    for (auto _ : state) {
        const std::int64_t target = received + Batch;
        for (std::int64_t i = 0; i < Batch; ++i)
            QMetaObject::invokeMethod(
                &receiver, [&received] { ++received; }, Qt::QueuedConnection);
        runUntil(received, target);
    }
    state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_QueuedInvokeFloor)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    CoInitialize(nullptr);
    const int status = kiv::bench::runWarm(argc, argv,
                                           {{"fake input to sink / bare queued calls",
                                             "BM_FakeInputToSink", "BM_QueuedInvokeFloor", 2}});
    CoUninitialize();
    return status;
}
