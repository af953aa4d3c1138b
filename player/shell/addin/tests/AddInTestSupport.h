// A player double for the add-in commands: a profile and an option store
// held in maps, the path rule over the source tree's application files, and
// the log lines written.
#pragma once

#include "addin/AddInHostInterface.h"

#include <map>
#include <string>
#include <vector>

namespace addintest {

class FakeHost : public CAddInHostInterface {
  public:
    std::string getProfileString(std::string_view key) const override;
    bool getProfileBool(std::string_view key) const override;
    std::string resolvePath(std::string_view path, int kind) const override;
    bool getOptionString(std::string_view key, std::string &value) const override;
    void saveCaptureChoice() override { ++captureChoicesSaved; }
    void writeLog(int level, std::string_view text) override;

    std::map<std::string, std::string, std::less<>> profile;
    std::map<std::string, std::string, std::less<>> options;
    std::vector<std::string> log;
    int captureChoicesSaved = 0;
};

// A test program built beside the tests.
std::string program(const std::string &name);

// One parameter record of a list.
std::string parameter(const std::string &type, const std::string &instruction, bool join = false,
                      const char *using_ = "True");
std::string parameters(const std::string &records);

} // namespace addintest
