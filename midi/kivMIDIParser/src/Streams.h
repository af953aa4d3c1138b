// The stream kinds, the library that names streams, and the internal
// factory that makes a stream from the texts of a definition record.
#pragma once

#include "Collections.h"

#include <memory>
#include <vector>

namespace kiv::midi {

class MOPGenerateHint;

// How a link or gate stream reaches its library without owning it: the
// library owns its streams, so an owning reference back would keep both
// alive after the last client let go.
class MOPLibrary;
struct LibraryAnchor {
    MOPLibrary *library = nullptr; // null once the library is gone
};

// Answered by this module's MOPLibrary only.
struct ILibraryAnchor : IUnknown {
    static constexpr IID iid = kiv::com::guid("{C1D0B7E4-5A43-4E0F-9C6B-2F8E61A4D7B3}");
    using Base = IUnknown;
    virtual std::shared_ptr<LibraryAnchor> anchor() = 0;
};

// A library reference that does not own this module's libraries (other
// implementations are held as usual).
class LibraryRef {
  public:
    void set(_MOPLibrary *library);
    _MOPLibrary *get() const;
    // The library when it is this module's (null for another or none).
    MOPLibrary *own() const { return m_anchor ? m_anchor->library : nullptr; }

  private:
    ComPtr<_MOPLibrary> m_owned;
    std::shared_ptr<LibraryAnchor> m_anchor;
};

class MOPLibrary final
    : public ComObject<MOPLibrary, _MOPLibrary, ISupportErrorInfo, ILibraryAnchor> {
  public:
    static constexpr IID errorInfoIid = _MOPLibrary::iid;
    static const DispatchTable &dispatchTable();

    MOPLibrary();
    ~MOPLibrary() override;

    HRESULT getStream(BSTR strKey, _MOPStream **lpResult) override;
    HRESULT putref_streamMap(_MOPStreamMap *newVal) override;
    HRESULT get_streamMap(_MOPStreamMap **pVal) override;
    std::shared_ptr<LibraryAnchor> anchor() override { return m_anchor; }

    // getStream for links, which keep each name also in its folded form:
    // a map of this module is searched without converting the name.
    HRESULT streamNamed(BSTR name, const std::u16string &folded, ComPtr<_MOPStream> *stream);
    // The stamp of the map (Collections.h) when it is this module's, else 0.
    std::uint64_t mapStamp() const;

  private:
    ComPtr<_MOPStreamMap> m_streamMap;
    MOPStreamMap *m_ownMap = nullptr; // m_streamMap when it is this module's
    std::shared_ptr<LibraryAnchor> m_anchor;
};

// The do-nothing stream.
class MOPStream final : public ComObject<MOPStream, _MOPStream, ISupportErrorInfo> {
  public:
    static constexpr IID errorInfoIid = _MOPStream::iid;
    static const DispatchTable &dispatchTable();

    HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) override;
    HRESULT getEntryName(BSTR *lpResult) override;
    HRESULT getRange(LONG *lpResult) override;
};

// getEntryName and getRange of the stream kinds, over their entryName.
class NamedStream {
  protected:
    HRESULT entryNameOut(BSTR *lpResult) const { return readText(m_entryName, lpResult); }
    HRESULT rangeOut(LONG *lpResult, const char16_t *className, REFIID iid) const;
    Bstr m_entryName;
};

class StreamDirect final
    : public ComObject<StreamDirect, _StreamDirect, _MOPStream, ISupportErrorInfo>,
      public SelfQuery<StreamDirect>,
      private NamedStream {
  public:
    static constexpr IID errorInfoIid = _StreamDirect::iid;
    static constexpr IID selfIid = kiv::com::guid("{7A62A4F0-09E9-4994-8D51-62AF2FE8D4D5}");
    static const DispatchTable &dispatchTable();

    // What getMOP writes, without the copy.
    std::u16string_view text() const { return m_value.view(); }

    HRESULT put_entryName(BSTR newVal) override { return writeText(&m_entryName, newVal); }
    HRESULT get_entryName(BSTR *pVal) override { return readText(m_entryName, pVal); }
    HRESULT put_MOPValue(BSTR newVal) override { return writeText(&m_value, newVal); }
    HRESULT get_MOPValue(BSTR *pVal) override { return readText(m_value, pVal); }
    HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) override;
    HRESULT getEntryName(BSTR *lpResult) override { return entryNameOut(lpResult); }
    HRESULT getRange(LONG *lpResult) override;

  private:
    Bstr m_value;
};

class StreamTemplate final
    : public ComObject<StreamTemplate, _StreamTemplate, _MOPStream, ISupportErrorInfo>,
      private NamedStream {
  public:
    static constexpr IID errorInfoIid = _StreamTemplate::iid;
    static const DispatchTable &dispatchTable();

    HRESULT put_templateMode(StreamTemplateMode newVal) override {
        m_mode = newVal;
        m_last.valid = false;
        return S_OK;
    }
    HRESULT get_templateMode(StreamTemplateMode *pVal) override { return readValue(m_mode, pVal); }
    HRESULT put_entryName(BSTR newVal) override { return writeText(&m_entryName, newVal); }
    HRESULT get_entryName(BSTR *pVal) override { return readText(m_entryName, pVal); }
    HRESULT put_MOPValue(BSTR newVal) override {
        m_last.valid = false;
        return writeText(&m_value, newVal);
    }
    HRESULT get_MOPValue(BSTR *pVal) override { return readText(m_value, pVal); }
    HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) override;
    HRESULT getEntryName(BSTR *lpResult) override { return entryNameOut(lpResult); }
    HRESULT getRange(LONG *lpResult) override;

  private:
    // The last text written and what it was made from. An effector hands
    // the same parameters to every hint, so a template is filled in once
    // per set of parameters rather than for every message.
    struct LastText {
        bool valid = false;
        StreamTemplateMode mode = stmTargetOnly;
        std::u16string targetAttribute; // stmTargetOnly
        std::u16string parametersElement;
        // stmGeneric: the parameters of this module, which only grow, and
        // how many names they held.
        ComPtr<_GenerateParameters> parameters;
        std::size_t keyCount = 0;
        std::u16string text;
    };
    // Whether `last` was written from the same template and the same
    // placeholder values as `hint` would give now.
    bool writesLastText(const MOPGenerateHint &hint) const;
    void keepLastText(const MOPGenerateHint &hint, BSTR text);

    StreamTemplateMode m_mode = stmTargetOnly;
    Bstr m_value;
    LastText m_last;
};

// One name of a link or gate stream, with what its compositions keep.
struct LinkSlot {
    Bstr name;
    std::u16string folded; // the form the maps look up
    // The last text the linked stream wrote and the first command in it:
    // a linked text rarely changes, and parsing it again for every message
    // would cost more than all the rest of a composition.
    bool parsed = false;
    std::u16string text;
    std::u16string command;
    // The stream found under the name while the library's map showed
    // `foundStamp` (0: nothing kept), and that stream as a direct stream of
    // this module, whose text is read without a copy.
    std::uint64_t foundStamp = 0;
    _MOPStream *found = nullptr;
    const StreamDirect *foundDirect = nullptr;
    // The name's link counter in `counterGate`, kept only for a gate of this
    // module (whose counters are never replaced).
    ComPtr<_MOPSignalGate> counterGate;
    ComPtr<_StreamRefCounter> counter;
};

// The state and composition shared by links and gates.
class LinkedStream : protected NamedStream {
  protected:
    HRESULT addName(BSTR name, VARIANT_BOOL *lpResult);
    HRESULT nameAt(LONG index, BSTR *lpResult) const;
    HRESULT nameCount(LONG *lpResult) const;
    HRESULT libraryOut(_MOPLibrary **pVal) const;
    // The link composition; `gate` leaves out names whose link counter is
    // above 0 and composes also for a single name.
    HRESULT compose(const void *self, _MOPGenerateHint *hint, _MOPSignalGate *gate, bool isGate,
                    const char16_t *className, REFIID iid, BSTR *lpResult);
    // The link counter of the slot's name in `gate` (null when the gate
    // gives none), as getLinkCounter answers it.
    HRESULT linkCounter(LinkSlot &slot, _MOPSignalGate *gate, ComPtr<_StreamRefCounter> *counter);

    LibraryRef m_library;
    std::vector<LinkSlot> m_links;

  private:
    HRESULT linkedStream(_MOPLibrary *library, LinkSlot &slot, ComPtr<_MOPStream> *stream) const;
    // The composed text, kept for its capacity.
    std::u16string m_text;
};

class StreamLink final : public ComObject<StreamLink, _StreamLink, _MOPStream, ISupportErrorInfo>,
                         private LinkedStream {
  public:
    static constexpr IID errorInfoIid = _StreamLink::iid;
    static const DispatchTable &dispatchTable();

    HRESULT addLinkName(BSTR strKey, VARIANT_BOOL *lpResult) override {
        return addName(strKey, lpResult);
    }
    HRESULT getLinkName(LONG nIndex, BSTR *lpResult) override { return nameAt(nIndex, lpResult); }
    HRESULT getLinkNameCount(LONG *lpResult) override { return nameCount(lpResult); }
    HRESULT putref_library(_MOPLibrary *newVal) override {
        m_library.set(newVal);
        return S_OK;
    }
    HRESULT get_library(_MOPLibrary **pVal) override { return libraryOut(pVal); }
    HRESULT put_entryName(BSTR newVal) override { return writeText(&m_entryName, newVal); }
    HRESULT get_entryName(BSTR *pVal) override { return readText(m_entryName, pVal); }
    HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) override;
    HRESULT getEntryName(BSTR *lpResult) override { return entryNameOut(lpResult); }
    HRESULT getRange(LONG *lpResult) override;
};

class StreamGate final : public ComObject<StreamGate, _StreamGate, _MOPStream, ISupportErrorInfo>,
                         public SelfQuery<StreamGate>,
                         private LinkedStream {
  public:
    static constexpr IID errorInfoIid = _StreamGate::iid;
    static constexpr IID selfIid = kiv::com::guid("{9C35687F-FEE5-4775-902E-9E423D3CF2C8}");
    static const DispatchTable &dispatchTable();

    // What a gate effector does to the link counters of this stream's names
    // in `gate` when its signal changes: raise each by one, or lower it.
    HRESULT stepLinkCounters(_MOPSignalGate *gate, bool raise);

    HRESULT putref_signalGate(_MOPSignalGate *newVal) override {
        m_signalGate = newVal;
        return S_OK;
    }
    HRESULT get_signalGate(_MOPSignalGate **pVal) override {
        return readObject(m_signalGate, pVal);
    }
    HRESULT addLinkName(BSTR strKey, VARIANT_BOOL *lpResult) override {
        return addName(strKey, lpResult);
    }
    HRESULT getLinkName(LONG nIndex, BSTR *lpResult) override { return nameAt(nIndex, lpResult); }
    HRESULT getLinkNameCount(LONG *lpResult) override { return nameCount(lpResult); }
    HRESULT putref_library(_MOPLibrary *newVal) override {
        m_library.set(newVal);
        return S_OK;
    }
    HRESULT get_library(_MOPLibrary **pVal) override { return libraryOut(pVal); }
    HRESULT put_entryName(BSTR newVal) override { return writeText(&m_entryName, newVal); }
    HRESULT get_entryName(BSTR *pVal) override { return readText(m_entryName, pVal); }
    HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) override;
    HRESULT getEntryName(BSTR *lpResult) override { return entryNameOut(lpResult); }
    HRESULT getRange(LONG *lpResult) override;

  private:
    ComPtr<_MOPSignalGate> m_signalGate;
};

// Closes a value table: it writes nothing and names the table's last value.
class StreamTerminate final : public ComObject<StreamTerminate, _MOPStream, ISupportErrorInfo>,
                              private NamedStream {
  public:
    static constexpr IID errorInfoIid = _MOPStream::iid;
    static const DispatchTable &dispatchTable();

    explicit StreamTerminate(Bstr entryName) { m_entryName = std::move(entryName); }

    HRESULT getMOP(_MOPGenerateHint *hint, BSTR *lpResult) override;
    HRESULT getEntryName(BSTR *lpResult) override { return entryNameOut(lpResult); }
    HRESULT getRange(LONG *lpResult) override;
};

// The stream kinds of definition records.
enum StreamKind : LONG {
    skDirect = 1,
    skReplaceable = 2, // a "#Target" template
    skTemplate = 3,    // a "$[name]" template
    skLink = 4,
    skGate = 5,
    skTerminate = 6,
};

// Makes the stream of `kind` (null for an unknown kind); links and gates get
// the library and the signal gate.
HRESULT createStream(_MOPLibrary *library, _MOPSignalGate *signalGate, BSTR entryName, LONG kind,
                     BSTR mopText, BSTR linkText, ComPtr<_MOPStream> *result);

} // namespace kiv::midi
