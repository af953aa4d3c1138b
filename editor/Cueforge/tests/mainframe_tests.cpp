// The application object: folders, the recent-file list and the profile.
#include "TestSupport.h"

#include <sys/stat.h>

namespace cftest {
namespace {

using cueforge::PlayList::copyRecord;

// Takes the application object behind frame() through its life: InitializeProfile reads the recent
// files and settings, tests change them in memory, TerminateProfile writes them, and a release
// followed by a new start shows what was really stored. The scheme files decide which fields exist
// and how many recent files fit, while the profile in the data folder supplies the values. Scheme
// and profile files must therefore be in place before InitializeProfile. The last two tests stand
// apart: one copies a record directly, the other makes the start itself fail.
class MainFrame : public EditorTest {
  protected:
    // Holds "False" where the default is "True", so a test can tell a value that was read from one
    // that was filled in. It is also searched for as text in the saved file, so the layout without
    // line breaks matters.
    static constexpr const char *MainWindowHidden =
        "<mainWindow><settings><statusBarVisible>False</statusBarVisible></settings></mainWindow>";

    // A profile file in the data folder under `name`.
    void writeProfile(const std::string &name, const std::string &body) {
        kiv::test::writeFile(dataSettings() / name,
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cueforgeProfile>" +
                                 body + "</cueforgeProfile>\n");
    }
    // A count of 2 gives /m/0.re and /m/1.re, the same names that paths(0, 2) returns for
    // comparison.
    static std::string mruItems(int count, const std::string &prefix = "/m/") {
        std::string items = "<mru><files>";
        for (int i = 0; i < count; ++i)
            items += "<item>" + prefix + std::to_string(i) + ".re</item>";
        return items + "</files></mru>";
    }
    // A recent-file scheme with `count` entries in place of the installed one.
    void useMRUScheme(int count) {
        // The Length is the number of item fields, and so the number of recent files that can be
        // stored. The file has to be written before InitializeProfile reads the schemes.
        kiv::test::writeFile(cueforgeSettings() / "Profile_MRU_scheme.xml",
                             "<s><KWB_Target><KWB_Scan>mru</KWB_Scan><KWB_Scan>files</KWB_Scan>"
                             "</KWB_Target><KWB_Mapping>"
                             "<KWB_Value Name=\"item\" Alias=\"MRU_ITEM\" Length=\"" +
                                 std::to_string(count) + "\"/></KWB_Mapping></s>");
    }
    // The end is left out: paths(1, 11) runs from /m/1.re to /m/10.re.
    static std::vector<std::string> paths(int from, int to) {
        std::vector<std::string> list;
        for (int i = from; i < to; ++i)
            list.push_back("/m/" + std::to_string(i) + ".re");
        return list;
    }
    // What the next start reads.
    std::vector<std::string> restartedMRU() {
        // Dropping the object in memory first means that the list returned can only have come from
        // the profile file.
        cueforge::PlayList::release();
        frame().InitializeProfile();
        return frame().MRU();
    }
};

TEST_F(MainFrame, AbsolutePathsByFolderKind) {
    const std::string app = appFolder().string();
    const std::string data = dataFolder().string();
    struct Case {
        std::string path;
        int kind;
        std::string expected;
    };
    // Kinds 0 and 1 lie under the application folder, 2 and 3 under the data folder, and any other
    // number gives an empty string. A leading backslash is not doubled, a forward slash inside the
    // path is kept, and an empty path leaves the folder with a closing backslash.
    const Case cases[] = {
        {"Document.xml", 0, app + "\\Settings\\Cueforge\\Document.xml"},
        {"\\Document.xml", 0, app + "\\Settings\\Cueforge\\Document.xml"},
        {"playlist_scheme.xml", 1, app + "\\Settings\\PlayList\\playlist_scheme.xml"},
        {"\\playlist_scheme.xml", 1, app + "\\Settings\\PlayList\\playlist_scheme.xml"},
        {"Profile.xml", 2, data + "\\Settings\\Cueforge\\Profile.xml"},
        {"Movies/B", 3, data + "\\Movies/B"},
        {"\\Movies", 3, data + "\\Movies"},
        {"", 3, data + "\\"},
        {"", 0, app + "\\Settings\\Cueforge\\"},
        {"Document.xml", 4, ""},
        {"Document.xml", -1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(frame().getAbstPath(c.path, c.kind), c.expected) << c.path << " " << c.kind;
}

TEST_F(MainFrame, UpdateMRUKeepsOneEntryPerFileWhateverItsCase) {
    // setMRU takes the list as given, including two spellings of one file.
    frame().setMRU({"/m/Set One.re", "/m/two.fpl", "/m/SET ONE.RE"});
    frame().updateMRU("/M/set one.re");
    // Both older spellings are gone, and the file stands in front in the spelling of the latest
    // call.
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{"/M/set one.re", "/m/two.fpl"}));
    // One refresh in total: updateMRU asks the main window for it, setMRU does not.
    EXPECT_EQ(mainWindow.menuUpdates, 1);

    // An empty path is ignored entirely; neither the list nor the menu is touched.
    frame().updateMRU("");
    EXPECT_EQ(frame().MRU().size(), 2u);
    EXPECT_EQ(mainWindow.menuUpdates, 1);
}

TEST_F(MainFrame, UpdateMRUKeepsTheTenNewest) {
    // Eleven files go into a list of ten, so the first one added, /m/0.re, drops off.
    for (const std::string &path : paths(0, 11))
        frame().updateMRU(path);
    std::vector<std::string> expected = paths(1, 11);
    // The list keeps the newest in front, the reverse of the order in which the files were added.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(frame().MRU(), expected);
}

TEST_F(MainFrame, UpdateMRUDropsOneEntryPerCall) {
    // A scheme with twelve fields is the way to start with a list already longer than the ten that
    // updateMRU keeps.
    useMRUScheme(12);
    writeProfile("Profile.xml", mruItems(12));
    ASSERT_TRUE(frame().InitializeProfile());
    ASSERT_EQ(frame().MRU(), paths(0, 12));

    frame().updateMRU("/m/new.re");
    // Twelve entries plus the new one make thirteen, and one is dropped from the end: /m/11.re
    // goes and /m/10.re becomes the last. The list is not cut down to ten at once.
    ASSERT_EQ(frame().MRU().size(), 12u);
    EXPECT_EQ(frame().MRU().front(), "/m/new.re");
    EXPECT_EQ(frame().MRU().back(), "/m/10.re");
}

TEST_F(MainFrame, RemoveMRUComparesExactly) {
    frame().setMRU({"/m/A.re", "/m/a.re", "/m/b.re"});
    // Unlike updateMRU, which ignores case, this leaves /m/A.re alone.
    frame().removeMRU("/m/a.re");
    EXPECT_EQ(frame().MRU(), (std::vector<std::string>{"/m/A.re", "/m/b.re"}));
}

TEST_F(MainFrame, SavedMRUIsCutToTheFieldsAndPaddedWithEmptyOnes) {
    // Twelve entries, ten fields: the first ten are kept.
    ASSERT_TRUE(frame().InitializeProfile());
    // The limit is not applied here; all twelve entries stay in memory until the save.
    frame().setMRU(paths(0, 12));
    ASSERT_TRUE(frame().TerminateProfile());
    EXPECT_EQ(restartedMRU(), paths(0, 10));

    // Three entries: the remaining fields are saved empty, so a longer list
    // stored before does not come back.
    frame().setMRU(paths(20, 23));
    ASSERT_TRUE(frame().TerminateProfile());
    EXPECT_EQ(restartedMRU(), paths(20, 23));
}

TEST_F(MainFrame, ProfileIsSavedOverTheFileItWasReadFrom) {
    // The name differs from Profile.xml in case only. It must be found all the same and written
    // back under its own spelling.
    writeProfile("profile.XML", mruItems(1) + MainWindowHidden);
    ASSERT_TRUE(frame().InitializeProfile());
    EXPECT_EQ(frame().MRU(), paths(0, 1));
    EXPECT_EQ(frame().profileValue(frame().MainWindowInfo(), "MainWindow_StatusBar_Visible"),
              "False");

    frame().updateMRU("/m/next.re");
    // Changes the field in the loaded record itself, which is what TerminateProfile later writes
    // out.
    ASSERT_TRUE(cueforge::setFieldValue(
        frame().SubWindowInfo().find("SubWindow_Output_Left")->get(), "1234"));
    ASSERT_TRUE(frame().TerminateProfile());

    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(dataSettings()))
        files.push_back(entry.path().filename().string());
    // A second file named Profile.xml here would mean that the save had ignored where the profile
    // came from.
    EXPECT_EQ(files, (std::vector<std::string>{"profile.XML"}));
    // Each kind of setting stays in its own section.
    EXPECT_NE(kiv::test::readFile(dataSettings() / "profile.XML").find(MainWindowHidden),
              std::string::npos);

    EXPECT_EQ(restartedMRU(), (std::vector<std::string>{"/m/next.re", "/m/0.re"}));
    EXPECT_EQ(frame().profileValue(frame().SubWindowInfo(), "SubWindow_Output_Left"), "1234");
    EXPECT_EQ(frame().profileValue(frame().MainWindowInfo(), "MainWindow_StatusBar_Visible"),
              "False");
}

TEST_F(MainFrame, MissingOrUnreadableProfileStartsFromTheDefaults) {
    // The empty string stands for no file at all; the other text is written as a file that cannot
    // be parsed.
    for (const char *contents : {"", "this is not a profile"}) {
        SCOPED_TRACE(contents);
        // Also removes the profile saved by the round before, which would otherwise be read as a
        // valid one.
        fs::remove_all(dataSettings());
        if (*contents)
            kiv::test::writeFile(dataSettings() / "Profile.xml", contents);
        // The round before left a loaded profile in memory, so the object is dropped before the
        // next start.
        cueforge::PlayList::release();
        ASSERT_TRUE(frame().InitializeProfile());
        EXPECT_TRUE(frame().MRU().empty());
        EXPECT_EQ(frame().profileValue(frame().MainWindowInfo(), "MainWindow_StatusBar_Visible"),
                  "True");
        EXPECT_EQ(frame().profileValue(frame().SubWindowInfo(), "SubWindow_Output_Width"), "6000");
        EXPECT_EQ(frame().profileValue(frame().PropertyInfo(), "PLAYLISTWIZARD_LINKMOVIE_PATH"),
                  "LinkMovies");

        // The defaults must be usable, not just readable: the new entry has to survive a save,
        // also over the unreadable file.
        frame().updateMRU("/m/first.re");
        ASSERT_TRUE(frame().TerminateProfile());
        EXPECT_TRUE(fs::exists(dataSettings() / "Profile.xml"));
        EXPECT_EQ(restartedMRU(), (std::vector<std::string>{"/m/first.re"}));
    }
}

TEST_F(MainFrame, FirstRunProfileHoldsEveryAlias) {
    fs::create_directories(dataSettings());
    // Uses the profile from the source tree, so an alias added to a scheme or dropped from it
    // shows up here.
    fs::copy_file(fs::path(KIV_SOURCE_DIR) / "app" / "First Run" / "Settings" / "Cueforge" /
                      "Profile.xml",
                  dataSettings() / "Profile.xml");
    ASSERT_TRUE(frame().InitializeProfile());
    // Keeps the order of the fields, so the comparisons below check the sequence as well as the
    // names.
    auto keys = [](const cueforge::ProfileFields &fields) {
        std::vector<std::string> list;
        for (const auto &entry : fields)
            list.push_back(entry.first);
        return list;
    };
    EXPECT_EQ(keys(frame().MainWindowInfo()),
              (std::vector<std::string>{"MainWindow_StatusBar_Visible"}));
    EXPECT_EQ(
        keys(frame().SubWindowInfo()),
        (std::vector<std::string>{"SubWindow_Output_Left", "SubWindow_Output_Top",
                                  "SubWindow_Output_Width", "SubWindow_Output_Height",
                                  "SubWindow_Output_Visible", "SubWindow_MOMLClient_Left",
                                  "SubWindow_MOMLClient_Top", "SubWindow_MOMLClient_Visible"}));
    EXPECT_EQ(
        keys(frame().PropertyInfo()),
        (std::vector<std::string>{"Take_ClearOutputBeforeTake", "PLAYLISTWIZARD_LINKMOVIE_PATH"}));
    EXPECT_TRUE(frame().MRU().empty());
    EXPECT_EQ(frame().profileValue(frame().PropertyInfo(), "Take_ClearOutputBeforeTake"), "False");
}

TEST_F(MainFrame, ProfileWithoutRecentFileRecordGetsOne) {
    // The profile has a main window section but nothing for the recent files, so there is no
    // record to fill in.
    writeProfile("Profile.xml", MainWindowHidden);
    ASSERT_TRUE(frame().InitializeProfile());
    EXPECT_TRUE(frame().MRU().empty());
    frame().updateMRU("/m/a.re");
    ASSERT_TRUE(frame().TerminateProfile());
    // The entry can only come back if the missing record was created and then saved with the rest.
    EXPECT_EQ(restartedMRU(), (std::vector<std::string>{"/m/a.re"}));
}

TEST_F(MainFrame, MissingProfileSchemeLeavesItsSettingsOut) {
    fs::remove(cueforgeSettings() / "Profile_Property_scheme.xml");
    // Losing the property scheme does not make the start fail; only that group of settings stays
    // empty.
    ASSERT_TRUE(frame().InitializeProfile());
    EXPECT_TRUE(frame().PropertyInfo().empty());
    // An alias that is not there reads as an empty string.
    EXPECT_EQ(frame().profileValue(frame().PropertyInfo(), "Take_ClearOutputBeforeTake"), "");
    // The other groups load in full: these are the eight aliases listed in the first-run test.
    EXPECT_EQ(frame().SubWindowInfo().size(), 8u);
    frame().updateMRU("/m/a.re");
    EXPECT_TRUE(frame().TerminateProfile());
    EXPECT_EQ(restartedMRU(), (std::vector<std::string>{"/m/a.re"}));

    // Without the recent-file scheme the start says so.
    fs::remove(cueforgeSettings() / "Profile_MRU_scheme.xml");
    cueforge::PlayList::release();
    EXPECT_FALSE(frame().InitializeProfile());
    EXPECT_TRUE(frame().MRU().empty());
}

TEST_F(MainFrame, ProfileSaveIntoAFolderThatTakesNoFileFails) {
    // Loads while the folder is still untouched, so only the save meets the protection.
    ASSERT_TRUE(frame().InitializeProfile());
    fs::create_directories(dataSettings());
    ::chmod(dataSettings().c_str(), 0555);
    PermissionBitsApply permissions;
    // Tries the folder instead of relying on the mode, since some users and file systems are not
    // held back by it.
    if (folderTakesNewFiles(dataSettings()))
        GTEST_SKIP() << "the permission bits of " << dataSettings() << " are not kept";
    EXPECT_FALSE(frame().TerminateProfile());
    // A failed save must not leave a partial or temporary file behind.
    EXPECT_TRUE(fs::is_empty(dataSettings()));
    ::chmod(dataSettings().c_str(), 0755);
}

TEST_F(MainFrame, CopyRecordCopiesByPositionAndEmptiesTheRest) {
    ComPtr<IKWBRecordSet> set;
    ComPtr<ITrove> trove = cueforge::PlayList::getDatabase();
    ASSERT_EQ(trove->createRecordSet(set.put()), S_OK);
    // Four fields of the same name, so they can be told apart by position only.
    const std::string scheme = "<s><KWB_Target><KWB_Scan>r</KWB_Scan></KWB_Target><KWB_Mapping>"
                               "<KWB_Value Name=\"v\" Length=\"4\"/></KWB_Mapping></s>";
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The first record is full with 1 to 4 and becomes the destination; the second supplies a and
    // b.
    ASSERT_EQ(set->loadXml(cueforge::bstr(scheme), stXML,
                           cueforge::bstr("<d><r><v>1</v><v>2</v><v>3</v><v>4</v></r>"
                                          "<r><v>a</v><v>b</v></r></d>"),
                           stXML, &loaded),
              S_OK);
    ASSERT_TRUE(cueforge::isTrue(loaded));
    ComPtr<IKWBRecord> destination = cueforge::recordAt(set.get(), 0);
    ComPtr<IKWBRecord> source = cueforge::recordAt(set.get(), 1);
    // The source has only its two first fields.
    ComPtr<IKWBRecordDefinitions> all;
    ASSERT_EQ(set->getDefinitions(dtKey, all.put()), S_OK);
    ComPtr<IKWBRecordDefinitions> two;
    ASSERT_EQ(CoCreateInstance(CLSID_KWBRecordDefinitions, nullptr, CLSCTX_INPROC_SERVER,
                               IKWBRecordDefinitions::iid, two.putVoid()),
              S_OK);
    // Takes over the definitions of the first two fields, from which the source is then cut down.
    for (LONG i = 0; i < 2; ++i) {
        ComPtr<IKWBRecordDefinition> definition, added;
        all->get_item(i, definition.put());
        two->add(definition.get(), added.put());
    }
    // Narrows the source itself to these two fields. Without this it would also have four, and
    // copying would not meet a shorter record.
    ASSERT_EQ(source->extract(two.get(), VARIANT_TRUE, &loaded), S_OK);
    ASSERT_EQ(cueforge::fieldCount(source.get()), 2);

    EXPECT_FALSE(copyRecord(nullptr, source.get()));
    EXPECT_FALSE(copyRecord(destination.get(), nullptr));
    // A refused copy must leave the destination as it was; the last field still holds its 4.
    EXPECT_EQ(cueforge::valueAt(destination.get(), 3), "4");

    EXPECT_TRUE(copyRecord(destination.get(), source.get()));
    EXPECT_EQ(cueforge::valueAt(destination.get(), 0), "a");
    EXPECT_EQ(cueforge::valueAt(destination.get(), 1), "b");
    // Positions beyond the end of the source are emptied and do not keep their old 3 and 4.
    EXPECT_EQ(cueforge::valueAt(destination.get(), 2), "");
    EXPECT_EQ(cueforge::valueAt(destination.get(), 3), "");
}

TEST_F(MainFrame, ObjectsThatCannotBeMadeStopTheStartWithAMessage) {
    // An empty registry knows none of the editor's classes.
    kiv::test::ScopedEnv registry("KIV_REGISTRY", (temp() / "empty-registry.xml").c_str());
    try {
        // The application object is made on demand, so the registry has to be switched before this
        // first call.
        frame();
        FAIL() << "the application object was made";
    } catch (const cueforge::StartupError &error) {
        // The text is what a user would be shown, so it must not be empty; its wording is left
        // open.
        EXPECT_NE(std::string(error.what()), "");
    }
}

} // namespace
} // namespace cftest
