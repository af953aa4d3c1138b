// Shared set-up of the Trove2 tests: the module and the DOM module registered
// in the test program's temporary registry, and helpers.
#pragma once

#include "Trove2.h"

#include "kivcom/com.h"
#include "kivtest/registry.h"

#include <filesystem>
#include <string>

namespace trove2test {

using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::test::create;
using kiv::test::tempDir;

inline Bstr bstr(const char *utf8) {
    return Bstr::fromUtf8(utf8);
}

} // namespace trove2test
