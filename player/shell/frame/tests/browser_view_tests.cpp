// The browser view over the recording browser: the start-up page at the
// first display, the page commands and the menu states of the pages.
#include "AppTestSupport.h"
#include "frame/CommandUI.h"
#include "frame/LumoraPlayer2View.h"
#include "kivbrowser/RecordingBrowser.h"
#include "pages/PageManager.h"

#include <gtest/gtest.h>

#include <QUrl>

#include <string>
#include <vector>

namespace {

// Drives the view with command numbers against a browser that notes its calls as text, so the
// tests compare whole call sequences. Each test calls start() first: it writes the profile, loads
// it, creates the page managers and only then builds the view that reads them. After that,
// commands go in through onCommand, while state() asks for a menu state the way the frame does.
// Expected local pages are spelled as file URLs below the data folder.
std::string fileUrl(const std::filesystem::path &path) {
    return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString().toStdString();
}

class BrowserView : public lumoratest::AppFixture {
  protected:
    void start(const std::string &profile) {
        writeSettings("<PAGES_PATH>Pages</PAGES_PATH>" + profile);
        ASSERT_TRUE(app->loadSettings());
        app->createPageManagers();
        view = std::make_unique<CLumoraPlayer2View>(*app, browser);
    }
    struct State {
        bool claimed;
        bool enabled;
        std::optional<std::string> text;
    };
    State state(int id) const {
        CCommandUI ui(id);
        // The view writes its answer into ui, so this call has to come before enabled and text are
        // read.
        const bool claimed = view->onUpdateCmdUI(ui);
        return {claimed, ui.isEnabled(), ui.getText()};
    }

    // Declared before the view, which works on it by reference, so that it is destroyed after the
    // view.
    kiv::browser::RecordingBrowser browser;
    std::unique_ptr<CLumoraPlayer2View> view;
};

TEST_F(BrowserView, FirstDisplayGoesSilentThenShowsTheStartupPage) {
    start("");
    view->OnInitialUpdate();
    EXPECT_EQ(browser.calls(), (std::vector<std::string>{
                                   "silent true", "navigate " + fileUrl(dataFolder() / "Pages" /
                                                                        "Movies" / "index.html")}));
}

TEST_F(BrowserView, PageCommandsNavigateToTheirPages) {
    // One path of each kind: the relative c7.html becomes a file URL below Pages, the http address
    // is passed on unchanged.
    start("<CUSTOM_PATH7>c7.html</CUSTOM_PATH7><BLANK_PATH>http://h/blank.html</BLANK_PATH>");
    EXPECT_TRUE(view->onCommand(32902));
    EXPECT_TRUE(view->onCommand(32816));
    // A page without a path: an empty page, also for a disabled item.
    EXPECT_TRUE(view->onCommand(32817));
    // Refresh acts on the page shown last, which the command before it made about:blank.
    EXPECT_TRUE(view->onCommand(32796));
    EXPECT_TRUE(view->onCommand(32829));
    EXPECT_TRUE(view->onCommand(32830));
    // False hands the command on to the next in the frame's routing; neither refusal leaves a call
    // in the list below.
    EXPECT_FALSE(view->onCommand(32878)) << "capture devices are the frame's";
    EXPECT_FALSE(view->onCommand(57600));
    EXPECT_EQ(browser.calls(),
              (std::vector<std::string>{"navigate " + fileUrl(dataFolder() / "Pages" / "c7.html"),
                                        "navigate http://h/blank.html", "navigate about:blank",
                                        "refresh about:blank", "back", "forward"}));
    EXPECT_EQ(browser.currentUrl(), "about:blank");
}

TEST_F(BrowserView, MenuStatesOfThePages) {
    start("<CUSTOM_ACCESS_PERMISSION>True</CUSTOM_ACCESS_PERMISSION>"
          "<CUSTOM_PATH>c1.html</CUSTOM_PATH>"
          "<CUSTOM2_PATH>c2.html</CUSTOM2_PATH><CUSTOM2_CAPTION>Two</CUSTOM2_CAPTION>"
          "<CUSTOM3_CAPTION>Three</CUSTOM3_CAPTION>"
          "<BLANK_PATH>b.html</BLANK_PATH>");
    struct Case {
        int id;
        bool enabled;
        // Empty when the view sets no text, in which case the frame leaves the action's caption
        // alone.
        std::optional<std::string> text;
    };
    const std::vector<Case> cases = {
        {32815, true, {}},       // start-up page: the fallback path
        {32816, true, {}},       // blank with a path
        {32817, false, {}},      // about without a path
        {32821, false, {}},      // path, no caption: resource caption, disabled
        {32822, true, "Two"},    // path and caption, not permitted: enabled
        {32823, false, "Three"}, // caption, no path
        {32902, false, {}},      // nothing
        {32796, true, {}},       {32829, true, {}}, {32830, true, {}},
    };
    for (const Case &c : cases) {
        const State s = state(c.id);
        // Claiming is separate from enabling: 32902 has no path and is disabled, yet the view
        // still answers for it.
        EXPECT_TRUE(s.claimed) << c.id;
        EXPECT_EQ(s.enabled, c.enabled) << c.id;
        EXPECT_EQ(s.text, c.text) << c.id;
    }
    EXPECT_FALSE(state(32771).claimed);
    EXPECT_FALSE(state(32880).claimed);
}

TEST_F(BrowserView, ACaptionCarriesItsShortcut) {
    start("<PAGES_CUSTOMPAGE_AUTO_SHORTCUT>True</PAGES_CUSTOMPAGE_AUTO_SHORTCUT>"
          "<CUSTOM5_ACCESS_PERMISSION>True</CUSTOM5_ACCESS_PERMISSION>"
          "<CUSTOM_PATH7>c7.html</CUSTOM_PATH7><CUSTOM_CAPTION7>Seven</CUSTOM_CAPTION7>");
    // Custom 5, 6 and 7 are the first allowed pages: 7 takes number 3.
    const State s = state(32902);
    EXPECT_TRUE(s.enabled);
    // The digit is the page's place among the allowed pages and not its own number, hence 3 for
    // page 7.
    EXPECT_EQ(s.text, "Seven (&3)");
}

TEST_F(BrowserView, TheViewIsThePageStatesActiveView) {
    start("");
    view->navigate("http://h/x.html");
    EXPECT_EQ(view->getLocationURL(), "http://h/x.html");
}

} // namespace
