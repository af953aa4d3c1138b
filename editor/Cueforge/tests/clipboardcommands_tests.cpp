// Cut, Copy, Paste, Delete and Select All over a fake clipboard: rows
// copied as a document of their type and pasted as one undo step, text in
// the focused box, and the classification of what the clipboard holds.
#include "TestSupport.h"

#include "Clipboard.h"
#include "CommandRegistry.h"
#include "PasteProvider.h"
#include "QtSeams.h"

#include <QLineEdit>

namespace cftest {
namespace {

using namespace cueforge;

class FakeClipboard : public IClipboard {
  public:
    std::optional<std::string> content;
    bool hasText() const override { return content.has_value(); }
    std::string text() const override { return content.value_or(""); }
    void setText(const std::string &text) override { content = text; }
};

// A line edit over ASCII text: a caret and a selection.
class FakeTextBox : public ITextBox {
  public:
    std::string value;
    int start = 0, length = 0;
    std::string text() const override { return value; }
    std::string selectedText() const override {
        return value.substr(std::size_t(start), std::size_t(length));
    }
    void select(int from, int count) override {
        start = std::min(from, int(value.size()));
        length = std::min(count, int(value.size()) - start);
    }
    int cursorPosition() const override { return start + length; }
    void replaceSelection(const std::string &text) override {
        value.replace(std::size_t(start), std::size_t(length), text);
        start += int(text.size());
        length = 0;
    }
};

class BoxWindow : public FakeWindow {
  public:
    FakeTextBox box;
    bool boxFocused = false;
    ITextBox *activeTextBox() override { return boxFocused ? &box : nullptr; }
};

class ClipboardCommands : public EditorTest {
  protected:
    ClipboardCommands() { Clipboard::set(&clipboard); }
    ~ClipboardCommands() override { Clipboard::set(nullptr); }

    void load(BoxWindow &w, const std::string &type, int rows) {
        std::vector<Pairs> list;
        for (int i = 0; i < rows; ++i)
            list.push_back(
                {{"title", "r" + std::to_string(i)}, {"author", "a" + std::to_string(i)}});
        w.document = readDocument(type, bookXml({{"type", type}, {"title", "T"}}, list), 1);
        w.UpdateRecordTable();
    }
    std::vector<std::string> titles(BoxWindow &w) {
        std::vector<std::string> list;
        for (LONG i = 0; i < w.document->Count(); ++i)
            list.push_back(rowValues(*w.document, i).at(0));
        return list;
    }
    // The clipboard changed: a new provider classifies it.
    void changed() { frame().createPasteProvider(); }
    bool enabled(const char *command, BoxWindow &w) {
        FakeMenuItem item;
        Commands::updateUI(command, &w, &item);
        return item.isEnabled;
    }
    using Titles = std::vector<std::string>;

    FakeClipboard clipboard;
};

TEST_F(ClipboardCommands, CopiedRowsPasteIntoAnEmptyDocumentAsOneStep) {
    BoxWindow source, target;
    load(source, "RepeatEffect", 6);
    source.setSelection(Selection{5, 2});
    const std::string before = rowValues(*source.document, 2).at(0);
    ASSERT_TRUE(Commands::execute("CueCmdEditCopy", &source));
    EXPECT_EQ(titles(source), (Titles{"r0", "r1", "r2", "r3", "r4", "r5"}));
    EXPECT_FALSE(source.modified);
    EXPECT_EQ(source.agent.getUndoCount(), 0);
    changed();
    EXPECT_EQ(frame().getPasteProvider().formatType(), PasteProvider::Document);

    load(target, "RepeatEffect", 0);
    EXPECT_TRUE(enabled("CueCmdEditPaste", target));
    ASSERT_TRUE(Commands::execute("CueCmdEditPaste", &target));
    EXPECT_EQ(titles(target), (Titles{"r2", "r5"}));
    EXPECT_EQ(rowValues(*target.document, 1).at(4), "a5") << "whole records travel";
    EXPECT_EQ(*target.selection, (Selection{0, 1}));
    EXPECT_TRUE(target.modified);
    ASSERT_TRUE(Commands::execute("CueCmdEditUndo", &target));
    EXPECT_EQ(target.document->Count(), 0);
}

TEST_F(ClipboardCommands, PastingTwiceBeforeTheFirstRow) {
    BoxWindow w;
    load(w, "RepeatEffect", 3);
    w.setSelection(Selection{1, 2});
    ASSERT_TRUE(Commands::execute("CueCmdEditCopy", &w));
    changed();
    w.setSelection(Selection{0});
    ASSERT_TRUE(Commands::execute("CueCmdEditPaste", &w));
    w.setSelection(Selection{0});
    ASSERT_TRUE(Commands::execute("CueCmdEditPaste", &w));
    EXPECT_EQ(titles(w), (Titles{"r1", "r2", "r1", "r2", "r0", "r1", "r2"}));
    EXPECT_EQ(w.agent.getUndoCount(), 2);
}

TEST_F(ClipboardCommands, AnotherTypesRowsPasteAsTextIntoABoxOnly) {
    BoxWindow source, target;
    load(source, "RepeatEffect", 2);
    source.setSelection(Selection{0});
    ASSERT_TRUE(Commands::execute("CueCmdEditCopy", &source));
    changed();
    load(target, "LinkMovie", 1);
    target.setSelection(Selection{0});
    EXPECT_FALSE(enabled("CueCmdEditPaste", target));
    ASSERT_TRUE(Commands::execute("CueCmdEditPaste", &target));
    EXPECT_EQ(target.document->Count(), 1);

    target.boxFocused = true;
    EXPECT_TRUE(enabled("CueCmdEditPaste", target));
    ASSERT_TRUE(Commands::execute("CueCmdEditPaste", &target));
    EXPECT_EQ(target.box.value, *clipboard.content);
    EXPECT_EQ(target.document->Count(), 1);
}

TEST_F(ClipboardCommands, CutIsOneStep) {
    BoxWindow w;
    load(w, "RepeatEffect", 3);
    w.setSelection(Selection{1});
    ASSERT_TRUE(Commands::execute("CueCmdEditCut", &w));
    EXPECT_EQ(titles(w), (Titles{"r0", "r2"}));
    EXPECT_EQ(w.agent.getUndoCount(), 1);
    changed();
    EXPECT_EQ(frame().getPasteProvider().formatType(), PasteProvider::Document);
}

TEST_F(ClipboardCommands, TextThatIsNoDocumentIsOnlyText) {
    const std::string externalEntity =
        "<?xml version=\"1.0\"?><!DOCTYPE playListBook [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<playListBook><attributes><attribute><key>type</key><value>&x;</value></attribute>"
        "</attributes><rows/></playListBook>";
    for (const std::string &text :
         {std::string("just words"), externalEntity, std::string(10 << 20, 'x')}) {
        clipboard.content = text;
        changed();
        EXPECT_EQ(frame().getPasteProvider().formatType(), PasteProvider::Text)
            << text.substr(0, 40);
        EXPECT_EQ(frame().getPasteProvider().getDocument(), nullptr);
    }
    clipboard.content.reset();
    changed();
    EXPECT_EQ(frame().getPasteProvider().formatType(), PasteProvider::NoText);
}

TEST_F(ClipboardCommands, TextBoxDeleteCopyAndSelectAll) {
    BoxWindow w;
    load(w, "RepeatEffect", 1);
    w.boxFocused = true;
    w.box.value = "abc";
    w.box.select(2, 0);
    ASSERT_TRUE(Commands::execute("CueCmdEditDelete", &w));
    EXPECT_EQ(w.box.value, "ab");
    ASSERT_TRUE(Commands::execute("CueCmdEditDelete", &w));
    EXPECT_EQ(w.box.value, "ab") << "at the end nothing goes";

    clipboard.content = "kept";
    EXPECT_FALSE(enabled("CueCmdEditCopy", w));
    ASSERT_TRUE(Commands::execute("CueCmdEditCopy", &w));
    EXPECT_EQ(*clipboard.content, "kept");
    ASSERT_TRUE(Commands::execute("CueCmdEditSelectAll", &w));
    ASSERT_TRUE(Commands::execute("CueCmdEditCopy", &w));
    EXPECT_EQ(*clipboard.content, "ab");
}

TEST_F(ClipboardCommands, SelectAllRows) {
    BoxWindow w;
    load(w, "RepeatEffect", 100);
    w.setSelection(Selection{3});
    EXPECT_TRUE(enabled("CueCmdEditSelectAll", w));
    ASSERT_TRUE(Commands::execute("CueCmdEditSelectAll", &w));
    EXPECT_EQ(w.selection->size(), 100u);
    EXPECT_EQ(w.agent.getUndoCount(), 0);
    EXPECT_FALSE(enabled("CueCmdEditSelectAll", w));
}

TEST_F(ClipboardCommands, TheProgramsClipboardAndLineEdit) {
    QtClipboard system;
    system.setText("ぼかし 1");
    EXPECT_TRUE(system.hasText());
    EXPECT_EQ(system.text(), "ぼかし 1");

    QLineEdit edit(QString::fromUtf8("ぼかしx"));
    QLineEditTextBox box;
    box.setEdit(&edit);
    edit.setCursorPosition(2);
    // The window hands out the line edit through the same interface.
    struct LineEditWindow : BoxWindow {
        ITextBox *edit = nullptr;
        ITextBox *activeTextBox() override { return edit; }
    } window;
    window.edit = &box;
    ASSERT_TRUE(Commands::execute("CueCmdEditDelete", &window));
    EXPECT_EQ(edit.text().toStdString(), "ぼかx");
    ASSERT_TRUE(Commands::execute("CueCmdEditSelectAll", &window));
    EXPECT_EQ(edit.selectedText().toStdString(), "ぼかx");
}

} // namespace
} // namespace cftest
