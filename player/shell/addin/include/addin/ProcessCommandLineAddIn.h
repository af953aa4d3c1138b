// The parameters of an add-in or its updater, read from the parameter list
// of its record: fixed texts, values of the active profile and values of the
// option store, the last read anew at every start.
#pragma once

#include "process/Process.h"

#include <cstdint>
#include <string>
#include <vector>

class CAddInHostInterface;

class CProcessCommandLineAddIn : public KIVProcess::CProcessCommandLine {
  public:
    explicit CProcessCommandLineAddIn(CAddInHostInterface &host) : m_host(host) {}

    // Reads the list (XML text under the parameter scheme). False for an
    // empty text, a list that does not load, a record lacking a field or a
    // type other than text, profile and option; the object then holds no
    // records. `failure` says why.
    bool initialize(const std::string &parameterList, std::string *failure = nullptr);

    // The parameter text of one start, as a command line would carry it.
    std::string getCommandLine() override;
    // The arguments of one start: a fixed text split at blanks (a quoted
    // stretch kept together), each profile or option value one argument with
    // what a join glues to it. False, with a log line, when one holds NUL.
    bool getArguments(std::vector<std::string> &arguments) override;

  private:
    enum Kind : std::int32_t { Text = 1, Option = 2 };
    struct Record {
        Kind kind;
        bool join;
        std::string text;
        // A profile value: one argument, never split.
        bool value;
    };
    // The option's current value; false when it has none (or an empty one).
    bool optionValue(const Record &record, std::string &value);

    CAddInHostInterface &m_host;
    std::vector<Record> m_records;
};
