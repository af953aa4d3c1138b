// Message boxes of the editor. Every message the editor shows goes through
// this seam, so that the decisions can be driven without a window: the
// program installs a Qt message box, tests install a fake that records the
// texts and answers as scripted.
#pragma once

#include <string>

namespace cueforge {

enum class MessageButtons {
    Ok,
    OkCancel,
    YesNo,
    YesNoCancel,
};

// The picture beside the text.
enum class MessageIcon {
    Information,
    Warning,
};

enum class MessageAnswer {
    Ok,
    Cancel,
    Yes,
    No,
};

class IUserNotifier {
  public:
    virtual ~IUserNotifier() = default;
    // Shows `text` in a box titled `title` and waits for the answer.
    virtual MessageAnswer showMessage(const std::string &text, const std::string &title,
                                      MessageButtons buttons, MessageIcon icon) = 0;
};

} // namespace cueforge
