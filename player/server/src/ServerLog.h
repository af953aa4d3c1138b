// Log lines of the command server. The player routes its warnings into its
// own log.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKivServer)
