// Staged crashes, for the tests that kill a program part-way through a change
// of the library and check what the next start finds.
//
// A program marks the moments between the steps of such a change with
// crashPoint("restore.aside") and the like. When the environment variable
// KIV_CRASH_AT names a point ("name", or "name#N" for its N-th pass, counted
// from 1), the process kills itself there with SIGKILL, as a power cut or a
// kill -9 would end it: no destructor, no flush, no exit handler runs.
// Without the variable a point costs one test of a flag.
#pragma once

namespace kiv::shell {

void crashPoint(const char *name);

} // namespace kiv::shell
