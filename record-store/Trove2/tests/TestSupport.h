// Shared set-up of the Trove2 tests: a temporary registry with the module
// (and the DOM module) registered through kivregsvr, and a temporary folder.
#pragma once

#include "Trove2.h"

#include "kivcom/com.h"

#include <filesystem>
#include <string>

namespace trove2test {

using kiv::com::Bstr;
using kiv::com::ComPtr;

// A folder of its own for each test program run, removed at exit.
const std::filesystem::path &tempDir();

// Registers a module of the build's module folder ("libkivmsxml.so") with
// kivregsvr; returns the tool's exit code.
int registerModule(const char *fileName);

// Creates a class by ProgID or braced CLSID through the registry.
template <class I> ComPtr<I> create(const char *progIdOrClsid) {
    ComPtr<I> p;
    kiv::com::createInstance(progIdOrClsid, &p);
    return p;
}

inline Bstr bstr(const char *utf8) {
    return Bstr::fromUtf8(utf8);
}

} // namespace trove2test
