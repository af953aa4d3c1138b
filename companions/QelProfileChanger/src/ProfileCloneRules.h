// What the clone dialog makes of a typed name: the profile file and pages
// folder it stands for, and whether it may be used.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct CloneNames {
    std::string name;        // the typed name without blanks at either end
    std::string profileFile; // name + ".xml"
    std::string pagesFolder; // "Movies\" + name, empty for an empty name
};

class ProfileCloneRules {
  public:
    static CloneNames namesFor(const std::string &typed);
    // The message that refuses the names, or nothing when they may be used.
    static std::optional<std::string> refusal(const CloneNames &names,
                                              const std::vector<std::string> &profileFiles,
                                              const std::vector<std::string> &pagesFolders);
};
