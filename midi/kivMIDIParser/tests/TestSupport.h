// Shared set-up of the kivMIDIParser tests: one temporary registry per run
// with the DOM, Trove2, kivLogging and kivMIDIParser registered, the library
// classes made directly for the unit tests, and a logger that keeps its
// lines.
#pragma once

#include "Collections.h"
#include "Effectors.h"
#include "Generation.h"
#include "Instrument.h"
#include "Streams.h"
#include "kivMIDIParser.h"
#include "kivtest/errors.h"
#include "kivtest/registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace miditest {

using namespace kiv::midi;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::create;
using kiv::test::errorDescription;

inline Bstr bstr(std::string_view utf8) {
    return Bstr::fromUtf8(utf8);
}

// The UTF-8 text of a BSTR result.
inline std::string utf8(BSTR text) {
    return kiv::com::bstrToUtf8(text);
}

// The text of a stream for a new hint carrying `parameters` (or none).
std::string mopOf(_MOPStream *stream, _GenerateParameters *parameters = nullptr);

// A new direct stream named `entryName` writing `mop`.
ComPtr<_MOPStream> directStream(const char *entryName, const char *mop = "");

// A stream of the internal factory.
ComPtr<_MOPStream> makeStream(LONG kind, const char *entryName, const char *mop, const char *links,
                              _MOPLibrary *library = nullptr, _MOPSignalGate *gate = nullptr);

// A stream list holding `streams` in order.
ComPtr<_MOPStreams> streamList(std::initializer_list<ComPtr<_MOPStream>> streams);

// Parameters with `pairs` added in order.
ComPtr<_GenerateParameters>
parametersOf(std::initializer_list<std::pair<const char *, const char *>> pairs);

// Registers `stream` in the library's map under `name`.
void registerStream(_MOPLibrary *library, const char *name, _MOPStream *stream);

// A logger keeping every line; all levels go to one list.
class RecordingLogger final : public kiv::com::ComObject<RecordingLogger, IKivLogger> {
  public:
    HRESULT initializeLog(BSTR, VARIANT_BOOL *r) override { return keep(nullptr, r); }
    HRESULT fatal(BSTR s, VARIANT_BOOL *r) override { return keep(s, r); }
    HRESULT error(BSTR s, VARIANT_BOOL *r) override { return keep(s, r); }
    HRESULT warn(BSTR s, VARIANT_BOOL *r) override { return keep(s, r); }
    HRESULT info(BSTR s, VARIANT_BOOL *r) override { return keep(s, r); }
    HRESULT debug(BSTR s, VARIANT_BOOL *r) override { return keep(s, r); }
    HRESULT trace(BSTR s, VARIANT_BOOL *r) override { return keep(s, r); }

    std::vector<std::string> lines;

  private:
    HRESULT keep(BSTR s, VARIANT_BOOL *r) {
        if (s)
            lines.push_back(utf8(s));
        if (r)
            *r = VARIANT_TRUE;
        return S_OK;
    }
};

} // namespace miditest
