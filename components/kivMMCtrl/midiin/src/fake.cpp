/*
 * Plays the part of MIDI hardware within the process. Open inputs register themselves in one
 * shared state, which also holds the device list and the failures set for coming calls. Messages
 * reach an input's callback either from send(), which looks the input up there, or from a feed
 * that the input creates on its first successful start. Callbacks run without the state's mutex
 * held, so they may open, stop or close inputs.
 */
#include "kivmidi/fake.h"

#include "feed.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv::midi {

namespace {

class FakeInput;

const std::vector<std::string> FirstDevices = {"Fake MIDI In 1", "Fake MIDI In 2"};

// The mutex guards all the fields. `inputs` does not own its pointers: the FakeInput constructor
// adds them and forget() removes them.
struct FakeState {
    std::mutex mutex;
    std::vector<std::string> devices = FirstDevices;
    std::map<fake::Step, MMRESULT> failing;
    std::vector<FakeInput *> inputs;
    // Inputs that went so far, so that a delivery can tell whether the
    // inputs it is handing a message to are all still there.
    std::uint64_t departures = 0;

    // The failure set for `step`, taken; MMSYSERR_NOERROR when there is none.
    MMRESULT takeFailure(fake::Step step) {
        std::lock_guard lock(mutex);
        auto it = failing.find(step);
        if (it == failing.end())
            return MMSYSERR_NOERROR;
        MMRESULT result = it->second;
        // Removed on use, so the failure strikes one call only.
        failing.erase(it);
        return result;
    }
};

FakeState &state() {
    static FakeState s;
    return s;
}

class FakeInput final : public MidiIn {
  public:
    FakeInput(UINT device, MidiInCallback callback)
        : m_device(device), m_callback(std::move(callback)) {
        std::lock_guard lock(state().mutex);
        state().inputs.push_back(this);
    }
    ~FakeInput() override { forget(); }

    MMRESULT start() override {
        const MMRESULT result = step(fake::Step::Start, true);
        // The feed is made once and survives stop(), so starting again does not reread the file.
        // Lines read while the input is stopped are dropped by the check in the lambda.
        if (result == MMSYSERR_NOERROR && !m_feed)
            if (const char *path = std::getenv("KIV_MIDI_FEED"); path && *path)
                m_feed = std::make_unique<fake::Feed>(path, [this](DWORD message) {
                    if (m_started)
                        deliver(message);
                });
        return result;
    }
    MMRESULT stop() override { return step(fake::Step::Stop, false); }
    MMRESULT reset() override { return step(fake::Step::Reset, false); }
    MMRESULT close() override {
        if (m_closed)
            return MMSYSERR_INVALHANDLE;
        // A failure set for closing leaves the input open and registered, so close() can be tried
        // again.
        if (MMRESULT failure = state().takeFailure(fake::Step::Close))
            return failure;
        // All state is settled before the close message goes out; a second close() from within the
        // callback gets MMSYSERR_INVALHANDLE.
        forget();
        m_feed.reset();
        m_closed = true;
        m_started = false;
        m_callback(MM_MIM_CLOSE, 0);
        return MMSYSERR_NOERROR;
    }

    UINT device() const { return m_device; }
    bool started() const { return m_started; }
    void opened() { m_callback(MM_MIM_OPEN, 0); }
    void deliver(DWORD message) { m_callback(MM_MIM_DATA, message); }

  private:
    // A closed input is refused before the set failure is taken, so that failure stays for the
    // next call. A failing step leaves m_started as it was.
    MMRESULT step(fake::Step step, bool started) {
        if (m_closed)
            return MMSYSERR_INVALHANDLE;
        if (MMRESULT failure = state().takeFailure(step))
            return failure;
        m_started = started;
        return MMSYSERR_NOERROR;
    }
    void forget() {
        std::lock_guard lock(state().mutex);
        // Only the first call finds the input, so destruction after close() does not count a
        // second departure.
        if (std::erase(state().inputs, this))
            ++state().departures;
    }

    UINT m_device;
    MidiInCallback m_callback;
    bool m_started = false;
    bool m_closed = false;
    std::unique_ptr<fake::Feed> m_feed;
};

// The devices KIV_MIDI_BACKEND=fake:<n> asks for; none when it asks for no count.
std::optional<std::vector<std::string>> devicesFromEnvironment() {
    const char *choice = std::getenv("KIV_MIDI_BACKEND");
    const std::string_view prefix = "fake:";
    if (!choice || !std::string_view(choice).starts_with(prefix))
        return std::nullopt;
    // "fake:3" gives three names and "fake:0" an empty list, while "fake:", "fake:3x" and
    // "fake:300" fall back to the list in the state.
    const std::string_view digits = std::string_view(choice).substr(prefix.size());
    unsigned count = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    // A count beyond any real machine's is a mistake, not a device list.
    if (error != std::errc() || end != digits.data() + digits.size() || count > 256)
        return std::nullopt;
    std::vector<std::string> names;
    for (unsigned i = 1; i <= count; ++i)
        names.push_back("Fake MIDI In " + std::to_string(i));
    return names;
}

class FakeBackend final : public MidiInBackend {
  public:
    std::vector<std::string> devices() override {
        if (auto fromEnvironment = devicesFromEnvironment())
            return *fromEnvironment;
        std::lock_guard lock(state().mutex);
        return state().devices;
    }
    MMRESULT open(UINT deviceId, MidiInCallback callback, std::unique_ptr<MidiIn> *input) override {
        input->reset();
        // Taken before the device number is checked, so opening a bad number uses up the failure
        // too.
        if (MMRESULT failure = state().takeFailure(fake::Step::Open))
            return failure;
        if (deviceId >= devices().size())
            return MMSYSERR_BADDEVICEID;
        auto opened = std::make_unique<FakeInput>(deviceId, std::move(callback));
        // The caller's pointer is filled before the open message is delivered, hence the raw
        // pointer for the last call.
        FakeInput *raw = opened.get();
        *input = std::move(opened);
        raw->opened();
        return MMSYSERR_NOERROR;
    }
};

// Inputs of `deviceId` that `pick` accepts, as they are now.
template <class Pick> std::vector<FakeInput *> inputsOf(UINT deviceId, Pick pick) {
    // The result is a snapshot, so callers can deliver after the lock is gone. `pick` runs under
    // this non-recursive mutex and must not call anything that locks it.
    std::lock_guard lock(state().mutex);
    std::vector<FakeInput *> found;
    for (FakeInput *input : state().inputs)
        if (input->device() == deviceId && pick(*input))
            found.push_back(input);
    return found;
}

} // namespace

MidiInBackend &fakeBackend() {
    static FakeBackend backend;
    return backend;
}

namespace fake {

void setDevices(std::vector<std::string> names) {
    std::lock_guard lock(state().mutex);
    state().devices = std::move(names);
}

void failNext(Step step, MMRESULT result) {
    std::lock_guard lock(state().mutex);
    // A second failure set for the same step replaces the first.
    state().failing[step] = result;
}

void restore() {
    std::lock_guard lock(state().mutex);
    state().devices = FirstDevices;
    state().failing.clear();
}

int openInputs(UINT deviceId) {
    return int(inputsOf(deviceId, [](const FakeInput &) { return true; }).size());
}

int startedInputs(UINT deviceId) {
    return int(inputsOf(deviceId, [](const FakeInput &i) { return i.started(); }).size());
}

int send(UINT deviceId, DWORD message) {
    auto departures = [] {
        std::lock_guard lock(state().mutex);
        return state().departures;
    };
    // Read before the snapshot is taken, so that any later departure shows as a changed count.
    // While it is unchanged, the lookup for each input is skipped.
    const std::uint64_t before = departures();
    const auto started = inputsOf(deviceId, [](const FakeInput &i) { return i.started(); });
    int reached = 0;
    for (FakeInput *input : started) {
        // An earlier delivery may have closed this input.
        if (departures() != before &&
            inputsOf(deviceId, [input](const FakeInput &i) { return &i == input; }).empty())
            continue;
        input->deliver(message);
        ++reached;
    }
    return reached;
}

} // namespace fake

} // namespace kiv::midi
