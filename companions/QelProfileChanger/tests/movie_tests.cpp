// The theme movie's calls to the dialog and the dialog's requests to it.
#include "TestSupport.h"
#include "ThemeMovieCalls.h"

namespace profilechangertest {
namespace {

using Action = MovieCallOutcome::Action;

TEST(ThemeMovieCallsTest, ParsedCallsAndThoseThatGetNoAnswer) {
    struct Case {
        const char *request;
        // Left empty for a request that must not yield a call at all.
        std::optional<std::string> name;
        std::vector<std::string> arguments;
    };
    // Arguments are collected as text whatever their element is called, so the number 2 arrives as
    // "2", and an unknown element before them is skipped. An empty arguments element is a call
    // without arguments, but a missing one, or one spelled with a capital, gives no call. The same
    // goes for broken XML, a missing name and a request that declares its own entities.
    const Case cases[] = {
        {"<invoke name=\"onOk\"><arguments><string>B.xml</string></arguments></invoke>",
         "onOk",
         {"B.xml"}},
        {"<invoke name=\"onInitialize\" returntype=\"xml\"><arguments/></invoke>",
         "onInitialize",
         {}},
        {"<invoke name=\"onRemoveItem\"><x/><arguments><string>R&amp;B.xml</string>"
         "<number>2</number></arguments></invoke>",
         "onRemoveItem",
         {"R&B.xml", "2"}},
        {"<invoke name=\"onOk\"><arguments><string>B.xml</string></arguments>", std::nullopt, {}},
        {"not xml", std::nullopt, {}},
        {"", std::nullopt, {}},
        {"<invoke><arguments><string>B.xml</string></arguments></invoke>", std::nullopt, {}},
        {"<invoke name=\"onOk\"><Arguments/></invoke>", std::nullopt, {}},
        {"<invoke name=\"onOk\"/>", std::nullopt, {}},
        {"<!DOCTYPE invoke [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<invoke name=\"onOk\"><arguments><string>&x;</string></arguments></invoke>",
         std::nullopt,
         {}},
    };
    for (const Case &c : cases) {
        const std::optional<MovieCall> call = ThemeMovieCalls::parse(c.request);
        // Stops the test on a mismatch, so that past the next check both the call and the expected
        // name are known to hold a value.
        ASSERT_EQ(call.has_value(), c.name.has_value()) << c.request;
        if (!call)
            continue;
        EXPECT_EQ(call->name, *c.name);
        EXPECT_EQ(call->arguments, c.arguments) << c.request;
    }
}

TEST(ThemeMovieCallsTest, AnswersAndActions) {
    const std::vector<std::string> files = {"A.xml", "B.xml"};
    struct Case {
        const char *name;
        std::vector<std::string> arguments;
        const char *answer;
        Action action;
        int select;
    };
    // The answer says only whether the name is known, in exact case; it stays true when nothing is
    // done. An unknown profile is handled in two ways: onOk still closes with Ok and selects -1,
    // while onRemoveItem turns into no action, so that nothing is deleted.
    const Case cases[] = {
        {"onInitialize", {}, "<true/>", Action::Initialize, -1},
        {"onOk", {"B.xml"}, "<true/>", Action::Ok, 1},
        {"onOk", {"b.xml"}, "<true/>", Action::Ok, -1},
        {"onOk", {"C.xml"}, "<true/>", Action::Ok, -1},
        {"onOk", {}, "<true/>", Action::Ok, -1},
        {"OnOk", {"B.xml"}, "<false/>", Action::None, -1},
        {"onCancel", {}, "<true/>", Action::Cancel, -1},
        {"onRemoveItem", {"A.xml"}, "<true/>", Action::RemoveItem, 0},
        {"onRemoveItem", {"X.xml"}, "<true/>", Action::None, -1},
        {"onRemoveItem", {}, "<true/>", Action::None, -1},
        {"removeAll", {}, "<false/>", Action::None, -1},
    };
    for (const Case &c : cases) {
        // The selection is the index of the first argument in this list, compared exactly: B.xml
        // gives 1 and b.xml gives -1.
        const MovieCallOutcome outcome = ThemeMovieCalls::dispatch({c.name, c.arguments}, files);
        EXPECT_EQ(outcome.answer, c.answer) << c.name;
        EXPECT_EQ(outcome.action, c.action) << c.name;
        EXPECT_EQ(outcome.select, c.select) << c.name;
    }
}

TEST(ThemeMovieCallsTest, RequestsEscapeTheArgumentTexts) {
    EXPECT_EQ(ThemeMovieCalls::request("removeAll", {}),
              "<invoke name=\"removeAll\" returntype=\"string\"><arguments></arguments></invoke>");
    // Quotation marks stay as they are, because the texts stand between tags and not in an
    // attribute, where a bare quote would end the value.
    EXPECT_EQ(ThemeMovieCalls::request("addItem", {"R&B", "<1>", "a \"b\""}),
              "<invoke name=\"addItem\" returntype=\"string\"><arguments><string>R&amp;B</string>"
              "<string>&lt;1&gt;</string><string>a \"b\"</string></arguments></invoke>");
    // The texts of the third parameter go behind the closing arguments tag, as direct children of
    // invoke, and not among the arguments.
    EXPECT_EQ(ThemeMovieCalls::request("setUrl", {"t", "u"}, {"#0099FF"}),
              "<invoke name=\"setUrl\" returntype=\"string\"><arguments><string>t</string>"
              "<string>u</string></arguments><string>#0099FF</string></invoke>");
}

TEST(ThemeMovieCallsTest, AFillSendsTheWholeListAndTheSelection) {
    ProfileWorld world;
    world.writeProfile("A.xml", "Movies/A");
    world.writeProfile("B.xml", "Movies/B");
    kiv::test::writeFile(world.data() / "Movies/B/profileInfo.xml",
                         "<Info><PROFILE_INFORMATION_TITLE>R&amp;B</PROFILE_INFORMATION_TITLE>"
                         "<PROFILE_INFORMATION_ICON>b.png</PROFILE_INFORMATION_ICON></Info>");
    kiv::test::writeFile(world.data() / "Movies/B/b.png", "png");
    kiv::test::writeFile(world.data() / "Movies/A/default.png", "png");
    // Written over the file from writeProfile to add a default icon. A.xml has no icon of its own
    // and so shows this one, while B.xml brings b.png.
    kiv::test::writeFile(world.data() / "Settings/Profiles/A.xml",
                         "<Profile><PAGES_PATH>Movies/A</PAGES_PATH>"
                         "<PROFILE_CHANGER_THEME_DEFAULT_ICON_PATH>Movies/A/default.png"
                         "</PROFILE_CHANGER_THEME_DEFAULT_ICON_PATH></Profile>");
    ASSERT_TRUE(world.start());
    const std::string data = world.data().string();

    const std::vector<std::string> requests = ThemeMovieCalls::fillRequests(*world.app, 1);
    // The order matters: the old list is cleared first, items follow in list order, and the
    // selection comes last, when its item exists. An item carries title, version, summary, file
    // name and icon. The selection goes by the file name B.xml, not by the title R&B. That item is
    // spelled out in full to show the escaping in the finished request.
    const std::vector<std::string> expected = {
        ThemeMovieCalls::request("removeAll", {}),
        ThemeMovieCalls::request(
            "setUrl", {"新しい機能を入手", "https://www.kiv.example/lumora/addons/"}, {"#0099FF"}),
        ThemeMovieCalls::request(
            "addItem", {"A.xml", "不明", "記述なし", "A.xml", data + "/Movies/A/default.png"}),
        "<invoke name=\"addItem\" returntype=\"string\"><arguments><string>R&amp;B</string>"
        "<string>不明</string><string>記述なし</string><string>B.xml</string><string>" +
            data + "/Movies/B/b.png</string></arguments></invoke>",
        ThemeMovieCalls::request("invalidateControl", {}),
        ThemeMovieCalls::request("setSelectedItemFromID", {"B.xml"}),
    };
    EXPECT_EQ(requests, expected);
}

TEST(ThemeMovieCallsTest, AFillWithoutProfilesSelectsNothing) {
    ProfileWorld world;
    ASSERT_TRUE(world.start());
    // Index 0 is passed although the list is empty, so the fill must check it before looking up a
    // file name.
    const std::vector<std::string> requests = ThemeMovieCalls::fillRequests(*world.app, 0);
    // Only the requests that do not depend on a profile remain. The last one is the redraw, which
    // shows that no selection follows it.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests.back(), ThemeMovieCalls::request("invalidateControl", {}));
}

} // namespace
} // namespace profilechangertest
