/*
 * Moves the option values between the dialog and the application. load fills a value set from the
 * option store and the repository manager, and store writes back the fields that differ between
 * two such sets. parsePort stands between the text fields and those values and lets nothing but a
 * usable port through.
 */
#include "dialogs/OptionValues.h"

#include "app/LumoraPlayer2App.h"
#include "server/RepositoryManager.h"
#include "settings/SettingsStore.h"

#include <charconv>

namespace {

constexpr std::int32_t DefaultServerPort = 2000;

std::string_view trimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return text;
}

} // namespace

// Writes port on success alone, so a caller's value survives a bad text. For " +80 " the blanks
// and the plus sign go first and 80 is read; for "12ab" reading stops at the "a", short of the
// end, and the text is refused.
bool COptionValues::parsePort(std::string_view text, std::int32_t &port) {
    text = trimmed(text);
    // std::from_chars accepts a minus sign but no plus sign, so the plus is removed by hand.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Wider than the port, so that 99999999999 is read whole and fails the range check; numbers
    // too long even for this come back as an error.
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    if (value < 1 || value > 65535)
        return false;
    port = std::int32_t(value);
    return true;
}

const char *COptionValues::portMessage() {
    return "1 から 65535 までの整数を入力してください。";
}

COptionValues COptionValues::load(const CLumoraPlayer2App &app) {
    COptionValues values;
    // The defaults are set before the store is asked, so they stand when there is no store or a
    // key is absent.
    values.serverPort = DefaultServerPort;
    values.showStartupInfo = true;
    if (const CSettingsStore *options = app.getOptionStore()) {
        options->getInt("SERVER_PORT", values.serverPort);
        options->getBool("STARTUP_INFO_CHECK", values.showStartupInfo);
    }
    if (const CRepositoryManager *repositories = app.getRepositoryManager()) {
        values.repositoryPort = repositories->getServerPort();
        values.repositoryServiceName = repositories->getServiceName();
    } else {
        values.repositoryPort = CRepositoryManager::kDefaultServerPort;
    }
    return values;
}

bool COptionValues::store(CLumoraPlayer2App &app, const COptionValues &before,
                          const COptionValues &after) {
    CSettingsStore *options = app.getOptionStore();
    // The flag is written as the words "True" and "False", the form the option file uses.
    if (after.showStartupInfo != before.showStartupInfo && options)
        options->setString("STARTUP_INFO_CHECK", after.showStartupInfo ? "True" : "False");
    if (after.serverPort != before.serverPort && options)
        options->setString("SERVER_PORT", std::to_string(after.serverPort));
    if (after.repositoryPort != before.repositoryPort) {
        if (CRepositoryManager *repositories = app.getRepositoryManager())
            repositories->setServerPort(after.repositoryPort);
    }
    // The start-up flag is left out on purpose: it needs no restart.
    return after.serverPort != before.serverPort || after.repositoryPort != before.repositoryPort;
}
