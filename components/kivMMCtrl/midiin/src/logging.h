/*
 * Declares the log category lcMidi that the MIDI sources share.
 */
#pragma once

#include <QLoggingCategory>

namespace kiv::midi {
Q_DECLARE_LOGGING_CATEGORY(lcMidi)
}
