// The clone dialog's name checks and the main dialog's delete decisions.
#include "ProfileCloneRules.h"
#include "ProfileDeleteRules.h"

#include <gtest/gtest.h>

namespace {

// The whole refusal text, shared by the cases below that hold a forbidden character and by the
// names "." and "..", so a change of wording in the rules has to be matched here once.
const std::string Forbidden = "プロファイル名の指定に次の文字は使えません。\n\t\t\\/:,;*?\"<>|";

TEST(ProfileCloneRulesTest, NamesWithoutTheirBlanks) {
    const CloneNames names = ProfileCloneRules::namesFor(" New ");
    EXPECT_EQ(names.name, "New");
    EXPECT_EQ(names.profileFile, "New.xml");
    EXPECT_EQ(names.pagesFolder, "Movies\\New");
    // Two blanks trim to nothing: the profile file is then the bare extension, but the pages
    // folder stays empty instead of becoming "Movies\" with no name behind it.
    const CloneNames empty = ProfileCloneRules::namesFor("  ");
    EXPECT_EQ(empty.name, "");
    EXPECT_EQ(empty.profileFile, ".xml");
    EXPECT_EQ(empty.pagesFolder, "");
}

TEST(ProfileCloneRulesTest, RefusedAndAcceptedNames) {
    const std::vector<std::string> profiles = {"Default.xml", "Live.xml"};
    const std::vector<std::string> folders = {"Default", "Sample"};
    struct Case {
        const char *typed;
        std::optional<std::string> message;
    };
    // "default" passes beside "Default.xml", so names are compared with their case, and "..a"
    // passes because dots are refused only as the whole name. " .. " is refused since the blanks
    // go first. "Default" stands in both lists and gets the profile message, so that check comes
    // before the folder check; "Sample" is only a folder, and its message lists every folder.
    const Case cases[] = {
        {" New ", std::nullopt},
        {"default", std::nullopt},
        {"..a", std::nullopt},
        {"", "プロファイル名を指定してください。"},
        {" \t", "プロファイル名を指定してください。"},
        {"a;b", Forbidden},
        {"a\\b", Forbidden},
        {"a/b", Forbidden},
        {"x|", Forbidden},
        {"\"q\"", Forbidden},
        {".", Forbidden},
        {"..", Forbidden},
        {" .. ", Forbidden},
        {"Default", "既に存在しているプロファイル名は指定できません。"},
        {"Live", "既に存在しているプロファイル名は指定できません。"},
        {"Sample",
         "既存のサブフォルダがあるプロファイル名は指定できません。\n次の名前は指定できません。"
         "\n\t\tDefault\n\t\tSample"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            ProfileCloneRules::refusal(ProfileCloneRules::namesFor(c.typed), profiles, folders),
            c.message)
            << '"' << c.typed << '"';
}

TEST(ProfileDeleteRulesTest, RefusalsInOrderAndTheQuestion) {
    struct Case {
        int lines;
        int selection;
        bool locked;
        bool theme;
        bool ask;
        const char *message;
    };
    // The order of refusals shows where two apply: one line with a lock still gets the "one is
    // needed" message, and so does an empty list with selection -1. Selection 3 is refused and 2
    // is asked about, so selections count from zero.
    const Case cases[] = {
        {1, 0, false, false, false, "プロファイルは必ず一つ必要です。"},
        {0, -1, false, true, false, "テーマは必ず一つ必要です。"},
        {1, 0, true, false, false, "プロファイルは必ず一つ必要です。"},
        {3, 0, true, false, false, "このプロファイルは削除できません。削除制限されています。"},
        {3, 0, true, true, false, "このテーマは削除できません。削除制限されています。"},
        {3, -1, false, false, false, "指定されたプロファイルはありません。"},
        {3, 3, false, true, false, "指定されたテーマはありません。"},
        {3, 2, false, false, true, "プロファイルB.xml を削除しますか？"},
        {3, 2, false, true, true, "テーマB.xml を削除しますか？"},
    };
    for (const Case &c : cases) {
        const DeleteDecision decision =
            ProfileDeleteRules::decide(c.lines, c.selection, 3, c.locked, c.theme, "B.xml");
        EXPECT_EQ(decision.ask, c.ask) << c.message;
        EXPECT_EQ(decision.message, c.message);
    }
}

TEST(ProfileDeleteRulesTest, SelectionAfterDelete) {
    EXPECT_EQ(ProfileDeleteRules::selectionAfterDelete(1, 3), 1);
    // The last line was deleted: the new last one.
    EXPECT_EQ(ProfileDeleteRules::selectionAfterDelete(3, 3), 2);
    // With no lines left the answer is 0, not -1, so the step back to the new last line stops at
    // zero.
    EXPECT_EQ(ProfileDeleteRules::selectionAfterDelete(0, 0), 0);
}

} // namespace
