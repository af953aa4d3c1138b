/*
 * Turns the XML parameter list of an add-in into records and builds the parameters of a start from
 * them. initialize must succeed first; it fixes the texts and the profile values, while option
 * records keep only their key. getCommandLine and getArguments then walk the same records in list
 * order, the first into one string, the second into separate arguments. Both fetch options through
 * optionValue, so a changed option shows at the next start.
 */
#include "addin/ProcessCommandLineAddIn.h"

#include "addin/AddInHostInterface.h"
#include "process/ArgumentBuilder.h"
#include "settings/SettingsStore.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr const char *ParameterScheme = "Settings\\Server\\CommandParameter_scheme.xml";

std::string trimmed(const std::string &text) {
    // The unsigned char parameter matters: std::isspace is undefined for negative values other
    // than EOF.
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), blank);
    auto end = std::find_if_not(text.rbegin(), text.rend(), blank).base();
    // For an all-blank text the forward search ends at the end and the backward one at the
    // beginning, so the test yields an empty string.
    return begin < end ? std::string(begin, end) : std::string();
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

bool CProcessCommandLineAddIn::initialize(const std::string &parameterList, std::string *failure) {
    auto fail = [&](std::string why) {
        // Records read before the faulty one are dropped too, so a half-read list is never used.
        m_records.clear();
        if (failure)
            *failure = std::move(why);
        return false;
    };
    if (parameterList.empty())
        return fail("the parameter list is empty");
    CSettingsStore store;
    const std::string scheme = m_host.resolvePath(ParameterScheme, 0);
    const bool opened =
        store.openXml(scheme, CSettingsStore::SourcePath, parameterList, CSettingsStore::SourceXml);
    m_records.clear();
    if (!opened)
        return fail("the parameter list is not a list of parameters");
    const std::int32_t count = store.getCount();
    for (std::int32_t i = 0; i < count; ++i) {
        store.setIndex(i);
        const std::string which = "parameter " + std::to_string(i + 1);
        bool used = true;
        if (!store.getBool("COMMAND_PARAMETER_USING", used))
            return fail(which + " has no COMMAND_PARAMETER_USING");
        // Tested before the other fields, so a record that is switched off may lack them without
        // failing the list.
        if (!used)
            continue;
        std::string instruction, type;
        bool join = false;
        if (!store.getString("COMMAND_PARAMETER_INSTRUCTION", instruction) ||
            !store.getBool("COMMAND_PARAMETER_JOIN", join) ||
            !store.getString("COMMAND_PARAMETER_TYPE", type))
            return fail(which + " lacks a field");
        type = lowered(type);
        if (type == "text") {
            // An empty fixed text is dropped here, so it adds no separating blank; a profile value
            // is kept even when empty.
            if (!instruction.empty())
                m_records.push_back({Text, join, instruction, false});
        } else if (type == "profile") {
            // The profile value is copied now and stays as it is until initialize runs again.
            m_records.push_back({Text, join, m_host.getProfileString(instruction), true});
        } else if (type == "option") {
            // Here the instruction is the option's key, not its text.
            m_records.push_back({Option, join, instruction, false});
        } else {
            return fail(which + " has the unknown type \"" + type + "\"");
        }
    }
    return true;
}

bool CProcessCommandLineAddIn::optionValue(const Record &record, std::string &value) {
    // The capture device chosen in the window reaches the store first, so
    // that its keys are current.
    m_host.saveCaptureChoice();
    value.clear();
    return m_host.getOptionString(record.text, value) && !value.empty();
}

std::string CProcessCommandLineAddIn::getCommandLine() {
    std::string line;
    // A run of consecutive text records reads as one text, trimmed, joined
    // as its first record is.
    std::string run;
    bool runJoin = false;
    bool inRun = false;
    auto endRun = [&] {
        if (!inRun)
            return;
        // Only the first record's join flag decides whether the run is glued to what precedes it:
        // after the option value 5, a joined text s gives 5s.
        if (!runJoin)
            line += ' ';
        line += trimmed(run);
        run.clear();
        inRun = false;
    };
    // Example: text -a, joined text b, then unjoined option value x. The run becomes " -ab", is
    // trimmed and added after a blank, the option follows after another, and the final trim
    // returns "-ab x".
    for (const Record &record : m_records) {
        if (record.kind == Text) {
            if (!inRun) {
                inRun = true;
                runJoin = record.join;
            }
            if (!record.join)
                run += ' ';
            run += record.text;
            continue;
        }
        // The pending run must be written before the option is looked at, to keep list order; even
        // an option without a value ends the run.
        endRun();
        std::string value;
        if (optionValue(record, value)) {
            if (!record.join)
                line += ' ';
            line += value;
        }
    }
    endRun();
    return trimmed(line);
}

bool CProcessCommandLineAddIn::getArguments(std::vector<std::string> &arguments) {
    KIVProcess::CArgumentBuilder builder;
    for (const Record &record : m_records) {
        if (record.kind == Text) {
            if (record.value)
                builder.addValue(record.text, record.join);
            else
                builder.addText(record.text, record.join);
            continue;
        }
        std::string value;
        // An option without a value adds no argument, not an empty one.
        if (optionValue(record, value))
            builder.addValue(value, record.join);
    }
    if (!builder.isValid()) {
        m_host.writeLog(3, "CProcessCommandLineAddIn::getArguments(): a parameter holds NUL; "
                           "the program is not started");
        return false;
    }
    // Assigned only after the check, so on failure the caller's vector is left untouched.
    arguments = builder.arguments();
    return true;
}
