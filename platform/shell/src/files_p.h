// Shared between the atomic save and the durable copy.
#pragma once

#include "kivshell/filecopy.h"

#include <string>
#include <sys/types.h>

namespace kiv::shell {

mode_t currentUmask();

} // namespace kiv::shell
