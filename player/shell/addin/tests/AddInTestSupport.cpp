/*
 * Stands in for the player and builds the input the add-in tests feed to it. The host answers
 * lookups from its public maps, which a test fills beforehand, and gathers log lines for the test
 * to read afterwards. The free functions produce parameter XML and the paths of helper programs.
 */
#include "AddInTestSupport.h"

#include "kivtest/registry.h"
#include "kivtext/values.h"

#include <filesystem>

namespace addintest {

namespace {

// The settings store reads the lists through the record database.
const auto *const environment = ::testing::AddGlobalTestEnvironment(
    new kiv::test::RegistryEnvironment({"libkivmsxml.so", "libTrove2.so"}));

} // namespace

std::string FakeHost::getProfileString(std::string_view key) const {
    auto found = profile.find(key);
    return found == profile.end() ? std::string() : found->second;
}

// Folds case first, so "True" and "TRUE" both count as set; a missing key gives an empty string
// and therefore false, as does "1".
bool FakeHost::getProfileBool(std::string_view key) const {
    std::string value = getProfileString(key);
    for (char &c : value)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return value == "true";
}

std::string FakeHost::resolvePath(std::string_view path, int) const {
    std::string relative(path);
    for (char &c : relative) {
        if (c == '\\')
            c = '/';
    }
    if (!relative.empty() && relative[0] == '/')
        return relative;
    return std::string(KIV_SOURCE_DIR) + "/app/" + relative;
}

// Leaves the value untouched when the key is missing, while a key holding an empty text still
// answers true.
bool FakeHost::getOptionString(std::string_view key, std::string &value) const {
    auto found = options.find(key);
    if (found == options.end())
        return false;
    value = found->second;
    return true;
}

void FakeHost::writeLog(int, std::string_view text) {
    log.emplace_back(text);
}

// Found relative to the running test binary, so the working directory does not matter.
std::string program(const std::string &name) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "process-programs" /
            name)
        .string();
}

// Only the instruction is escaped; type and using_ go in as written. A null using_ leaves its
// element out.
std::string parameter(const std::string &type, const std::string &instruction, bool join,
                      const char *using_) {
    std::string record = "<PARAMETER>";
    if (using_)
        record += std::string("<COMMAND_PARAMETER_USING>") + using_ + "</COMMAND_PARAMETER_USING>";
    record += "<COMMAND_PARAMETER_INSTRUCTION>" + kiv::text::escapeXml(instruction) +
              "</COMMAND_PARAMETER_INSTRUCTION><COMMAND_PARAMETER_JOIN>" +
              (join ? "True" : "False") + "</COMMAND_PARAMETER_JOIN><COMMAND_PARAMETER_TYPE>" +
              type + "</COMMAND_PARAMETER_TYPE></PARAMETER>";
    return record;
}

std::string parameters(const std::string &records) {
    return "<PROCESS_PARAMETERS><PARAMETERS>" + records + "</PARAMETERS></PROCESS_PARAMETERS>";
}

} // namespace addintest
