/*
 * Checks ALSA input at two levels: sequencer events built in memory go through a decoder and must
 * come out as packed short messages, and the whole control is driven through MonitorHost down to
 * what its sink records. The two control tests complement each other, since sequencerPresent makes
 * one of them skip on a machine with the device node and the other on a machine without it. The
 * test for the missing sequencer reads its reason from MidiLog, which diverts Qt's log output
 * while it lives.
 */
#include "midi_test_support.h"

#include "kivmidi/alsa.h"

#include <QString>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

namespace miditest {

namespace alsa = kiv::midi::alsa;
using kiv::midi::packShortMessage;

constexpr const char *SequencerDevice = "/dev/snd/seq";

// The error_code overload does not throw; a check that fails yields false and so counts as no
// sequencer.
bool sequencerPresent() {
    std::error_code ec;
    return std::filesystem::exists(SequencerDevice, ec);
}

// Collects the lines logged in the MIDI layer's category while it lives.
class MidiLog {
  public:
    // Only one MidiLog may live at a time: a second one would store handle itself as s_previous,
    // and every line forwarded from there would call handle again without end.
    MidiLog() { s_previous = qInstallMessageHandler(&MidiLog::handle); }
    ~MidiLog() { qInstallMessageHandler(s_previous); }
    static std::vector<std::string> lines;

  private:
    // Matching lines are kept and not passed on. The null test has to come first because a
    // string_view must not be built from a null pointer.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (context.category && std::string_view(context.category) == "kiv.midi")
            lines.push_back(text.toStdString());
        else if (s_previous)
            s_previous(type, context, text);
    }
    // Static because Qt takes a plain function pointer, which carries no object for handle to
    // reach.
    static inline QtMessageHandler s_previous = nullptr;
};
// The lines outlive the MidiLog that collected them, so a test clears them before it counts.
std::vector<std::string> MidiLog::lines;

TEST(AlsaDecoder, SequencerEventsBecomeShortMessages) {
    // Static because the event stores only a pointer to these bytes, and because the lambdas below
    // can then use them without a capture.
    static const unsigned char sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    // Makes a setter for events that are fully described by their type. The inner lambda copies
    // the type, as it is called after this one has returned.
    auto fixed = [](snd_seq_event_type_t type) {
        return [type](snd_seq_event_t &e) {
            e.type = type;
            snd_seq_ev_set_fixed(&e);
        };
    };
    struct Case {
        const char *name;
        std::function<void(snd_seq_event_t &)> make;
        std::optional<DWORD> expected;
    };
    // The channel goes into the low half of the status byte, so a note on for channel 15 is 0x9F,
    // and with velocity 0 it stays a note on. ALSA counts pitch bend from -8192 with 0 as the
    // centre, while MIDI sends 0 to 16383: the centre is 8192, sent as low seven bits 0 and high
    // seven bits 0x40.
    const Case cases[] = {
        {"note on", [](auto &e) { snd_seq_ev_set_noteon(&e, 0, 60, 100); },
         packShortMessage(0x90, 60, 100)},
        {"note on, velocity 0", [](auto &e) { snd_seq_ev_set_noteon(&e, 15, 60, 0); },
         packShortMessage(0x9F, 60, 0)},
        {"note off", [](auto &e) { snd_seq_ev_set_noteoff(&e, 1, 60, 64); },
         packShortMessage(0x81, 60, 64)},
        {"controller", [](auto &e) { snd_seq_ev_set_controller(&e, 2, 7, 127); },
         packShortMessage(0xB2, 7, 127)},
        {"program change", [](auto &e) { snd_seq_ev_set_pgmchange(&e, 0, 5); },
         packShortMessage(0xC0, 5)},
        {"channel pressure", [](auto &e) { snd_seq_ev_set_chanpress(&e, 3, 90); },
         packShortMessage(0xD3, 90)},
        {"pitch bend centre", [](auto &e) { snd_seq_ev_set_pitchbend(&e, 0, 0); },
         packShortMessage(0xE0, 0, 0x40)},
        {"clock", fixed(SND_SEQ_EVENT_CLOCK), packShortMessage(0xF8)},
        {"start", fixed(SND_SEQ_EVENT_START), packShortMessage(0xFA)},
        {"active sensing", fixed(SND_SEQ_EVENT_SENSING), packShortMessage(0xFE)},
        {"song position",
         [](auto &e) {
             e.type = SND_SEQ_EVENT_SONGPOS;
             snd_seq_ev_set_fixed(&e);
             // The position travels as two seven-bit halves, low half first, so 3 becomes 3 and 0.
             e.data.control.value = 3;
         },
         packShortMessage(0xF2, 3, 0)},
        {"sysex",
         [](auto &e) {
             snd_seq_ev_set_sysex(&e, sizeof sysex, const_cast<unsigned char *>(sysex));
         },
         std::nullopt},
        // Two controller messages: more than one short message.
        {"14-bit controller",
         [](auto &e) {
             e.type = SND_SEQ_EVENT_CONTROL14;
             snd_seq_ev_set_fixed(&e);
             e.data.control.param = 7;
             // 1000 is 7 * 128 + 104, so this event stands for controller 7 with value 7 and
             // controller 39 with value 104.
             e.data.control.value = 1000;
         },
         std::nullopt},
        {"subscription notice", fixed(SND_SEQ_EVENT_PORT_SUBSCRIBED), std::nullopt},
        // After the events it drops, it decodes the next one whole.
        {"note on again", [](auto &e) { snd_seq_ev_set_noteon(&e, 0, 61, 1); },
         packShortMessage(0x90, 61, 1)},
    };
    // One decoder serves the whole table, so anything a dropped event left behind in it would show
    // in the next case.
    alsa::ShortMessageDecoder decoder;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        snd_seq_event_t event;
        // The setters fill in only their own fields; the rest must be zero beforehand.
        snd_seq_ev_clear(&event);
        c.make(event);
        EXPECT_EQ(decoder.decode(event), c.expected);
    }
}

// A machine without a sequencer (no /dev/snd/seq, as in containers): the
// control answers FALSE and says why in the log, and nothing breaks.
TEST(AlsaUnavailable, OpeningAnswersFalseAndLogsWhy) {
    if (sequencerPresent())
        GTEST_SKIP() << SequencerDevice << " exists on this machine, so the sequencer opens";
    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", nullptr);
    MidiLog log;
    MidiLog::lines.clear();
    MonitorHost host;
    ASSERT_EQ(host.activate(), S_OK);
    // Starts as the opposite of the expected answer, so the check proves that the call wrote it.
    VARIANT_BOOL result = VARIANT_TRUE;
    EXPECT_EQ(host.monitor->openMidiIn(0, &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    // Stops the test when the count is wrong, because the next check reads the first line.
    ASSERT_EQ(MidiLog::lines.size(), 1u);
    EXPECT_NE(MidiLog::lines[0].find("cannot open the ALSA sequencer"), std::string::npos)
        << MidiLog::lines[0];
    EXPECT_EQ(host.monitor->startMidiIn(&result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(host.monitor->closeMidiIn(&result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_TRUE(kiv::midi::alsaBackend().devices().empty());
    // Lets anything still queued reach the sink before it is checked for being empty.
    kiv::test::drainEvents();
    EXPECT_TRUE(host.sink->calls.empty());
}

// With a sequencer: a client of the test's own offers a readable port, which
// the listing shows and the control opens and hears.
TEST(AlsaSequencer, ListsPortsAndDeliversWhatAnotherClientSends) {
    if (!sequencerPresent())
        GTEST_SKIP() << "no ALSA sequencer on this machine: " << SequencerDevice
                     << " does not exist";
    snd_seq_t *source = nullptr;
    ASSERT_EQ(snd_seq_open(&source, "default", SND_SEQ_OPEN_DUPLEX, 0), 0);
    // Closes the client on every way out, including a failed assertion. The host is declared later
    // and so is destroyed before the source it listens to.
    std::unique_ptr<snd_seq_t, int (*)(snd_seq_t *)> closeSource(source, &snd_seq_close);
    snd_seq_set_client_name(source, "kivMMCtrl test source");
    const int port = snd_seq_create_simple_port(
        source, "out", SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
        SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    ASSERT_GE(port, 0);

    // Asked through the source's own handle, the list leaves out that client's ports. The
    // backend's list further down must contain them.
    const std::vector<alsa::Port> ports = alsa::readablePorts(source);
    for (const alsa::Port &p : ports) {
        EXPECT_NE(p.client, SND_SEQ_CLIENT_SYSTEM) << p.name;
        EXPECT_NE(p.client, snd_seq_client_id(source)) << p.name;
    }
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end(), [](const auto &a, const auto &b) {
        return std::tie(a.client, a.port) < std::tie(b.client, b.port);
    }));
    const std::vector<std::string> devices = kiv::midi::alsaBackend().devices();
    const auto found = std::find(devices.begin(), devices.end(), "kivMMCtrl test source:out");
    ASSERT_NE(found, devices.end());
    // The position in the backend's list is the device number that openMidiIn takes.
    const LONG device = LONG(found - devices.begin());

    kiv::test::ScopedEnv backend("KIV_MIDI_BACKEND", nullptr);
    MonitorHost host;
    ASSERT_EQ(host.activate(), S_OK);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(host.monitor->openMidiIn(device, &result), S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);
    ASSERT_EQ(host.monitor->startMidiIn(&result), S_OK);
    ASSERT_EQ(result, VARIANT_TRUE);

    static const unsigned char sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const std::function<void(snd_seq_event_t &)> sends[] = {
        [](auto &e) { snd_seq_ev_set_noteon(&e, 0, 60, 100); },
        [](auto &e) { snd_seq_ev_set_sysex(&e, sizeof sysex, const_cast<unsigned char *>(sysex)); },
        [](auto &e) {
            e.type = SND_SEQ_EVENT_CLOCK;
            snd_seq_ev_set_fixed(&e);
        },
        [](auto &e) { snd_seq_ev_set_noteoff(&e, 0, 60, 0); },
    };
    // Each event goes to whoever subscribes to the port, bypassing both the sequencer's queues and
    // the library's output buffer, so no drain call is needed.
    for (const auto &make : sends) {
        snd_seq_event_t event;
        snd_seq_ev_clear(&event);
        snd_seq_ev_set_source(&event, port);
        snd_seq_ev_set_subs(&event);
        snd_seq_ev_set_direct(&event);
        make(event);
        ASSERT_GE(snd_seq_event_output_direct(source, &event), 0);
    }
    // Four calls are the open notice and three short messages; the sysex between them must not
    // produce one.
    ASSERT_TRUE(kiv::test::waitUntil([&] { return host.sink->calls.size() >= 4; }));
    std::vector<std::vector<LONG>> data;
    for (const RecordingSink::Call &c : host.sink->calls) {
        if (c.id != DISPID_kivMidiMonitor_MidiInData)
            continue;
        // The arguments are recorded last first, so reading them backwards gives Status, Data1,
        // Data2.
        std::vector<LONG> natural;
        for (auto it = c.rawArgs.rbegin(); it != c.rawArgs.rend(); ++it)
            natural.push_back(it->lVal);
        data.push_back(natural);
    }
    EXPECT_EQ(host.sink->calls[0].id, DISPID_kivMidiMonitor_MidiInOpen);
    EXPECT_EQ(data, (std::vector<std::vector<LONG>>{{144, 60, 100}, {248, 0, 0}, {128, 60, 0}}));

    ASSERT_EQ(host.monitor->closeMidiIn(&result), S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    // The close notice may arrive after closeMidiIn has returned, so it is waited for.
    ASSERT_TRUE(kiv::test::waitUntil(
        [&] { return host.sink->calls.back().id == DISPID_kivMidiMonitor_MidiInClose; }));
}

} // namespace miditest
