// The link-movie chapter builder: rows made from the movie and picture files
// of a folder, with file times set from a fixed local time.
#include "TestSupport.h"

#include "kivshell/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>

using namespace vjtest;

namespace {

// Tests buildLinkMovieChapter against a temporary folder tree. The constructor writes the files,
// builds the library, adds a playlist book and keeps its "parameter" chapter plus a template row.
// Tests then call build() and read the chapter back through column(). Chapter and template are
// shared by all builds within a test, so a later build shows what happens to rows left by an
// earlier one. The process time zone is switched to UTC first and put back by the destructor.
class LinkMovieChapter : public ::testing::Test {
  protected:
    LinkMovieChapter() {
        if (const char *tz = std::getenv("TZ"))
            m_oldTz = tz;
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        for (const ListType &type : playerListTypes()) {
            fs::create_directories(m_root / type.folderName);
            fs::create_directories(m_root / "MyLists" / type.typeName);
        }
        // Written in an order the listing does not keep.
        int minute = 0;
        // The minute rises with each file, so f.two.dots.swf gets 23:00:05 and a.jpeg 23:05:05.
        // Name order and time order therefore run opposite ways, and a listing sorted by time
        // could not pass for one sorted by name.
        for (const char *name : {"f.two.dots.swf", "e.JPG", "d.txt", "c.png", "b.SWF", "a.jpeg"})
            touch(m_folder / name, {2010, 12, 31, 23, minute++, 5});
        // Sits one level down and appears in no expected row, so a build that descended into
        // subfolders would fail the tests.
        touch(m_folder / "sub" / "x.swf", {2011, 1, 1, 0, 0, 0});

        m_library = m_world.build(m_root);
        ComPtr<IPlayListBook> added;
        // EXPECT rather than ASSERT, because a constructor cannot hold the return statement ASSERT
        // expands to. A failure here does not stop the test body from running.
        EXPECT_EQ(m_world.manager->addBookForPlayList(
                      m_library.get(), shelfOf(m_library.get(), "LinkMovie", "playlist").get(),
                      bstr("Wizard"), m_world.type("LinkMovie").get(), added.put()),
                  S_OK);
        m_book = added;
        m_chapter = chapterOf(m_book.get(), "parameter");
        auto newRow = bookOf(m_library.get(), "LinkMovie", "newrow", "LinkMovie_new.xml");
        m_template = recordOf(rowAt(chapterOf(newRow.get(), "parameter").get(), 0).get());
    }
    // An empty m_oldTz means TZ was not set at all, so it is removed rather than set to an empty
    // string. tzset must follow either way for the C library to pick up the change.
    ~LinkMovieChapter() override {
        if (m_oldTz)
            ::setenv("TZ", m_oldTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    static void touch(const fs::path &file, const kiv::shell::LocalDateTime &time) {
        writeFile(file, "data");
        const auto stamp = kiv::shell::fromLocalDateTime(time);
        const timespec times[2] = {
            {std::chrono::system_clock::to_time_t(stamp), 0},
            {std::chrono::system_clock::to_time_t(stamp), 0},
        };
        // On failure ASSERT leaves only this helper; the constructor carries on with the next
        // file.
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    // Without a record the fixture's template is used; author and genre are always "Ann" and
    // "Pop".
    HRESULT build(const fs::path &folder, GatherType x, GatherType y, ListNamingMethod naming,
                  VARIANT_BOOL *result, IKWBRecord *record = nullptr) {
        auto utility = create<_playListUtility>(kivVJ::ProgIdplayListUtility);
        return utility->buildLinkMovieChapter(
            m_book.get(), m_chapter.get(), record ? record : m_template.get(),
            bstr(folder.string()), bstr("Ann"), bstr("Pop"), x, y, naming, result);
    }

    std::vector<std::string> column(const std::string &keyword) {
        std::vector<std::string> values;
        for (LONG i = 0; i < countOf(rowsOf(m_chapter.get())); ++i)
            values.push_back(valueOf(rowAt(m_chapter.get(), i).get(), "LinkMovie", keyword));
        return values;
    }

    std::optional<std::string> m_oldTz;
    // Members are initialised in declaration order, and m_folder and m_world both read m_root, so
    // it must stay above them.
    fs::path m_root = freshDir("linkmovie");
    fs::path m_folder = m_root / "LinkMovies" / "set1";
    VJWorld m_world{m_root};
    ComPtr<IPlayListLibrary> m_library;
    ComPtr<IPlayListBook> m_book;
    ComPtr<IPlayListChapter> m_chapter;
    ComPtr<IKWBRecord> m_template;
};

using Strings = std::vector<std::string>;

TEST_F(LinkMovieChapter, OneRowPerMovieOrPicture) {
    ASSERT_TRUE(m_book && m_chapter && m_template);
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(build(m_folder, gatherHead, gatherTail, lnmNonExtension, &result), S_OK)
        << errorDescription();
    EXPECT_EQ(result, VARIANT_TRUE);

    // The extension test ignores case (b.SWF and e.JPG count), while c.png and d.txt get no row.
    // Names carry the folder's own name as prefix.
    EXPECT_EQ(column("movieName"),
              (Strings{"set1/a.jpeg", "set1/b.SWF", "set1/e.JPG", "set1/f.two.dots.swf"}));
    // Only the last extension is dropped: f.two.dots.swf becomes f.two.dots.
    EXPECT_EQ(column("title"), (Strings{"a", "b", "e", "f.two.dots"}));
    EXPECT_EQ(column("creationDate"), (Strings{"2010/12/31 23:05:05", "2010/12/31 23:04:05",
                                               "2010/12/31 23:01:05", "2010/12/31 23:00:05"}));
    EXPECT_EQ(column("author"), Strings(4, "Ann"));
    EXPECT_EQ(column("genre"), Strings(4, "Pop"));
    EXPECT_EQ(column("gatherX"), Strings(4, "head"));
    EXPECT_EQ(column("gatherY"), Strings(4, "tail"));
    // The other keywords take the template's values, every key its name.
    EXPECT_EQ(column("representationFrame"), Strings(4, "0"));
    auto row = rowAt(m_chapter.get(), 2);
    const std::vector<std::string> &keywords = listType("LinkMovie").keywords;
    // Even field positions hold the keyword names, so keyword 3 has its name in field 6.
    for (std::size_t i = 0; i < keywords.size(); ++i)
        EXPECT_EQ(fieldOf(row.get(), LONG(2 * i)), keywords[i]);
}

TEST_F(LinkMovieChapter, NamingAndGatherChoices) {
    VARIANT_BOOL result = VARIANT_FALSE;
    // Both namings keep the extension in the title.
    for (ListNamingMethod naming : {lnmNone, lnmNormal}) {
        ASSERT_EQ(build(m_folder, gatherCenter, GatherType(5), naming, &result), S_OK);
        EXPECT_EQ(column("title"), (Strings{"a.jpeg", "b.SWF", "e.JPG", "f.two.dots.swf"}));
        EXPECT_EQ(column("gatherX"), Strings(4, "center"));
        // Not one of the three: the field stays as the new row has it.
        EXPECT_EQ(column("gatherY"), Strings(4, ""));
    }
}

TEST_F(LinkMovieChapter, TheChapterIsEmptiedFirst) {
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(build(m_folder, gatherHead, gatherHead, lnmNormal, &result), S_OK);
    ASSERT_EQ(countOf(rowsOf(m_chapter.get())), 4);
    fs::create_directories(m_root / "LinkMovies" / "empty");
    // A folder with files but none that qualify still counts as success, with no rows.
    writeFile(m_root / "LinkMovies" / "empty" / "notes.txt", "");
    ASSERT_EQ(build(m_root / "LinkMovies" / "empty", gatherHead, gatherHead, lnmNormal, &result),
              S_OK);
    EXPECT_EQ(result, VARIANT_TRUE);
    EXPECT_EQ(countOf(rowsOf(m_chapter.get())), 0);
}

TEST_F(LinkMovieChapter, ATemplateWithoutAKeywordGivesFalseAndAnEmptyChapter) {
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(build(m_folder, gatherHead, gatherHead, lnmNormal, &result), S_OK);
    ComPtr<IKWBRecord> lacking;
    ASSERT_EQ(m_template->clone(lacking.put()), S_OK);
    ComPtr<IKWBFields> fields;
    lacking->get_fields(fields.put());
    ComPtr<IKWBField> gatherYKey;
    // Field 6 is the name of keyword 3; overwriting it leaves the record without that keyword.
    fields->get_item(6, gatherYKey.put());
    ASSERT_TRUE(gatherYKey);
    gatherYKey->put_value(bstr("gatherZ"));

    // Preset to true so that the false checked below must have been written by the call.
    result = VARIANT_TRUE;
    ASSERT_EQ(build(m_folder, gatherHead, gatherHead, lnmNormal, &result, lacking.get()), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    EXPECT_EQ(countOf(rowsOf(m_chapter.get())), 0);
}

TEST_F(LinkMovieChapter, AMissingFolderFailsBeforeAnythingChanges) {
    VARIANT_BOOL result = VARIANT_FALSE;
    ASSERT_EQ(build(m_folder, gatherHead, gatherHead, lnmNormal, &result), S_OK);
    EXPECT_EQ(build(m_root / "LinkMovies" / "missing", gatherHead, gatherHead, lnmNormal, &result),
              ERROR_PATH_NOT_FOUND_HR);
    EXPECT_NE(errorDescription().find("missing"), std::string::npos);
    // The four rows of the first build survive, so the folder is checked before the chapter is
    // emptied.
    EXPECT_EQ(countOf(rowsOf(m_chapter.get())), 4);
}

} // namespace
