/*
 * Serves MIDI input from the ALSA sequencer. Listing and opening each make a sequencer client of
 * their own and read the ports afresh, so a device number is an index into the sorted port list of
 * that moment. An opened input keeps its client, subscribes a port of it to the device and lets Qt
 * socket notifiers wake it; the events are then decoded to packed short messages and handed to the
 * callback. The opening thread therefore has to run a Qt event loop, or no data arrives.
 */
#include "kivmidi/alsa.h"
#include "logging.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <poll.h>
#include <string_view>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace kiv::midi {

namespace alsa {

// Running status is switched off so that each decoded message starts with its own status byte,
// which decode() checks for. Without a parser, decode() yields nothing.
ShortMessageDecoder::ShortMessageDecoder() {
    // Room for the longest message the decoder makes of one event; anything
    // longer than three bytes is dropped anyway.
    if (snd_midi_event_new(16, &m_parser) == 0)
        snd_midi_event_no_status(m_parser, 1);
    else
        m_parser = nullptr;
}

ShortMessageDecoder::~ShortMessageDecoder() {
    if (m_parser)
        snd_midi_event_free(m_parser);
}

// Gives nothing for events with no short MIDI form, where the count is an error or above three. A
// note-on for key 60 with velocity 100 decodes to the bytes 90 3C 64 and packs to 0x643C90.
std::optional<DWORD> ShortMessageDecoder::decode(const snd_seq_event_t &event) {
    if (!m_parser || event.type == SND_SEQ_EVENT_SYSEX)
        return std::nullopt;
    unsigned char bytes[16];
    // Each event is decoded on its own, with no state left from the one before.
    snd_midi_event_reset_decode(m_parser);
    const long count = snd_midi_event_decode(m_parser, bytes, sizeof bytes, &event);
    if (count < 1 || count > 3 || !(bytes[0] & 0x80))
        return std::nullopt;
    // A two-byte message, such as program change C0 05, gets 0 as its second data byte and packs
    // to 0x0005C0.
    return packShortMessage(bytes[0], count > 1 ? bytes[1] : 0, count > 2 ? bytes[2] : 0);
}

std::vector<Port> readablePorts(snd_seq_t *seq) {
    // A port must allow both reading and being subscribed to for reading; the mask test below
    // rejects one that has only one of the two.
    constexpr unsigned Readable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    const int self = snd_seq_client_id(seq);
    std::vector<Port> ports;
    snd_seq_client_info_t *client;
    snd_seq_port_info_t *port;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // The query looks for the next number above the one set, so -1 makes it begin with client 0.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq, client) >= 0) {
        const int id = snd_seq_client_info_get_client(client);
        if (id == SND_SEQ_CLIENT_SYSTEM || id == self)
            continue;
        // The kernel's loop-back client passes on what others send it; it is
        // no device anyone plays.
        if (snd_seq_client_info_get_type(client) == SND_SEQ_KERNEL_CLIENT &&
            std::string_view(snd_seq_client_info_get_name(client)) == "Midi Through")
            continue;
        snd_seq_port_info_set_client(port, id);
        // Set back to -1 for each client; otherwise the search would go on from the previous
        // client's last port.
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(seq, port) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(port);
            if ((caps & Readable) != Readable || (caps & SND_SEQ_PORT_CAP_NO_EXPORT))
                continue;
            ports.push_back({id, snd_seq_port_info_get_port(port),
                             std::string(snd_seq_client_info_get_name(client)) + ":" +
                                 snd_seq_port_info_get_name(port)});
        }
    }
    // This order defines the device numbers: ports 20:0, 20:1 and 24:0 become devices 0, 1 and 2.
    // devices() and open() agree only because both use it.
    std::sort(ports.begin(), ports.end(), [](const Port &a, const Port &b) {
        return std::tie(a.client, a.port) < std::tie(b.client, b.port);
    });
    return ports;
}

} // namespace alsa

namespace {

// A sequencer client of our own; null, with a log line, when the sequencer
// cannot be opened (no /dev/snd/seq in containers and on machines without
// sound).
snd_seq_t *openSequencer() {
    snd_seq_t *seq = nullptr;
    // Non-blocking mode lets the loop in readEvents() end with an error once the queue is empty,
    // instead of holding up the thread.
    const int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_INPUT, SND_SEQ_NONBLOCK);
    if (err < 0) {
        qCWarning(lcMidi, "MIDI input: cannot open the ALSA sequencer: %s", snd_strerror(err));
        return nullptr;
    }
    snd_seq_set_client_name(seq, "kivMMCtrl");
    return seq;
}

// One input: our client with a port subscribed to the device's port. Its
// events are read on the thread that opened it, as the sequencer wakes it.
class AlsaInput final : public MidiIn {
  public:
    // Takes ownership of `seq`; release() closes it, also when subscribe() fails and the input is
    // destroyed.
    AlsaInput(snd_seq_t *seq, MidiInCallback callback)
        : m_seq(seq), m_callback(std::move(callback)) {}
    ~AlsaInput() override { release(); }

    // Call once, before the input is handed out. The open message comes last, when the
    // subscription and the notifiers are already in place.
    MMRESULT subscribe(const alsa::Port &source) {
        const int port = snd_seq_create_simple_port(
            m_seq, "kivMMCtrl input", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        // A negative port number is itself the error code, so both failures share the branch
        // below.
        int err = port < 0 ? port : snd_seq_connect_from(m_seq, port, source.client, source.port);
        if (err < 0) {
            qCWarning(lcMidi, "MIDI input: cannot subscribe to %s: %s", source.name.c_str(),
                      snd_strerror(err));
            return MMSYSERR_ALLOCATED;
        }
        const int count = snd_seq_poll_descriptors_count(m_seq, POLLIN);
        std::vector<pollfd> fds(std::max(count, 0));
        snd_seq_poll_descriptors(m_seq, fds.data(), unsigned(fds.size()), POLLIN);
        for (const pollfd &fd : fds) {
            auto notifier = std::make_unique<QSocketNotifier>(fd.fd, QSocketNotifier::Read);
            QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
            m_notifiers.push_back(std::move(notifier));
        }
        m_callback(MM_MIM_OPEN, 0);
        return MMSYSERR_NOERROR;
    }

    MMRESULT start() override {
        if (!m_seq)
            return MMSYSERR_INVALHANDLE;
        // Only a flag changes here. The subscription has been live since subscribe(), and
        // readEvents() discards what arrives while the flag is false.
        m_started = true;
        return MMSYSERR_NOERROR;
    }
    MMRESULT stop() override {
        if (!m_seq)
            return MMSYSERR_INVALHANDLE;
        m_started = false;
        return MMSYSERR_NOERROR;
    }
    MMRESULT reset() override {
        if (!m_seq)
            return MMSYSERR_INVALHANDLE;
        m_started = false;
        // Events still queued are thrown away, so a later start() does not deliver them.
        snd_seq_drop_input(m_seq);
        return MMSYSERR_NOERROR;
    }
    MMRESULT close() override {
        if (!m_seq)
            return MMSYSERR_INVALHANDLE;
        // Released before the callback runs, so a call on this input from within the close message
        // already gets MMSYSERR_INVALHANDLE.
        release();
        m_callback(MM_MIM_CLOSE, 0);
        return MMSYSERR_NOERROR;
    }

  private:
    void readEvents() {
        snd_seq_event_t *event = nullptr;
        int result;
        // Empties the queue on each wake-up. m_seq is tested every round because a delivered
        // message may close the input, which sets it to null. An overrun is reported as -ENOSPC
        // and does not end the loop.
        while (m_seq && ((result = snd_seq_event_input(m_seq, &event)) >= 0 || result == -ENOSPC)) {
            if (result == -ENOSPC) {
                qCWarning(lcMidi, "MIDI input: the sequencer's queue overran; events were lost");
                continue;
            }
            // Events are taken out even while stopped; left in the queue, they would keep the
            // descriptor readable and the notifier firing.
            if (!m_started || !event)
                continue;
            if (auto message = m_decoder.decode(*event))
                m_callback(MM_MIM_DATA, *message);
        }
    }
    void release() {
        // The notifiers go first, since they watch descriptors that closing the sequencer
        // invalidates. The exchange with null lets the destructor call this again after close().
        m_notifiers.clear();
        if (m_seq)
            snd_seq_close(std::exchange(m_seq, nullptr));
        m_started = false;
    }

    // Owned; null once the input is closed, which is how the other methods recognise a finished
    // handle.
    snd_seq_t *m_seq;
    MidiInCallback m_callback;
    alsa::ShortMessageDecoder m_decoder;
    std::vector<std::unique_ptr<QSocketNotifier>> m_notifiers;
    bool m_started = false;
};

class AlsaBackend final : public MidiInBackend {
  public:
    std::vector<std::string> devices() override {
        std::vector<std::string> names;
        // Without the sequencer's device there are no inputs, which is no
        // error worth a word (the MIDI port check must stay silent); alsa-lib
        // itself would complain on standard error.
        if (::access("/dev/snd/seq", F_OK) != 0)
            return names;
        if (snd_seq_t *seq = openSequencer()) {
            for (const alsa::Port &port : alsa::readablePorts(seq))
                names.push_back(port.name);
            snd_seq_close(seq);
        }
        return names;
    }
    MMRESULT open(UINT deviceId, MidiInCallback callback, std::unique_ptr<MidiIn> *input) override {
        // Emptied first, so the caller holds no input after any failure.
        input->reset();
        snd_seq_t *seq = openSequencer();
        if (!seq)
            return MMSYSERR_NODRIVER;
        const std::vector<alsa::Port> ports = alsa::readablePorts(seq);
        if (deviceId >= ports.size()) {
            // No AlsaInput owns the client yet, so it is closed by hand here.
            snd_seq_close(seq);
            return MMSYSERR_BADDEVICEID;
        }
        auto opened = std::make_unique<AlsaInput>(seq, std::move(callback));
        // On failure `opened` is destroyed on return and closes the client with it.
        const MMRESULT result = opened->subscribe(ports[deviceId]);
        if (result == MMSYSERR_NOERROR)
            *input = std::move(opened);
        return result;
    }
};

} // namespace

MidiInBackend &alsaBackend() {
    static AlsaBackend backend;
    return backend;
}

} // namespace kiv::midi
