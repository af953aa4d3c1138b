// The client around the translation: command line, settings, clamps,
// projects, the MIDI input buttons, the timer and the log.
#include "MIDIClientCommandLineInfo.h"
#include "TestSupport.h"

#include "kivtext/text.h"

namespace midiclienttest {

using namespace midiclient;

// Switches are taken with a dash or a slash and in either case. The port after -o is the next
// argument that is no switch, so -r may stand between them: "-o -r 2101" sets the start flag and
// gives port 2101. A fresh object parses each row, so no row leans on the one before it.
TEST(MIDIClientCommandLine, SwitchesAndThePortThatFollowsO) {
    struct Case {
        std::vector<std::string> arguments;
        bool connectAtStart;
        bool portGiven;
        int port;
    };
    // The number is read from the leading digits: "2100abc" gives 2100 and "port" gives 0, and
    // both still count as a given port. A trailing -o with nothing after it leaves portGiven false
    // and the port at 2000. A number without -o before it, an unknown switch and a stray word
    // change nothing.
    const Case cases[] = {
        {{}, false, false, 2000},
        {{"-r"}, true, false, 2000},
        {{"/R"}, true, false, 2000},
        {{"-o", "2100"}, false, true, 2100},
        {{"/O", "2100abc"}, false, true, 2100},
        {{"-o", "port"}, false, true, 0},
        {{"-o"}, false, false, 2000},
        {{"-o", "-r", "2101"}, true, true, 2101},
        {{"2100", "-x", "file"}, false, false, 2000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        CMIDIClientCommandLineInfo info;
        info.parse(c.arguments);
        EXPECT_EQ(info.connectAtStart, c.connectAtStart);
        EXPECT_EQ(info.portGiven, c.portGiven);
        EXPECT_EQ(info.port, c.port);
    }
}

TEST(MIDIClientApp, FindsItsFoldersProjectsAndInputs) {
    ClientWorld world;
    world.writeProject("beta", "a.xml", effectorFile(""));
    world.writeProject("Alpha", "a.xml", effectorFile(""));
    // A plain file beside the project folders must not turn up as a project.
    kiv::test::writeFile(world.dataFolder() / "MidiClientData" / "file.txt", "not a project");
    world.start();
    // The order is by name and not by creation, since "beta" was written first.
    EXPECT_EQ(world.app.projects(), (std::vector<std::string>{"Alpha", "beta"}));
    EXPECT_EQ(world.app.projectsRoot(), (world.dataFolder() / "MidiClientData").string());
    EXPECT_EQ(world.app.effectorSchemaFolder(),
              (installedAppFolder() / "Settings" / "Effector").string());
    // ClientWorld sets the backend to "fake:2", which is where the two names come from.
    EXPECT_EQ(world.app.midiInputs(),
              (std::vector<std::string>{"Fake MIDI In 1", "Fake MIDI In 2"}));
    EXPECT_EQ(world.view.midiItems, world.app.midiInputs());
    // An address with a scheme passes through untouched, while a relative path is put under the
    // chosen folder.
    EXPECT_EQ(world.app.resolvePath("http://host/a", CMIDIClientApp::DataFolder), "http://host/a");
    // Backslashes count as separators and ".." is resolved, so Settings\MIDIClient/../x.xml ends
    // as Settings/x.xml under the data folder.
    EXPECT_EQ(world.app.resolvePath("Settings\\MIDIClient/../x.xml", CMIDIClientApp::DataFolder),
              (world.dataFolder() / "Settings" / "x.xml").string());
}

// With two inputs the valid indices are 0 and 1, so a stored 5 becomes 1 and a stored -3 becomes
// 0. The options must be on disk before start(), which is why each case builds a world of its own.
TEST(MIDIClientApp, StoredMidiPortIsClampedToTheInputs) {
    struct Case {
        const char *stored;
        int selected;
    };
    for (const Case &c : {Case{"5", 1}, Case{"-3", 0}, Case{"1", 1}, Case{"0", 0}}) {
        SCOPED_TRACE(c.stored);
        ClientWorld world;
        world.writeOptions(std::string("<MIDICLIENT_ACTIVE_MIDIPORT>") + c.stored +
                           "</MIDICLIENT_ACTIVE_MIDIPORT>");
        world.start();
        EXPECT_EQ(world.dialog->midiPortIndex(), c.selected);
        EXPECT_EQ(world.view.values.midiPortIndex, c.selected);
        // Correcting a stored index is not a change by the user. If it set the flag, merely
        // starting and closing with fewer inputs attached could overwrite the stored choice.
        EXPECT_FALSE(world.dialog->settingsChanged());
    }
}

TEST(MIDIClientApp, WithoutInputsTheStartButtonIsOffAndDoesNothing) {
    ClientWorld world;
    // This has to come after the world, whose own member sets the same variable to "fake:2", and
    // before start(), which reads the inputs.
    kiv::test::ScopedEnv none("KIV_MIDI_BACKEND", "fake:0");
    // With -r the client would open its input at once, as the calls in
    // ConnectAtStartConnectsThenOpensTheStoredInput show. Here the list of calls has to stay
    // empty.
    world.start({"-r"});
    // An empty input list is shown as one placeholder entry, so the selected index is 0 and not -1
    // although there is nothing to open.
    EXPECT_EQ(world.view.midiItems, (std::vector<std::string>{"なし"}));
    EXPECT_EQ(world.dialog->midiPortIndex(), 0);
    EXPECT_FALSE(world.view.midiPortEnabled);
    EXPECT_FALSE(world.view.startEnabled);
    EXPECT_TRUE(world.view.calls.empty());
    EXPECT_EQ(world.view.startButton, StartText);
}

TEST(MIDIClientApp, StoredProjectIsClampedAndLoaded) {
    ClientWorld world;
    world.writeProject("one", "a.xml", effectorFile(effector("note", "1", {{"127", "<mop/>"}})));
    world.writeProject("two", "a.xml", effectorFile(effector("note", "2", {{"127", "<mop/>"}})));
    // Two projects allow the indices 0 and 1, so the stored 4 is brought down to 1, the project
    // "two".
    world.writeOptions("<MIDICLIENT_ACTIVE_PROJECT>4</MIDICLIENT_ACTIVE_PROJECT>");
    world.start();
    EXPECT_EQ(world.view.projectIndex, 1);
    EXPECT_EQ(world.dialog->projectIndex(), 1);
    ASSERT_TRUE(world.dialog->instrument());
    ComPtr<_MOPEffectorMap> notes;
    world.dialog->instrument()->get_note(notes.put());
    ComPtr<_MOPEffector> two;
    // Note "2" is defined in project "two" and not in "one", so finding it shows that the
    // effectors came from the clamped project and that more than the index was moved.
    notes->get_item(Bstr::fromUtf8("2"), two.put());
    EXPECT_TRUE(two);
    EXPECT_FALSE(world.dialog->settingsChanged());

    // The field is set directly, as if the user had picked the entry, because the fake view raises
    // no events. The handler must be called by hand, and it reads the selection back from the
    // view. Unlike the clamp at start, this does count as a change.
    world.view.projectIndex = 0;
    world.dialog->onProjectSelected();
    EXPECT_EQ(world.dialog->projectIndex(), 0);
    EXPECT_TRUE(world.dialog->settingsChanged());
}

TEST(MIDIClientApp, WithoutProjectsNothingIsSelectedOrLoaded) {
    ClientWorld world;
    world.start();
    // Without projects the clamp has no valid index to offer, so the selection is -1 and no
    // instrument is made. Code that uses instrument() has to allow for null.
    EXPECT_EQ(world.view.projectIndex, -1);
    EXPECT_EQ(world.dialog->projectIndex(), -1);
    EXPECT_FALSE(world.dialog->instrument());
}

TEST(MIDIClientApp, AFileThatDoesNotLoadIsLoggedAndTheNextOneStillLoads) {
    ClientWorld world;
    // The XML breaks off inside a tag, so parsing fails. The file sorts before b.XML, which must
    // load all the same.
    world.writeProject("p", "a.xml", "<effectors><effector");
    // The upper-case extension is accepted too. The c.txt below is passed over without a log line,
    // or the count of one would not hold.
    world.writeProject("p", "b.XML", effectorFile(effector("note", "9", {{"127", "<mop/>"}})));
    world.writeProject("p", "c.txt", "ignored");
    // An empty profile still counts as a settings file. Without it the log would gain a line about
    // Profile.xml, and the exact count below would fail.
    world.writeProfile("");
    world.start();
    ASSERT_EQ(world.view.log.size(), 1u);
    // Just the start of the line is compared, because the rest is the reason for the failure and
    // its wording is not fixed here.
    EXPECT_TRUE(world.view.log[0].starts_with(
        "Error: " + (world.projectFolder("p") / "effectors" / "a.xml").string()))
        << world.view.log[0];
    ComPtr<_MOPEffectorMap> notes;
    world.dialog->instrument()->get_note(notes.put());
    ComPtr<_MOPEffector> nine;
    notes->get_item(Bstr::fromUtf8("9"), nine.put());
    EXPECT_TRUE(nine);
}

TEST(MIDIClientApp, ProfileGivesAddressPortServiceAndEntry) {
    struct Case {
        std::string profile;
        std::vector<std::string> arguments;
        std::string address;
        unsigned port;
        int serviceIndex;
        std::string entry;
    };
    // An element that is absent leaves its start value: localhost, 2000, service index 1 and
    // "_default". A port on the command line wins over the profile, so 2100 beats 2200, but a bare
    // -o gives no port and 2200 stands. The service name is compared with its case: "VJIN" selects
    // index 0, while "vjin" leaves 1.
    const Case cases[] = {
        {"", {}, "localhost", 2000, 1, "_default"},
        {"<MIDICLIENT_ADDRESS>10.0.0.2</MIDICLIENT_ADDRESS><MIDICLIENT_PORT>2200</MIDICLIENT_PORT>"
         "<MIDICLIENT_SERVICE>VJIN</MIDICLIENT_SERVICE><MIDICLIENT_ENTRY>_startup</"
         "MIDICLIENT_ENTRY>",
         {},
         "10.0.0.2",
         2200,
         0,
         "_startup"},
        {"<MIDICLIENT_PORT>2200</MIDICLIENT_PORT>",
         {"-o", "2100"},
         "localhost",
         2100,
         1,
         "_default"},
        {"<MIDICLIENT_PORT>2200</MIDICLIENT_PORT>", {"-o"}, "localhost", 2200, 1, "_default"},
        {"<MIDICLIENT_SERVICE>vjin</MIDICLIENT_SERVICE>", {}, "localhost", 2000, 1, "_default"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.profile);
        ClientWorld world;
        world.writeProfile(c.profile);
        world.start(c.arguments);
        EXPECT_EQ(world.dialog->address(), c.address);
        EXPECT_EQ(world.dialog->port(), c.port);
        EXPECT_EQ(world.view.values.port, std::to_string(c.port));
        EXPECT_EQ(world.dialog->serviceIndex(), c.serviceIndex);
        EXPECT_EQ(world.dialog->getEntry(), c.entry);
    }
}

TEST(MIDIClientApp, WithoutSettingsFilesTheStartValuesStay) {
    ClientWorld world;
    world.start({"-o", "2100"});
    // Without Profile.xml the command line's port is not read either.
    EXPECT_EQ(world.dialog->port(), 2000u);
    EXPECT_EQ(world.dialog->timerInterval(), 250u);
    world.view.values.timerInterval = "300";
    // The new interval would normally cause the options to be written at close. The check after
    // close() shows that no Option.xml is created where there was none.
    world.dialog->onIntervalChanged();
    world.close();
    EXPECT_FALSE(fs::exists(world.optionFile()));
}

// A data folder that cannot be made is said in the log, and so is the
// connection settings file that is missing for it.
TEST(MIDIClientApp, ADataFolderThatCannotBeMadeIsSaid) {
    ClientWorld world;
    // The folder is removed before start() so that the client finds it absent. FakeDataFolder
    // answers false to buildFolder, so it cannot be made either.
    fs::remove_all(world.dataFolder());
    world.start();
    ASSERT_EQ(world.app.startupProblems().size(), 1u);
    EXPECT_TRUE(world.app.startupProblems()[0].starts_with("QelMIDIClient2: data folder: "))
        << world.app.startupProblems()[0];
    // The order matters: the problems collected by the application object come first, then the
    // dialog's line about Profile.xml. The count is asserted because the lines below index into
    // the log.
    ASSERT_EQ(world.view.log.size(), 2u);
    EXPECT_EQ(world.view.log[0], world.app.startupProblems()[0]);
    EXPECT_NE(world.view.log[1].find("Profile.xml cannot be read"), std::string::npos)
        << world.view.log[1];
    world.close();
}

TEST(MIDIClientApp, OptionXmlIsWrittenOnlyWhenAnOptionChanged) {
    // The spellings "False" and "FALSE" are deliberate marks. A file left alone keeps them byte
    // for byte, while a rewritten one has "false".
    const std::string stored = "<MIDICLIENT_ACTIVE_PROJECT>0</MIDICLIENT_ACTIVE_PROJECT>"
                               "<MIDICLIENT_ACTIVE_MIDIPORT>1</MIDICLIENT_ACTIVE_MIDIPORT>"
                               "<MIDICLIENT_LOG_CONTROL>False</MIDICLIENT_LOG_CONTROL>"
                               "<MIDICLIENT_USING_TIMER>FALSE</MIDICLIENT_USING_TIMER>"
                               "<MIDICLIENT_TIMER_INTERVAL>250</MIDICLIENT_TIMER_INTERVAL>";
    {
        ClientWorld world;
        world.writeOptions(stored);
        const std::string before = kiv::test::readFile(world.optionFile());
        world.start();
        world.close();
        // No project folder exists here, so the stored project 0 cannot be selected. That
        // correction alone must not cause a write.
        EXPECT_EQ(kiv::test::readFile(world.optionFile()), before);
    }
    {
        ClientWorld world;
        world.writeOptions(stored);
        world.start();
        world.view.values.timerInterval = "40";
        world.dialog->onIntervalChanged();
        world.close();
        const std::string after = kiv::test::readFile(world.optionFile());
        // One changed option rewrites the others with it, from the values in use and not from the
        // old text. The project is therefore stored as -1, since there was none to select, while
        // the input stays 1.
        for (const char *element : {"<MIDICLIENT_ACTIVE_PROJECT>-1</MIDICLIENT_ACTIVE_PROJECT>",
                                    "<MIDICLIENT_ACTIVE_MIDIPORT>1</MIDICLIENT_ACTIVE_MIDIPORT>",
                                    "<MIDICLIENT_LOG_CONTROL>false</MIDICLIENT_LOG_CONTROL>",
                                    "<MIDICLIENT_USING_TIMER>false</MIDICLIENT_USING_TIMER>",
                                    "<MIDICLIENT_TIMER_INTERVAL>40</MIDICLIENT_TIMER_INTERVAL>"})
            EXPECT_NE(after.find(element), std::string::npos) << element << "\n" << after;
    }
}

TEST(MIDIClientApp, TheLogKeepsElevenLinesAndCutsLongOnesAtAWholeCharacter) {
    ClientWorld world;
    world.start();
    // A line is cut to 511 bytes, so 89 of these 600 characters are lost.
    world.app.log(std::string(600, 'a'));
    EXPECT_EQ(world.view.log.back(), std::string(511, 'a'));
    // 510 single bytes and then a double-byte character would end at byte 512.
    world.app.log(std::string(510, 'b') + "表x");
    // The double-byte character would need bytes 511 and 512. It is dropped whole, and the x after
    // it goes too, which leaves 510 bytes and no half character.
    EXPECT_EQ(world.view.log.back(), std::string(510, 'b'));
    world.app.log(std::string(509, 'c') + "表x");
    // Here 509 plus 2 is exactly 511, so the character stays and the x goes. The limit counts
    // double-byte text: in UTF-8 the same character takes three bytes and the line would be 512
    // long.
    EXPECT_EQ(world.view.log.back(), std::string(509, 'c') + "表");
    world.app.log(std::string(511, 'd'));
    EXPECT_EQ(world.view.log.back(), std::string(511, 'd'));

    world.app.clearLog();
    for (int i = 1; i <= 12; ++i)
        world.app.log("line " + std::to_string(i));
    ASSERT_EQ(world.view.log.size(), 11u);
    EXPECT_EQ(world.view.log.front(), "line 2");
    // FakeView selects the last line each time the log is shown, and that is the line the copy
    // button takes.
    EXPECT_EQ(world.view.selectedLogLine(), "line 12");
    world.dialog->onCopyClicked();
    EXPECT_EQ(world.view.clipboard, "line 12");
    world.view.selected = -1;
    world.view.clipboard.clear();
    world.dialog->onCopyClicked();
    EXPECT_EQ(world.view.clipboard, "");
}

TEST(MIDIClientApp, LogSuppressionFromOptionsHidesEvenTheStartUpConnection) {
    ClientWorld world;
    world.writeOptions("<MIDICLIENT_LOG_CONTROL>TRUE</MIDICLIENT_LOG_CONTROL>");
    world.start({"-r"});
    EXPECT_TRUE(world.dialog->logSuppressCheck());
    // Connecting normally logs a line at once, so an empty log shows that the option was applied
    // before the start-up connection began.
    EXPECT_TRUE(world.view.log.empty());
    EXPECT_EQ(world.dialog->connectionState(), 1);
    world.view.values.logSuppress = false;
    world.dialog->onLogSuppressChecked();
    world.app.log("visible");
    // The lines held back earlier are lost and not merely hidden: after the box is cleared, the
    // log shows "visible" alone.
    EXPECT_EQ(world.view.log, (std::vector<std::string>{"visible"}));
    EXPECT_TRUE(world.dialog->settingsChanged());
}

TEST(MIDIClientApp, ConnectAtStartConnectsThenOpensTheStoredInput) {
    ClientWorld world;
    world.writeOptions("<MIDICLIENT_ACTIVE_MIDIPORT>1</MIDICLIENT_ACTIVE_MIDIPORT>");
    // No player is set up for this test. State 1 and the disconnect text are set when the attempt
    // begins, so the checks need no answer from a server.
    world.start({"-R", "-o", "1"});
    EXPECT_EQ(world.dialog->connectionState(), 1);
    EXPECT_EQ(world.view.connectText, DisconnectText);
    // The device number is the stored index 1, and opening comes before starting.
    EXPECT_EQ(world.view.calls, (std::vector<std::string>{"open 1", "start"}));
    EXPECT_EQ(world.view.startButton, StopText);
    EXPECT_FALSE(world.view.midiPortEnabled);
    // The start cleared the log after the connection's first line.
    EXPECT_TRUE(world.view.log.empty());

    // Closing the dialog both ends the connection and closes the input.
    world.close();
    EXPECT_EQ(world.dialog->connectionState(), 0);
    EXPECT_EQ(world.view.calls.back(), "close");
    EXPECT_EQ(world.view.startButton, StartText);
}

TEST(MIDIClientApp, StartAndStopFailures) {
    ClientWorld world;
    world.start();
    world.view.openAnswer = false;
    world.dialog->onStartClicked();
    // A failed open is followed by a close and no start, and the button keeps its start text so
    // that the user can try again.
    EXPECT_EQ(world.view.calls, (std::vector<std::string>{"open 0", "close"}));
    EXPECT_EQ(world.view.log, (std::vector<std::string>{"Err"}));
    EXPECT_EQ(world.view.startButton, StartText);

    world.view.openAnswer = true;
    world.dialog->onStartClicked();
    EXPECT_EQ(world.view.startButton, StopText);
    world.view.closeAnswer = false;
    // The same handler starts and stops, so this click is a stop. When the close fails, the client
    // goes on treating the input as open: the button keeps the stop text and the input choice
    // stays locked.
    world.dialog->onStartClicked();
    EXPECT_EQ(world.view.log.back(), "クローズエラー");
    EXPECT_EQ(world.view.startButton, StopText);
    EXPECT_FALSE(world.view.midiPortEnabled);
}

TEST(MIDIClientApp, MidiInputEventsAreLoggedAndOpenResetsTheSelection) {
    ClientWorld world;
    world.writeProfile("");
    world.start();
    // The state is set by hand, so the translator can be fed without a socket.
    world.dialog->setConnectionState(1);
    // Controller 101 begins the choice of a registered parameter, which puts the translator into
    // parameter mode 1.
    world.dialog->onMidiInData(0xB0, 101, 0);
    ASSERT_EQ(world.dialog->translator().keys().parameterMode(), 1);
    world.dialog->onMidiInOpen();
    world.dialog->onMidiInClose();
    EXPECT_EQ(world.dialog->translator().keys().parameterMode(), 0);
    // The whole log is compared, so the empty profile above is needed to keep the line about
    // Profile.xml out.
    EXPECT_EQ(world.view.log, (std::vector<std::string>{"MIDIIN OPEN", "MIDIIN CLOSE"}));
}

TEST(MIDIClientApp, TheTimerRunsWhileCheckedAndZeroIsTheShortestPeriod) {
    ClientWorld world;
    world.writeOptions("<MIDICLIENT_USING_TIMER>true</MIDICLIENT_USING_TIMER>"
                       "<MIDICLIENT_TIMER_INTERVAL>0</MIDICLIENT_TIMER_INTERVAL>");
    world.start();
    EXPECT_TRUE(world.dialog->timerRunning());
    // An interval of 0 runs the timer at 10 ms, but the setting itself stays 0, so the raised
    // period never finds its way into the options.
    EXPECT_EQ(world.dialog->timerPeriod(), 10);
    EXPECT_EQ(world.dialog->timerInterval(), 0u);
    EXPECT_FALSE(world.view.intervalEnabled);

    world.view.values.usingTimer = false;
    world.dialog->onTimerChecked();
    EXPECT_FALSE(world.dialog->timerRunning());
    EXPECT_TRUE(world.view.intervalEnabled);

    world.view.values.usingTimer = true;
    // The new interval is set without calling onIntervalChanged. Ticking the box reads the fields
    // again, so the timer starts with 75 and not with the old 0.
    world.view.values.timerInterval = "75";
    world.dialog->onTimerChecked();
    EXPECT_EQ(world.dialog->timerPeriod(), 75);
}

TEST(MIDIClientApp, ANumberFieldThatIsNoNumberStopsTheExchangeThere) {
    ClientWorld world;
    world.start();
    // Fields are taken in a fixed order: the address, then the port, then the timer box. "12x" is
    // refused as a whole and not read as 12, so the ticked box below is never taken over and the
    // timer does not start.
    world.view.values.port = "12x";
    world.view.values.usingTimer = true;
    world.view.values.address = "example";
    world.dialog->onTimerChecked();
    EXPECT_EQ(world.view.messages, (std::vector<std::string>{"正の整数を入力してください。"}));
    // Members before the port took their values; those after it kept theirs.
    EXPECT_EQ(world.dialog->address(), "example");
    EXPECT_FALSE(world.dialog->usingTimer());
    EXPECT_FALSE(world.dialog->timerRunning());
}

} // namespace midiclienttest
