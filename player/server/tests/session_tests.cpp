// The stored MOP sessions: slots loaded from the profile's files, states
// stored and written back as code page 932 files, the session commands and
// their menu state.
#include "SessionContextFake.h"

#include "server/SessionMOP.h"

#include "kivcom/comptr.h"
#include "kivshell/clock.h"
#include "kivtest/files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using kiv::com::Bstr;
using kiv::com::ComPtr;
using kiv::shell::LocalDateTime;
using kiv::test::readFile;
using kiv::test::writeFile;
using servertest::FakeSessionContext;

namespace {

// Each stored file is expected to start with exactly these bytes. No line break follows them, so
// the tests get a whole file by putting the state text straight behind.
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>";

// Builds the expected menu text for a time that a test can't write out as a literal. The result
// takes 50 bytes in UTF-8 (19 for date and time, one space, ten characters of three bytes), so the
// buffer has ample room.
std::string caption(const LocalDateTime &t) {
    char text[128];
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d に保存したセッション", t.year,
                  t.month, t.day, t.hour, t.minute, t.second);
    return text;
}

// Stamps a file with a local wall clock time. The file clock may count from another epoch than the
// system clock, so the time goes through from_sys first. Starting from local time keeps the
// expected captions the same in every time zone.
void setFileTime(const fs::path &path, const LocalDateTime &local) {
    const auto time = kiv::shell::fromLocalDateTime(local);
    fs::last_write_time(path, fs::file_time_type::clock::from_sys(time));
}

// The key of the first target of the first method: what a replay would look
// the row up by.
std::string firstTargetKey(_MOPParser *parser) {
    // Walks from the parser down to the target's text by the same COM calls a caller would use. A
    // failing EXPECT doesn't leave the function, so the null checks return a readable marker where
    // the next call would go through an empty pointer.
    ComPtr<_MOPMethods> methods;
    EXPECT_EQ(parser->get_methods(methods.put()), S_OK);
    if (!methods)
        return "(no methods)";
    ComPtr<IDispatch> method;
    EXPECT_EQ(methods->get_Item(0, method.put()), S_OK);
    // The collection hands out plain IDispatch pointers. The cast leaves load empty when the first
    // method is of some other kind, which the next check turns into a marker.
    ComPtr<_MOPLoadMethod> load = ComPtr<IDispatch>(method).as<_MOPLoadMethod>();
    if (!load)
        return "(no load)";
    ComPtr<_MOPListTargets> targets;
    EXPECT_EQ(load->get_targets(targets.put()), S_OK);
    ComPtr<_MOPListTarget> target;
    EXPECT_EQ(targets->get_Item(0, target.put()), S_OK);
    Bstr text;
    EXPECT_EQ(target->get_Target(text.put()), S_OK);
    return text.utf8();
}

// Starts from VARIANT_FALSE so that a call which sets nothing reads as not parsed. The comparison
// is against VARIANT_FALSE because VARIANT_TRUE is -1, not 1.
bool parsed(_MOPParser *parser) {
    VARIANT_BOOL result = VARIANT_FALSE;
    EXPECT_EQ(parser->get_parsed(&result), S_OK);
    return result != VARIANT_FALSE;
}

// Gives each test its own folder, a profile with a path for every slot, and a clock that stands
// still. The CSessionMOP is built in the test itself, so a test can change files or settings
// before load() reads them.
class SessionTest : public ::testing::Test {
  protected:
    SessionTest() : settings(folder / "app", folder / "data") {
        fs::create_directories(settings.dataFolder / "Sessions");
        // The setting is a path relative to the data folder, written with a backslash. slotFile()
        // names the same place, so for slot 7 the profile's Sessions\slot7.xml is the file that
        // the tests read and write.
        for (int slot = 1; slot <= CSessionMOP::kSlotCount; ++slot)
            settings.profile.emplace(CSessionMOP::settingsKey(slot),
                                     "Sessions\\slot" + std::to_string(slot) + ".xml");
        clock.set(kiv::shell::fromLocalDateTime({2026, 12, 14, 18, 5, 9}));
    }

    fs::path slotFile(int slot) const {
        return settings.dataFolder / "Sessions" / ("slot" + std::to_string(slot) + ".xml");
    }
    // Starts from values that the call has to change: a caption left alone shows up as "unchanged"
    // in the caller's comparison.
    std::string captionOf(const CSessionMOP &sessions, int slot) const {
        std::string text = "unchanged";
        bool enabled = false, checked = true;
        EXPECT_TRUE(sessions.getCommandState(slot, text, enabled, checked));
        return text;
    }

    // Must stay declared before settings: members are initialized in this order, and the
    // constructor builds the settings' paths from this folder.
    kiv::test::TempFolder folder;
    FakeSessionContext settings;
    kiv::shell::FixedClock clock;
};

// The key mixes three cases: a character that code page 932 has, one that it lacks, and an
// ampersand that must stay escaped in the file.
const std::string kLoadText =
    "<mop><load context=\"PlayList\"><targets><target type=\"key\">①한 Rock &amp; Roll</target>"
    "<target type=\"Index\">0</target></targets><parameters><parameter>0</parameter>"
    "</parameters></load></mop>";

// Checks the file byte by byte first and then the meaning of what is read back, since a wrong
// encoding on both sides could cancel out in a round trip alone.
TEST_F(SessionTest, StoredStateIsWrittenAsDeclarationAndCp932TextAndReadsBackTheSame) {
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    ASSERT_TRUE(sessions.store(7, kLoadText));
    ASSERT_TRUE(sessions.saveAll());

    // "①" is a code page 932 character (0x87 0x40); the Korean syllable is
    // not, and goes in as a reference instead of a question mark.
    std::string expected(kDeclaration);
    // 54620 is the decimal form of U+D55C, the Korean syllable. The ampersand of the stored text
    // stays as it was, so the text isn't escaped a second time.
    expected += "<mop><load context=\"PlayList\"><targets><target type=\"key\">\x87\x40&#54620; "
                "Rock &amp; Roll</target><target type=\"Index\">0</target></targets><parameters>"
                "<parameter>0</parameter></parameters></load></mop>";
    EXPECT_EQ(readFile(slotFile(7)), expected);

    // The second object shares nothing with the first but the settings and the files, so what it
    // holds in slot 7 came from disk.
    CSessionMOP reloaded(settings, clock);
    ASSERT_TRUE(reloaded.load());
    ASSERT_NE(reloaded.getSlot(7), nullptr);
    EXPECT_TRUE(parsed(reloaded.getSlot(7)));
    EXPECT_EQ(firstTargetKey(reloaded.getSlot(7)), "①한 Rock & Roll");
}

// A state that was merely loaded is not written back. Slot 5 has a file and is loaded, slot 2 is
// stored, and the others have neither a file nor a new state.
TEST_F(SessionTest, OnlyStatesStoredInThisRunAreWritten) {
    writeFile(slotFile(5), "<mop></mop>");
    // An old time makes a rewrite visible in the file's stamp as well as in its contents.
    setFileTime(slotFile(5), {2020, 1, 2, 3, 4, 5});
    // Read back from the file instead of converted from the date, because a file system may keep
    // times more coarsely than the clock does.
    const auto before = fs::last_write_time(slotFile(5));

    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    ASSERT_TRUE(sessions.store(2, "<mop></mop>"));
    ASSERT_TRUE(sessions.saveAll());

    EXPECT_EQ(readFile(slotFile(2)), std::string(kDeclaration) + "<mop></mop>");
    EXPECT_EQ(readFile(slotFile(5)), "<mop></mop>");
    EXPECT_EQ(fs::last_write_time(slotFile(5)), before);
    for (int slot : {1, 3, 4, 6, 16})
        EXPECT_FALSE(fs::exists(slotFile(slot))) << slot;
}

// The result of store() tells whether the text parsed, not whether it was kept. The refused text
// still counts as stored in this run, and saveAll() writes it and reports success.
TEST_F(SessionTest, TextTheParserRefusesIsKeptAndWritten) {
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    EXPECT_FALSE(sessions.store(16, "<mop><load"));
    EXPECT_FALSE(parsed(sessions.getSlot(16)));
    ASSERT_TRUE(sessions.saveAll());
    EXPECT_EQ(readFile(slotFile(16)), std::string(kDeclaration) + "<mop><load");
}

// Slots -1, 0 and 17 don't exist, while 1, 3 and 4 exist but refuse to be stored to. That leaves
// slot 2 and slots 5 to 16 as the ones that take a state.
TEST_F(SessionTest, OnlyTheRecentAndUserSlotsTakeStates) {
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    for (int slot : {-1, 0, 1, 3, 4, 17}) {
        EXPECT_FALSE(sessions.store(slot, "<mop></mop>")) << slot;
    }
    ASSERT_TRUE(sessions.saveAll());
    EXPECT_TRUE(fs::is_empty(settings.dataFolder / "Sessions"));
    EXPECT_EQ(sessions.getSlot(0), nullptr);
    EXPECT_EQ(sessions.getSlot(17), nullptr);
}

// Keeps two outcomes apart: a null slot has no path setting, while a slot with a path has a parser
// even if its file is missing (slot 4) or isn't XML (slot 3). Only parsed() tells whether
// something was read.
TEST_F(SessionTest, EverySlotLoadsAParserEvenWithoutAReadableFile) {
    writeFile(slotFile(1), "<mop><command>x</command></mop>");
    writeFile(slotFile(3), "not xml");
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    for (int slot = 1; slot <= CSessionMOP::kSlotCount; ++slot)
        ASSERT_NE(sessions.getSlot(slot), nullptr) << slot;
    EXPECT_TRUE(parsed(sessions.getSlot(1)));
    EXPECT_FALSE(parsed(sessions.getSlot(3)));
    EXPECT_FALSE(parsed(sessions.getSlot(4)));
}

TEST_F(SessionTest, SlotWithoutPathSettingIsUnavailable) {
    // Covers both ways to have no path: slot 2's key is gone from the profile, slot 5's is there
    // with an empty value. Both must be set up before load().
    settings.profile.erase("SETTING_RECENT_MOP_PATH");
    settings.profile["SETTING_USER_MOP_PATH"] = "";
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());

    for (int slot : {2, 5}) {
        EXPECT_EQ(sessions.getSlot(slot), nullptr) << slot;
        EXPECT_FALSE(sessions.store(slot, "<mop></mop>")) << slot;
        std::string text;
        bool enabled = true, checked = true;
        // The command is still recognized and its state is still filled in. It is the enabled flag
        // that turns false, not the result.
        EXPECT_TRUE(sessions.getCommandState(slot, text, enabled, checked));
        EXPECT_FALSE(enabled) << slot;
        EXPECT_FALSE(checked) << slot;
    }
    // An unavailable slot isn't a failed write, so saving still succeeds.
    ASSERT_TRUE(sessions.saveAll());
    EXPECT_TRUE(fs::is_empty(settings.dataFolder / "Sessions"));
}

TEST_F(SessionTest, CommandStateIsEnabledAndUncheckedForASlotWithState) {
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    // None of these slots has a file here, so a command is enabled as soon as its slot has a
    // parser, even an empty one.
    for (int slot : {1, 2, 3, 5, 16}) {
        std::string text = "kept";
        // Both flags start opposite to what is expected, so a flag that isn't set fails the test.
        bool enabled = false, checked = true;
        EXPECT_TRUE(sessions.getCommandState(slot, text, enabled, checked));
        EXPECT_TRUE(enabled) << slot;
        EXPECT_FALSE(checked) << slot;
        // Only the user slots get a caption with a time. Below kFirstUserSlot the caller's text
        // must come back untouched.
        if (slot < CSessionMOP::kFirstUserSlot) {
            EXPECT_EQ(text, "kept") << slot;
        }
    }
}

// Follows the caption through its three sources: the file's time after load(), a zero time when
// there is no file, and the clock once a state is stored.
TEST_F(SessionTest, CaptionsGiveTheSaveTime) {
    writeFile(slotFile(6), "<mop></mop>");
    setFileTime(slotFile(6), {2025, 3, 4, 5, 6, 7});
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());

    EXPECT_EQ(captionOf(sessions, 6), "2025/03/04 05:06:07 に保存したセッション");
    // Without a file the caption shows the zero time point. Its local form depends on the
    // machine's time zone, so it is computed here and not written out.
    EXPECT_EQ(captionOf(sessions, 7),
              caption(kiv::shell::localDateTime(kiv::shell::Clock::TimePoint{})));

    ASSERT_TRUE(sessions.store(5, "<mop></mop>"));
    EXPECT_EQ(captionOf(sessions, 5), "2026/12/14 18:05:09 に保存したセッション");
    // A new state replaces the file's time at once, at store() and not only when it is saved.
    clock.set(kiv::shell::fromLocalDateTime({2026, 12, 15, 1, 2, 3}));
    ASSERT_TRUE(sessions.store(6, "<mop></mop>"));
    EXPECT_EQ(captionOf(sessions, 6), "2026/12/15 01:02:03 に保存したセッション");
}

// Four runs of twelve commands lead to slots 5 to 16. In the first, 32847 gives 5, so 32850 gives
// 5 + 3 = 8 and 32858 gives 16. Single commands lead to slots 2, 3 and 4. The ids just outside the
// runs must give 0, which means no slot.
TEST(SessionCommands, CommandIdsAddressTheirSlots) {
    const struct {
        int command;
        int slot;
    } cases[] = {
        {32847, 5}, {32850, 8},  {32858, 16}, {32862, 5}, {32873, 16}, {32905, 5}, {32916, 16},
        {32918, 5}, {32929, 16}, {32859, 3},  {32860, 4}, {32861, 2},  {32874, 2}, {32917, 2},
        {32930, 2}, {32771, 0},  {32846, 0},  {32931, 0}, {32904, 0},  {32875, 0}, {0, 0},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSessionMOP::commandSlot(c.command), c.slot) << c.command;
}

TEST_F(SessionTest, AFailedWriteKeepsTheOldFileAndIsReported) {
    // The folder of this path doesn't exist, and saving must report that instead of creating it.
    settings.profile["SETTING_USER_MOP_PATH"] = "Missing\\slot5.xml";
    // A folder stands where slot 6's file should go: nothing can replace it.
    fs::create_directories(slotFile(6) / "kept");
    CSessionMOP sessions(settings, clock);
    ASSERT_TRUE(sessions.load());
    ASSERT_TRUE(sessions.store(5, "<mop></mop>"));
    ASSERT_TRUE(sessions.store(6, "<mop></mop>"));
    ASSERT_TRUE(sessions.store(7, "<mop></mop>"));

    std::vector<std::string> unsaved;
    // The paths are collected in slot order, and each is the data folder joined with the setting,
    // the backslash turned into a slash.
    EXPECT_FALSE(sessions.saveAll(&unsaved));
    EXPECT_EQ(unsaved,
              (std::vector<std::string>{(settings.dataFolder / "Missing/slot5.xml").string(),
                                        slotFile(6).string()}));
    EXPECT_FALSE(fs::exists(settings.dataFolder / "Missing"));
    EXPECT_TRUE(fs::is_directory(slotFile(6) / "kept"));
    // The slots after the failed ones are still written, and no temporary
    // file is left behind.
    EXPECT_EQ(readFile(slotFile(7)), std::string(kDeclaration) + "<mop></mop>");
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(settings.dataFolder / "Sessions"))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order. The slot6.xml in the list is the folder made
    // above, so slot7.xml is the only file added.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"slot6.xml", "slot7.xml"}));
}

} // namespace
