// The rules that turn titles and outside names into file names, and the
// names of import resource folders.
#include "BookNames.h"
#include "Common.h"
#include "TestSupport.h"

#include "kivshell/confine.h"
#include "kivshell/folder.h"
#include "kivtext/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

using namespace vjtest;
using kiv::vj::fileNameBase;
using kiv::vj::FolderNames;
using kiv::vj::isBareFileName;
using kiv::vj::newResourceFolderName;
using kiv::vj::toFileNameText;

namespace {

std::u16string u16(std::string_view utf8) {
    return kiv::text::utf8ToUtf16(utf8);
}
std::string u8(std::u16string_view text) {
    return kiv::text::utf16ToUtf8(text);
}

TEST(VJBookNames, FileNameTextReplacesRefusedCharacters) {
    struct Case {
        const char *title;
        const char *name;
    };
    const Case cases[] = {
        {"a\\b/c:d,e*f?g\"h<i>j|k", "a b c d e f g h i j k"},
        {"semi;colon #hash", "semi;colon #hash"},
        {"tab\there\x01\x7F", "tab here  "},
        {"\xE6\x97\xA5\xE6\x9C\xAC:\xE8\xAA\x9E", "\xE6\x97\xA5\xE6\x9C\xAC \xE8\xAA\x9E"},
    };
    for (const Case &c : cases) {
        const std::u16string text = toFileNameText(u16(c.title));
        EXPECT_EQ(u8(text), c.name) << c.title;
        EXPECT_EQ(text.size(), u16(c.title).size());
    }
}

TEST(VJBookNames, FileNameBaseFromTitle) {
    struct Case {
        const char *title;
        const char *base;
    };
    const Case cases[] = {
        {"Live", "Live"},     {"Live: tonight?", "Live  tonight"},
        {"dots... ", "dots"}, {" leading blank", " leading blank"},
        {"", "untitled"},     {"...", "untitled"},
        {"..", "untitled"},   {"/", "untitled"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(u8(fileNameBase(u16(c.title), u".fpl")), c.base) << c.title;
}

TEST(VJBookNames, MadeFileNamesLeaveRoomForTheWritersTemporaryNames) {
    // 100 characters of three bytes each, and one outside the basic plane.
    std::string title;
    for (int i = 0; i < 100; ++i)
        title += "\xE3\x81\x82";
    title = "\xF0\x9F\x8E\xB5" + title;
    for (const char *rest : {".fpl", "(12).fpl", "-3.fc"}) {
        const std::u16string base = fileNameBase(u16(title), u16(rest));
        const std::string name = u8(base) + rest;
        EXPECT_LE(name.size(), kiv::vj::MaxMadeFileNameBytes) << rest;
        EXPECT_GT(name.size(), kiv::vj::MaxMadeFileNameBytes - 4) << rest;
        EXPECT_TRUE(kiv::text::isValidUtf8(name)) << rest;
        EXPECT_TRUE(isBareFileName(u16(name))) << rest;
    }
}

TEST(VJBookNames, BareFileNames) {
    struct Case {
        std::u16string name;
        bool bare;
    };
    const Case cases[] = {
        {u"show.fpl", true},
        {u" show.fpl", true},
        {u"\"show.fpl\"", true},
        {u"", false},
        {u".", false},
        {u"..", false},
        {u"../show.fpl", false},
        {u"a\\show.fpl", false},
        {u"/etc/passwd", false},
        {std::u16string(u"a\0b", 3), false},
        {std::u16string(256, u'x'), false},
        {std::u16string(255, u'x'), true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isBareFileName(c.name), c.bare) << u8(c.name);
}

// Whether a name is taken is answered the same way for the first name asked
// for (one pass over the folder) and for those after a taken one (a set of
// the folder's names): as the names the folder lists compare under foldKey.
TEST(VJBookNames, FolderNamesCompareWithoutCase) {
    const fs::path folder = freshDir("folder-names");
    for (const char *entry : {"Album.xml", "\xC4\xB1tem.xml" /* dotless i */,
                              "\xC3\x9Cn\xC3\xAF.XML", "bad\xFF.xml", "plain-1.txt"})
        writeFile(folder / entry, "");
    fs::create_directory(folder / "Sub");

    struct Case {
        std::u16string name;
        bool taken;
    };
    const Case cases[] = {
        {u"Album.xml", true},    {u"aLBUM.XML", true},
        {u"item.xml", true}, // the dotless i upper-cases to I
        {u"ITEM.XML", true},     {u"\u00FCN\u00CF.xml", true},
        {u"sub", true}, // a folder takes the name too
        {u"PLAIN-1.TXT", true},  {u"Album.xm", false},
        {u"Album.xml.", false},  {u"Alb\u00FCm.xml", false},
        {u"plain-2.txt", false}, {u"", false},
    };
    // What a set of every listed name's key answers.
    std::set<std::u16string> listed;
    for (const std::string &entry : kiv::shell::listFolder(folder.string()))
        listed.insert(kiv::vj::foldKey(u16(entry)));

    FolderNames later(folder.string());
    ASSERT_TRUE(later.contains(u"ALBUM.XML")); // from now on from the set
    for (const Case &c : cases) {
        SCOPED_TRACE(u8(c.name));
        FolderNames first(folder.string());
        EXPECT_EQ(first.contains(c.name), c.taken);
        EXPECT_EQ(later.contains(c.name), c.taken);
        EXPECT_EQ(listed.count(kiv::vj::foldKey(c.name)) != 0, c.taken);
    }
    // The name that is not UTF-8 answers as its listed key does.
    const std::u16string bad = u16("bad\xFF.xml");
    FolderNames first(folder.string());
    EXPECT_TRUE(first.contains(bad));
    EXPECT_TRUE(later.contains(bad));
    EXPECT_EQ(listed.count(kiv::vj::foldKey(bad)), 1u);

    // A folder that is not there has no names.
    for (const std::string &missing : {(folder / "none").string(), std::string()}) {
        FolderNames none(missing);
        EXPECT_FALSE(none.contains(u"Album.xml"));
        EXPECT_FALSE(none.contains(u"Album.xml"));
    }
}

// A free name is known free of other cases only where every lookup without
// case would agree: the folder read whole, its entries and the name ASCII.
// There, confining the name exactly finds what a lookup without case finds.
TEST(VJBookNames, FolderNamesTellANameFreeOfOtherCases) {
    const fs::path ascii = freshDir("folder-names-ascii");
    for (const char *entry : {"Album.xml", "Album[1].xml", "other.txt"})
        writeFile(ascii / entry, "");
    const fs::path wide = freshDir("folder-names-wide");
    for (const char *entry : {"Album.xml", "\xC4\xB1tem.xml" /* dotless i */})
        writeFile(wide / entry, "");

    struct Case {
        fs::path folder;
        std::u16string taken; // asked first, "" for none
        std::u16string name;
        bool free;
    };
    const Case cases[] = {
        {ascii, u"", u"Album[2].xml", true},
        {ascii, u"ALBUM.XML", u"Album[2].xml", true}, // after a taken name
        {ascii, u"", u"album[1].XML", false},         // taken in another case
        {ascii, u"", u"Alb\u00FCm.xml", false},       // not ASCII
        {wide, u"", u"Free.xml", false},              // an entry not ASCII
        {wide, u"", u"item.xml", false},
        {ascii / "none", u"", u"Album.xml", false}, // no folder to read
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.string() + " " + u8(c.name));
        FolderNames names(c.folder.string());
        if (!c.taken.empty()) {
            EXPECT_TRUE(names.contains(c.taken));
        }
        names.contains(c.name);
        EXPECT_EQ(names.freeOfOtherCases(c.name), c.free);
        if (c.free) {
            const std::string name = u8(c.name);
            const kiv::shell::ConfinedPath exact =
                kiv::shell::confine(c.folder.string(), name, kiv::shell::NameMatch::Exact);
            const kiv::shell::ConfinedPath anyCase =
                kiv::shell::confine(c.folder.string(), name, kiv::shell::NameMatch::IgnoreCase);
            ASSERT_TRUE(exact);
            EXPECT_EQ(exact.path, anyCase.path);
        }
    }
    // Asked of a name other than the one searched for: the entries of the one
    // pass answer, and contains() answers as before.
    FolderNames searched(ascii.string());
    EXPECT_FALSE(searched.contains(u"free.txt"));
    EXPECT_FALSE(searched.freeOfOtherCases(u"OTHER.TXT"));
    EXPECT_TRUE(searched.freeOfOtherCases(u"free-2.txt"));
    EXPECT_TRUE(searched.contains(u"Other.txt"));
    EXPECT_FALSE(searched.freeOfOtherCases(u"other.TXT"));
    EXPECT_TRUE(searched.freeOfOtherCases(u"free.txt"));
    // Never asked: nothing is known.
    FolderNames unasked(ascii.string());
    EXPECT_FALSE(unasked.freeOfOtherCases(u"Album[2].xml"));
}

// A clock that moves one second on at every reading.
class SteppingClock final : public kiv::shell::Clock {
  public:
    explicit SteppingClock(TimePoint start) : m_next(start) {}
    TimePoint now() const override {
        const TimePoint time = m_next;
        m_next += std::chrono::seconds(1);
        return time;
    }

  private:
    mutable TimePoint m_next;
};

class ResourceFolderNames : public ::testing::Test {
  protected:
    ResourceFolderNames() : m_oldTz(std::getenv("TZ") ? std::getenv("TZ") : "") {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
        m_clock.set(kiv::shell::fromLocalDateTime({2010, 12, 31, 23, 59, 59}));
    }
    ~ResourceFolderNames() override {
        if (m_oldTz.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", m_oldTz.c_str(), 1);
        ::tzset();
    }
    std::string name(std::u16string_view prefix, const kiv::shell::Clock &clock,
                     std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
        return u8(newResourceFolderName(m_base.string(), prefix, clock, wait));
    }

    std::string m_oldTz;
    fs::path m_base = freshDir("import-names");
    kiv::shell::FixedClock m_clock;
};

TEST_F(ResourceFolderNames, StampedWithTheLocalTime) {
    EXPECT_EQ(name(u"_Import", m_clock), "_Import\\20101231235959");
    EXPECT_EQ(name(u"_Import\\", m_clock), "_Import\\20101231235959");
    EXPECT_EQ(name(u"", m_clock), "20101231235959");
    // Not created yet: the same second gives the same name.
    EXPECT_EQ(name(u"_Import", m_clock), "_Import\\20101231235959");
}

TEST_F(ResourceFolderNames, AClashIsResolvedByTheNextSecondOrACounter) {
    fs::create_directories(m_base / "_Import" / "20101231235959");
    // The clock moves on: the next second is free.
    SteppingClock stepping(m_clock.now());
    EXPECT_EQ(name(u"_Import", stepping, std::chrono::seconds(5)), "_Import\\20110101000000");
    // The clock stands still: the wait ends and a counter makes the name free.
    EXPECT_EQ(name(u"_Import", m_clock), "_Import\\20101231235959-1");
    fs::create_directories(m_base / "_Import" / "20101231235959-1");
    EXPECT_EQ(name(u"_Import", m_clock), "_Import\\20101231235959-2");
    // A file of that name does not take the name of a folder.
    writeFile(m_base / "_Import" / "20101231235959-2", "");
    EXPECT_EQ(name(u"_Import", m_clock), "_Import\\20101231235959-2");
}

} // namespace
