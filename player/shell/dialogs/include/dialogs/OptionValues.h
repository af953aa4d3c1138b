// The values of the options dialog and what accepting them changes: the
// server port and the start-up information flag in the option store, the
// repository port through the repository manager. The repository service
// name is shown and never written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class CLumoraPlayer2App;

struct COptionValues {
    std::int32_t serverPort = 0;
    std::int32_t repositoryPort = 0;
    std::string repositoryServiceName;
    bool showStartupInfo = false;

    bool operator==(const COptionValues &) const = default;

    // The text of a port field as a port: digits (an optional sign and
    // surrounding blanks allowed) naming 1 to 65535. A port outside that
    // range would be stored and leave the restarted listener without a port.
    static bool parsePort(std::string_view text, std::int32_t &port);
    // What the dialog says when a port field holds no port.
    static const char *portMessage();

    // From the option store ("SERVER_PORT", 2000 when absent;
    // "STARTUP_INFO_CHECK", true when absent) and the repository manager.
    static COptionValues load(const CLumoraPlayer2App &app);
    // Writes what differs between the two. True when a port changed, so
    // the servers must restart.
    static bool store(CLumoraPlayer2App &app, const COptionValues &before,
                      const COptionValues &after);
};
