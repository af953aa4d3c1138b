// Custom colours of the playlist lists: the colour records of a profile key
// become colour sets of a list, each over the list's default set.
#include "AppTestSupport.h"

#include "app/CustomColorManager.h"
#include "playlistui/ControlColorManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using lumoratest::AppFixture;
using playlistui::COLORREF;
using playlistui::RGB;

// Stands in for a playlist list and records the calls, so tests can check both the colour sets and
// the order in which backgrounds arrive.
class RecordingList : public CControlColorTarget {
  public:
    ControlColorSet getDefaultColorSet() const override { return defaults; }
    void addColorSet(const ControlColorSet &set) override { sets.push_back(set); }
    void setBkColor(COLORREF color) override { backgrounds.push_back(color); }

    // Nine different values, so a field that is swapped with another or not taken from the
    // defaults shows up in a comparison.
    ControlColorSet defaults{1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::vector<ControlColorSet> sets;
    std::vector<COLORREF> backgrounds;
};

// A profile element holding colour data, escaped as the profile stores it.
std::string profileValue(const std::string &key, const std::string &data) {
    // Each character is replaced once in a single pass, so the ampersand of an escape just added
    // is not escaped again. Without this the colour data would be read as elements of the profile
    // itself.
    std::string escaped;
    for (char c : data) {
        if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else if (c == '&')
            escaped += "&amp;";
        else
            escaped += c;
    }
    return "<" + key + ">" + escaped + "</" + key + ">";
}

class CustomColors : public AppFixture {};

TEST_F(CustomColors, EachRecordBecomesAColourSetOverTheListsDefaults) {
    // The elements are matched by their exact spelling, HIGHLIGTH_BACKGROUND_COLOR included: its
    // value #000004 has to reach the highlight background below.
    writeSettings(
        profileValue("PLAYLIST_CONTROLS_ALBUM_LIST_ROW",
                     "<colors><color><TEXT_COLOR>#010203</TEXT_COLOR><BACKGROUND_COLOR>#112233</"
                     "BACKGROUND_COLOR>"
                     "<FOCUSED_FIRST_COLOR>#000001</FOCUSED_FIRST_COLOR>"
                     "<FOCUSED_SECOND_COLOR>#000002</FOCUSED_SECOND_COLOR>"
                     "<HIGHLIGHT_TEXT_COLOR>#000003</HIGHLIGHT_TEXT_COLOR>"
                     "<HIGHLIGTH_BACKGROUND_COLOR>#000004</HIGHLIGTH_BACKGROUND_COLOR>"
                     "<HIGHLIGHT_FOCUSED_FIRST_COLOR>#000005</HIGHLIGHT_FOCUSED_FIRST_COLOR>"
                     "<HIGHLIGHT_FOCUSED_SECOND_COLOR>#000006</HIGHLIGHT_FOCUSED_SECOND_COLOR>"
                     "<LIMIT_BORDER_COLOR>#ff0000</LIMIT_BORDER_COLOR></color>"
                     "<color><BACKGROUND_COLOR>#AABBCC</BACKGROUND_COLOR></color></colors>"));
    ASSERT_TRUE(app->loadSettings());
    CCustomColorManager *manager = app->getCustomColorManager();
    RecordingList list;
    ASSERT_TRUE(manager->applyColors(&list, CCustomColorManager::AlbumListRow));
    ASSERT_EQ(list.sets.size(), 2u);
    // The fields do not follow the order of the elements: background comes before text, and
    // highlight background before highlight text. That is why 4 stands ahead of 3 here.
    const ControlColorSet first{RGB(0x11, 0x22, 0x33), RGB(1, 2, 3), RGB(0, 0, 1),
                                RGB(0, 0, 2),          RGB(0, 0, 4), RGB(0, 0, 3),
                                RGB(0, 0, 5),          RGB(0, 0, 6), RGB(0xFF, 0, 0)};
    EXPECT_EQ(list.sets[0], first);
    ControlColorSet second = list.defaults;
    second.background = RGB(0xAA, 0xBB, 0xCC);
    EXPECT_EQ(list.sets[1], second) << "a record with only a background keeps the defaults";
    ASSERT_FALSE(list.backgrounds.empty());
    // The list's own background ends up as that of the last record, so the order of the records
    // matters.
    EXPECT_EQ(list.backgrounds.back(), RGB(0xAA, 0xBB, 0xCC));

    // Every call appends: the same key twice gives each record twice.
    ASSERT_TRUE(manager->applyColors(&list, CCustomColorManager::AlbumListRow));
    EXPECT_EQ(list.sets.size(), 4u);
    EXPECT_EQ(list.sets[2], first);

    EXPECT_FALSE(manager->applyColors(nullptr, CCustomColorManager::AlbumListRow));
}

TEST_F(CustomColors, DataWithoutRecordsAddsNothingAndDataThatDoesNotOpenIsTriedAgain) {
    writeSettings(profileValue("PLAYLIST_CONTROLS_ALBUM_LIST", "<colors/>"));
    ASSERT_TRUE(app->loadSettings());
    CCustomColorManager *manager = app->getCustomColorManager();
    RecordingList list;
    // Data that opens but holds no records counts as success; false is kept for data that is
    // absent or does not open.
    EXPECT_TRUE(manager->applyColors(&list, CCustomColorManager::AlbumList));
    EXPECT_TRUE(list.sets.empty());
    EXPECT_TRUE(list.backgrounds.empty());

    EXPECT_FALSE(manager->applyColors(&list, CCustomColorManager::PlayList)) << "no data";
    EXPECT_FALSE(manager->applyColors(&list, 999)) << "no key";
    // The value is set after a failed call on the same manager, so a key that gave no data must
    // not be remembered as failed.
    app->setProfileString("PLAYLIST_CONTROLS_PLAY_LIST",
                          "<colors><color><TEXT_COLOR>#000000</TEXT_COLOR></color></colors>");
    EXPECT_TRUE(manager->applyColors(&list, CCustomColorManager::PlayList));
    EXPECT_EQ(list.sets.size(), 1u);
}

TEST_F(CustomColors, BadDataGivesFalseOrTheDefaults) {
    // The comma expression writes an empty profile before loadSettings reads it, all within one
    // assertion.
    ASSERT_TRUE((writeSettings(""), app->loadSettings()));
    CCustomColorManager *manager = app->getCustomColorManager();
    struct Case {
        const char *name;
        const char *data;
        bool opens;
    };
    const Case cases[] = {
        {"malformed", "<colors><color><TEXT_COLOR>#000000</color>", false},
        {"not XML", "#ff0000", false},
        {"entity",
         "<!DOCTYPE colors [<!ENTITY red \"#ff0000\">]>"
         "<colors><color><TEXT_COLOR>&red;</TEXT_COLOR></color></colors>",
         true},
        {"external entity",
         "<!DOCTYPE colors [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
         "<colors><color><TEXT_COLOR>&x;</TEXT_COLOR></color></colors>",
         true},
    };
    for (const Case &c : cases) {
        // A manager of its own for each row, whose lookup ignores the key and returns the row's
        // data. The lookup holds the row by reference, which is enough because the manager ends
        // with the iteration.
        CCustomColorManager fresh(
            [&c](std::string_view) { return std::string(c.data); },
            [this](std::string_view relative) { return app->resolvePath(relative, 0); });
        RecordingList list;
        const bool applied = fresh.applyColors(&list, CCustomColorManager::PlayListRow);
        // Either answer is accepted. If the data is refused, no set may have been added; if it is
        // taken, a set must equal the defaults, so neither the inline colour nor the content of an
        // external file gets through.
        if (!applied) {
            EXPECT_TRUE(list.sets.empty()) << c.name;
            continue;
        }
        for (const ControlColorSet &set : list.sets)
            EXPECT_EQ(set, list.defaults) << c.name << ": nothing the entity holds is read";
    }

    // Each bad value breaks the form in its own way: letters that are not hex digits, five digits,
    // no hash sign, an x among the digits, a leading space. Such a field keeps its default without
    // spoiling the record, so the valid lower-case #abcdef is still applied.
    app->setProfileString("PLAYLIST_CONTROLS_PLAY_LIST_ROW",
                          "<colors><color><TEXT_COLOR>#GG0000</TEXT_COLOR>"
                          "<BACKGROUND_COLOR>#12345</BACKGROUND_COLOR>"
                          "<LIMIT_BORDER_COLOR>red</LIMIT_BORDER_COLOR>"
                          "<FOCUSED_FIRST_COLOR>#1x2233</FOCUSED_FIRST_COLOR>"
                          "<FOCUSED_SECOND_COLOR> #123456</FOCUSED_SECOND_COLOR>"
                          "<HIGHLIGHT_TEXT_COLOR>#abcdef</HIGHLIGHT_TEXT_COLOR></color></colors>");
    RecordingList list;
    ASSERT_TRUE(manager->applyColors(&list, CCustomColorManager::PlayListRow));
    ASSERT_EQ(list.sets.size(), 1u);
    ControlColorSet expected = list.defaults;
    expected.highlightText = RGB(0xAB, 0xCD, 0xEF);
    EXPECT_EQ(list.sets[0], expected);
}

} // namespace
