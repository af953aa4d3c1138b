/*
 * Holds the delete rules apart from the dialog, as plain functions of the values passed in. The
 * order of the tests picks the message: a last remaining line is refused as such even when it is
 * locked.
 */
#include "ProfileDeleteRules.h"

#include <algorithm>

DeleteDecision ProfileDeleteRules::decide(int lineCount, int currentSelection, int profileCount,
                                          bool locked, bool themeMode,
                                          const std::string &shownName) {
    if (lineCount <= 1)
        return {false,
                themeMode ? "テーマは必ず一つ必要です。" : "プロファイルは必ず一つ必要です。"};
    if (locked)
        return {false, themeMode ? "このテーマは削除できません。削除制限されています。"
                                 : "このプロファイルは削除できません。削除制限されています。"};
    if (currentSelection < 0 || currentSelection >= profileCount)
        return {false, themeMode ? "指定されたテーマはありません。"
                                 : "指定されたプロファイルはありません。"};
    return {true, (themeMode ? "テーマ" : "プロファイル") + shownName + " を削除しますか？"};
}

int ProfileDeleteRules::selectionAfterDelete(int oldSelection, int newProfileCount) {
    // With old selection 4 and 4 profiles left, min(4, 3) gives 3; with none left, min(0, -1)
    // gives -1 and max lifts it to 0.
    return std::max(0, std::min(oldSelection, newProfileCount - 1));
}
