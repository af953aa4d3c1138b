// What the My List dialog asks the operator, and the property dialogs it
// opens: message boxes, the row delete question ("139"), the my-list chooser
// ("140"), and the book property dialog and item property sheet. The dialog
// goes through this seam only; the player gives the Qt one, tests and the
// mylistctl program a scripted one that answers without a window.
//
// The property dialogs belong to the property library: the dialog decides
// which pages a sheet gets, prepares them and reads back what they report,
// and a launcher that knows the real pages makes and shows them.
#pragma once

#include "kivPlayList2.h"

#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CPlayListCtrl;
class QWidget;

namespace mylist {

// The chooser's fields, set before it runs and read after it.
struct MyListChoice {
    std::string sourceName;
    std::string uniqueName;
    std::vector<std::string> names; // the my lists in list order
    std::string chosenName;
    int choice = -1; // 0 an existing my list, 1 a new one
    std::string newName;
};

// Answers of the row delete question.
enum RemoveAnswer { RemoveYes = 6, RemoveNo = 7, RemoveCancel = 2 };

// What a page of the item property sheet reports.
class ItemPageListener {
  public:
    virtual ~ItemPageListener() = default;
    virtual void onItemUpdated(int row) = 0;
    // The page's name; "" for none.
    virtual void onPageActivated(const std::string &pageName) = 0;
};

// A page of the item property sheet as the dialog prepares it.
class ItemPage {
  public:
    enum Kind { Common, Thumbnail, Resize };
    virtual ~ItemPage() = default;
    // "Common", "Thumbnail" or "Resize".
    virtual std::string getName() const = 0;
    virtual void initialize(const std::string &type, const std::string &shelf,
                            IPlayListLibrary *library, IPlayListBook *book,
                            IPlayListChapter *chapter, CPlayListCtrl *rows, bool readOnly) = 0;
    virtual void setListener(ItemPageListener *listener) = 0;
};

// The item property sheet's listener: each changed row once, in the order
// first reported, and the page shown last.
class CPlayListEventListener : public ItemPageListener {
  public:
    void onItemUpdated(int row) override;
    void onPageActivated(const std::string &pageName) override;
    bool isUpdated() const { return updated; }

    std::vector<int> changedRows;
    std::string activePageName;
    bool updated = false;
    std::set<int> reportedRows;
};

// The property dialogs: the property library's side of the seam.
class PropertyLauncher {
  public:
    virtual ~PropertyLauncher() = default;
    // The book property dialog over the book and its attribute chapter
    // (none: the dialog shows no book); true when it applied changes.
    virtual bool bookProperties(QWidget *owner, bool readOnly, IPlayListLibrary *library,
                                IPlayListBook *book, IPlayListChapter *attributes) = 0;
    // A new page of the kind; none when the kind is not available.
    virtual std::unique_ptr<ItemPage> makeItemPage(ItemPage::Kind kind) = 0;
    // Runs the sheet "アイテムのプロパティ" over the prepared pages, starting
    // on page `first`.
    virtual void runItemSheet(QWidget *owner, const std::vector<ItemPage *> &pages, int first) = 0;
};

class MyListPrompts : public PropertyLauncher {
  public:
    // A question with OK and Cancel; true for OK.
    virtual bool confirm(QWidget *owner, const std::string &text) = 0;
    // A message with an OK button.
    virtual void message(QWidget *owner, const std::string &text) = 0;
    // Dialog 139 for one row; `all` is the "全て(&A)" check box in and out.
    virtual RemoveAnswer confirmRemove(QWidget *owner, const std::string &text, bool &all) = 0;
    // Dialog 140; true for OK, the answer then in `choice`.
    virtual bool choosePlayList(QWidget *owner, MyListChoice &choice) = 0;
};

// Message boxes and the dialogs 139 and 140 as windows. The property dialogs
// come from the property library through `setPropertyLauncher`; without one
// the property commands show nothing.
class MyListQtPrompts : public MyListPrompts {
  public:
    bool confirm(QWidget *owner, const std::string &text) override;
    void message(QWidget *owner, const std::string &text) override;
    RemoveAnswer confirmRemove(QWidget *owner, const std::string &text, bool &all) override;
    bool choosePlayList(QWidget *owner, MyListChoice &choice) override;
    bool bookProperties(QWidget *owner, bool readOnly, IPlayListLibrary *library,
                        IPlayListBook *book, IPlayListChapter *attributes) override;
    std::unique_ptr<ItemPage> makeItemPage(ItemPage::Kind kind) override;
    void runItemSheet(QWidget *owner, const std::vector<ItemPage *> &pages, int first) override;

    void setPropertyLauncher(std::shared_ptr<PropertyLauncher> launcher) {
        m_properties = std::move(launcher);
    }

  private:
    std::shared_ptr<PropertyLauncher> m_properties;
};

// Answers from a script, without windows, each prompt written down as a
// line: "confirm: TEXT" (questions and dialog 139), "message: TEXT" and
// "chooser: new=N chosen=C choice=K", line breaks as "\n". Answers: "ok",
// "cancel", "yes", "no", "yes-all", "no-all". The chooser's OK keeps what the
// dialog proposed unless `editChoice` changes it. A prompt without an answer
// is cancelled and counted in `unanswered`.
class ScriptedPrompts : public MyListPrompts {
  public:
    bool confirm(QWidget *owner, const std::string &text) override;
    void message(QWidget *owner, const std::string &text) override;
    RemoveAnswer confirmRemove(QWidget *owner, const std::string &text, bool &all) override;
    bool choosePlayList(QWidget *owner, MyListChoice &choice) override;
    bool bookProperties(QWidget *owner, bool readOnly, IPlayListLibrary *library,
                        IPlayListBook *book, IPlayListChapter *attributes) override;
    std::unique_ptr<ItemPage> makeItemPage(ItemPage::Kind kind) override;
    void runItemSheet(QWidget *owner, const std::vector<ItemPage *> &pages, int first) override;

    std::deque<std::string> answers;
    std::vector<std::string> asked;
    int unanswered = 0;
    std::function<void(MyListChoice &)> editChoice;
    // Called when the prompt is asked, before it is answered (a test's
    // look at the world while the modal loop would run).
    std::function<void()> whileAsked;
    // The property dialogs, when a test gives doubles.
    std::shared_ptr<PropertyLauncher> properties;

  private:
    // The next answer; "" when none is left.
    std::string take(const std::string &line);
};

} // namespace mylist
