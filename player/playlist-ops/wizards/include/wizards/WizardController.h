// What a wizard sheet asks of the plain controller behind it: the page on
// show, its buttons, and what Next, Back and Finish do. Controllers hold
// the page jumps, page states, checks, texts and results, so that they run
// without a window.
#pragma once

#include <functional>
#include <string>

namespace Wizard {

// The identifiers of the sheet's buttons; Finish is also the result of a
// finished run.
inline constexpr int IdBack = 12323;
inline constexpr int IdNext = 12324;
inline constexpr int IdFinish = 12325;
inline constexpr int IdCancel = 2;

// Button values: 1 enables Back, 2 shows Next, 4 shows Finish in its place.
inline constexpr int ButtonBack = 1;
inline constexpr int ButtonNext = 2;
inline constexpr int ButtonFinish = 4;

// Movie kinds of the wizards' Flash area.
inline constexpr int MovieArchive = 0;
inline constexpr int MovieRestore = 1;
inline constexpr int MovieConvertAlbum = 2;

// Shows a message box with an OK button.
using Messenger = std::function<void(const std::string &text)>;

} // namespace Wizard

class CWizardController {
  public:
    virtual ~CWizardController() = default;
    virtual int pageCount() const = 0;
    // The page on show, from 0.
    virtual int activePage() const = 0;
    // The button value of the page on show.
    virtual int buttons() const = 0;
    // The wizard movie of every page.
    virtual int movieKind() const = 0;
    // Shows the first page; called once, before anything else.
    virtual void start() = 0;
    virtual void next() = 0;
    virtual void back() = 0;
    // True when the wizard may end with Finish.
    virtual bool finish() = 0;
    // The sheet closes, finished or not: what the pages do as their
    // windows go.
    virtual void close() {}
};
