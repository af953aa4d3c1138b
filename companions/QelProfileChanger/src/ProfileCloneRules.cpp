/*
 * Turns a typed name into the names of a clone and decides whether they may be used. refusal
 * expects names made by namesFor and returns the message of the first rule that fails.
 */
#include "ProfileCloneRules.h"

#include <algorithm>

namespace {

// A slash of either kind would put the pages folder deeper than one level below Movies. The
// refusal message prints this same list.
const std::string ForbiddenCharacters = "\\/:,;*?\"<>|";

} // namespace

CloneNames ProfileCloneRules::namesFor(const std::string &typed) {
    CloneNames names;
    // " My set " gives "My set", "My set.xml" and "Movies\My set". Blanks alone leave the name and
    // pages folder empty but the file ".xml", so refusal tests the name first.
    const auto first = typed.find_first_not_of(" \t");
    if (first != std::string::npos)
        names.name = typed.substr(first, typed.find_last_not_of(" \t") - first + 1);
    names.profileFile = names.name + ".xml";
    if (!names.name.empty())
        names.pagesFolder = "Movies\\" + names.name;
    return names;
}

std::optional<std::string>
ProfileCloneRules::refusal(const CloneNames &names, const std::vector<std::string> &profileFiles,
                           const std::vector<std::string> &pagesFolders) {
    if (names.name.empty())
        return "プロファイル名を指定してください。";
    // "." and ".." would make the pages folder Movies itself or the data
    // folder, which a later delete of the profile would then remove.
    if (names.profileFile.find_first_of(ForbiddenCharacters) != std::string::npos ||
        names.name == "." || names.name == "..")
        return "プロファイル名の指定に次の文字は使えません。\n\t\t" + ForbiddenCharacters;
    if (std::find(profileFiles.begin(), profileFiles.end(), names.profileFile) !=
        profileFiles.end())
        return "既に存在しているプロファイル名は指定できません。";
    if (std::find(pagesFolders.begin(), pagesFolders.end(), names.name) != pagesFolders.end()) {
        std::string message =
            "既存のサブフォルダがあるプロファイル名は指定できません。\n次の名前は指定できません。";
        for (const std::string &folder : pagesFolders)
            message += "\n\t\t" + folder;
        return message;
    }
    return std::nullopt;
}
