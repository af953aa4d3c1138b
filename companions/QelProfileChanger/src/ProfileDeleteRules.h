// The main dialog's delete decisions: which message refuses a delete or asks
// for it, and which profile is selected afterwards. Normal and theme mode
// differ only in their words.
#pragma once

#include <string>

struct DeleteDecision {
    bool ask = false;    // false: refused with `message` (error icon)
    std::string message; // the refusal, or the question to confirm
};

class ProfileDeleteRules {
  public:
    // lineCount: lines of the list box; currentSelection: its selection (-1
    // for none); locked: the selected profile cannot be deleted; shownName:
    // the profile's title in theme mode, its file name otherwise.
    static DeleteDecision decide(int lineCount, int currentSelection, int profileCount, bool locked,
                                 bool themeMode, const std::string &shownName);
    // The selection after a delete: the old one while it still exists, else
    // the new last profile (0 when none is left).
    static int selectionAfterDelete(int oldSelection, int newProfileCount);
};
