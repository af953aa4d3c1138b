// The output window's log text: lines with CR LF, and the cutting that
// keeps a long log bounded at line ends.
#include "OutputText.h"

#include <gtest/gtest.h>

namespace {

using cueforge::OutputText;

// A log of exactly `length` UTF-16 units made of 98-character lines.
OutputText logOf(qsizetype length) {
    OutputText log;
    // Each full line takes 98 characters plus CR LF, 100 units, and lines are added while another
    // 100 fit.
    while (log.text().size() + 100 <= length)
        log.outputString(std::string(98, 'a'));
    // The last line fills the rest exactly, less its own CR LF. For a length of 250, two full
    // lines leave 50, so 48 'b's are added. The length must leave at least 2 over a multiple of
    // 100, or the count would go negative before the cast.
    log.outputString(std::string(std::size_t(length - log.text().size() - 2), 'b'));
    EXPECT_EQ(log.text().size(), length);
    return log;
}

TEST(OutputWindow, LinesEndWithCrLf) {
    OutputText log;
    log.outputString("サーバへの接続終了");
    // An empty line still adds its CR LF.
    log.outputString("");
    EXPECT_EQ(log.text(), QString::fromUtf8("サーバへの接続終了\r\n\r\n"));
    log.clear();
    EXPECT_TRUE(log.text().isEmpty());
}

TEST(OutputWindow, ALogAtTheLimitIsNotCutAndTheNextLineCutsAtALineEnd) {
    OutputText log = logOf(OutputText::Limit);
    // The log stands exactly at the limit when this arrives, and that does not yet trigger a cut.
    // The three units of "x" with CR LF then take it past the limit, so the next line does.
    log.outputString("x");
    EXPECT_EQ(log.text().size(), OutputText::Limit + 3) << "not cut";
    EXPECT_TRUE(log.text().startsWith(QString(98, QLatin1Char('a'))));

    // With CR LF this line needs 152 units. One old line of 100 is too little, so two go, 200
    // units, and the log ends at Limit + 3 - 200 + 152 = Limit - 45.
    const std::string line(150, 'n');
    log.outputString(line);
    // The first line end at or past 152 characters in ends the second line.
    EXPECT_EQ(log.text().size(), OutputText::Limit + 3 - 200 + 152);
    EXPECT_TRUE(log.text().startsWith(QString(98, QLatin1Char('a')) + QStringLiteral("\r\n")));
    EXPECT_TRUE(log.text().endsWith(QString::fromStdString(line) + QStringLiteral("\r\n")));
}

TEST(OutputWindow, ALineLongerThanTheLogLeavesOnlyThatLine) {
    OutputText log = logOf(OutputText::Limit);
    log.outputString("x");
    // This line needs more room than the whole log holds, so no line end lies far enough in and
    // all the old text goes.
    const std::string line(OutputText::Limit * 2, 'z');
    log.outputString(line);
    EXPECT_EQ(log.text(), QString::fromStdString(line) + QStringLiteral("\r\n"));
    log.outputString("next");
    EXPECT_EQ(log.text(), QStringLiteral("next\r\n")) << "the log stays bounded";
}

} // namespace

#include "CueCmdShowOutput.h"
#include "CueWndOutput.h"
#include "TestSupport.h"
#include "frmOutput.h"

#include <QPlainTextEdit>

namespace cftest {
namespace {

class OutputWindowWidget : public EditorTest {};

TEST_F(OutputWindowWidget, TheBoxShowsTheWholeLogAsLinesAreAddedAndTheLogIsCut) {
    ASSERT_TRUE(frame().InitializeProfile());
    cueforge::CueWndOutput output;
    output.initialize();
    auto *edit = output.form()->findChild<QPlainTextEdit *>(QStringLiteral("editOutput"));
    ASSERT_TRUE(edit);
    // A second box is given the complete log each round. Both texts then pass through the same
    // line end conversion, and a difference can only come from how the output window updates its
    // box.
    QPlainTextEdit whole;
    // A round adds about 707 units, so 40 rounds give some 28,000, enough to pass the limit. The
    // Japanese ending takes 6 bytes but 2 UTF-16 units, so counting bytes where units are meant
    // would show.
    const std::string line(700, 'x');
    bool cut = false;
    for (int i = 0; i < 40; ++i) {
        const qsizetype before = output.log().text().size();
        cueforge::Output::outputString(std::to_string(i) + " " + line + " ログ");
        // A line was just added, so a shorter log means that older lines were dropped.
        cut = cut || output.log().text().size() < before;
        whole.setPlainText(output.log().text());
        ASSERT_EQ(edit->toPlainText(), whole.toPlainText()) << "after line " << i;
    }
    EXPECT_TRUE(cut) << "the log must have been cut at least once";
    // characterCount() includes the final paragraph separator, so the last cursor position is one
    // less. The cursor must stay at the end after cuts too.
    EXPECT_EQ(edit->textCursor().position(), edit->document()->characterCount() - 1);
}

TEST_F(OutputWindowWidget, LogLinesReachTheBoxAndAUserCloseOnlyHides) {
    ASSERT_TRUE(frame().InitializeProfile());
    cueforge::CueWndOutput output;
    output.initialize();
    cueforge::frmOutput *form = output.form();
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->windowFlags() & Qt::Tool);
    EXPECT_FALSE(form->isVisible()) << "the profile's default is hidden";
    const int menuUpdates = mainWindow.menuUpdates;

    cueforge::Output::outputString("MOMLの送信を完了しました。");
    auto *edit = form->findChild<QPlainTextEdit *>(QStringLiteral("editOutput"));
    ASSERT_TRUE(edit);
    EXPECT_TRUE(edit->isReadOnly());
    // The box gives line ends as a single LF, while the log itself keeps CR LF.
    EXPECT_EQ(edit->toPlainText(), QString::fromUtf8("MOMLの送信を完了しました。\n"));

    form->show();
    // close() answers false because the form refuses the close event, yet it hides. The form and
    // its log live on, and the main window is told once to update its menus.
    EXPECT_FALSE(form->close());
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(mainWindow.menuUpdates, menuUpdates + 1);
    form->show();
    EXPECT_EQ(output.log().text(), QString::fromUtf8("MOMLの送信を完了しました。\r\n"));
    output.saveProfile();
    EXPECT_EQ(frame().profileValue(frame().SubWindowInfo(), "SubWindow_Output_Visible"), "True");

    cueforge::Output::clearOutput();
    EXPECT_TRUE(edit->toPlainText().isEmpty());

    // F2: the show command follows the window and toggles it.
    mainWindow.subWindows = {&output};
    FakeMenuItem item;
    cueforge::CueCmdShowOutput().doUpdateUI(nullptr, item);
    EXPECT_TRUE(item.isChecked);
    // A fresh command object is used for each call, so the toggle and the check mark must come
    // from the window's state.
    ASSERT_TRUE(cueforge::CueCmdShowOutput().doExecute(nullptr));
    EXPECT_FALSE(form->isVisible());
    cueforge::CueCmdShowOutput().doUpdateUI(nullptr, item);
    EXPECT_FALSE(item.isChecked);
    ASSERT_TRUE(cueforge::CueCmdShowOutput().doExecute(nullptr));
    EXPECT_TRUE(form->isVisible());
    mainWindow.subWindows.clear();
}

} // namespace
} // namespace cftest

#include "Placement.h"

#include <QScreen>

namespace cftest {
namespace {

TEST(OutputWindowPlacement, StoredTextAndScreenEdges) {
    using namespace cueforge::Placement;
    // Numbers that are not negative get a leading space where the minus sign would stand, and
    // parse() accepts that space.
    EXPECT_EQ(format(1234), " 1234");
    EXPECT_EQ(format(-15), "-15");
    EXPECT_EQ(format(0), " 0");
    EXPECT_EQ(format(12.5), " 12.5");
    EXPECT_EQ(parse(" 1234"), 1234.0);
    EXPECT_EQ(parse("-15"), -15.0);
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("abc"));
    // An inch is 1440 twips, so at 96 dots per inch a pixel is 15 twips.
    EXPECT_EQ(twipsToPixels(1440, 96), 96);
    EXPECT_EQ(pixelsToTwips(96, 96), 1440);
    // Screen from 0, 1000 wide, window 300 wide.
    EXPECT_EQ(clampEdge(-20, 300, 0, 1000), 0);
    EXPECT_EQ(clampEdge(500, 300, 0, 1000), 500);
    // 700 is the last position that fits, 1000 - 300; 900 is pulled back to it.
    EXPECT_EQ(clampEdge(700, 300, 0, 1000), 700);
    EXPECT_EQ(clampEdge(900, 300, 0, 1000), 700);
}

TEST_F(OutputWindowWidget, PlacementFromTheProfileStaysOnTheScreen) {
    ASSERT_TRUE(frame().InitializeProfile());
    // The values must be set after InitializeProfile() and before initialize(), which places the
    // form from them.
    auto set = [this](const char *key, const std::string &value) {
        cueforge::setFieldValue(frame().SubWindowInfo().find(key)->get(), value);
    };
    set("SubWindow_Output_Left", " 1000000");
    set("SubWindow_Output_Top", "-15000");
    cueforge::CueWndOutput output;
    output.initialize();
    const QRect available = output.form()->screen()->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1. On a screen of 0 to 799, a form 300
    // wide lands at 500.
    EXPECT_EQ(output.form()->x(), available.right() + 1 - output.form()->width());
    EXPECT_EQ(output.form()->y(), available.top());
    output.saveProfile();
    const std::string left = frame().profileValue(frame().SubWindowInfo(), "SubWindow_Output_Left");
    EXPECT_EQ(left.front(), ' ');
}

} // namespace
} // namespace cftest
