// Log lines of the command server. The player routes Qt's messages into its
// own logger.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcKivServer)
