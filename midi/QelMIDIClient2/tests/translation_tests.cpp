// MIDI messages through a loaded project into the output queue.
#include "TestSupport.h"

namespace midiclienttest {

namespace {

// Sends raw MIDI messages through a dialog that has loaded a small project and compares the text
// each one adds to the output queue. SetUp prepares the project, starts the client and marks it
// connected. After that, queued feeds one message and cuts out what it appended, and controls
// strings several controller messages together. The tests share no state, because the framework
// builds a new fixture, and so a new ClientWorld, for each of them. Within one test the queue and
// the memory of last texts carry over from message to message, so the order of the calls matters.
class Translation : public ::testing::Test {
  protected:
    void SetUp() override {
        // A stream's entry name is the upper end of its value range. For note 60, value 0 takes
        // the "0" stream and 1 to 127 take the "127" stream; for the pitch bend, 0 to 63 give low
        // and 64 to 127 give high. Controllers 7 and 8 share one text on purpose, so that a test
        // can tell memory per key from memory per text.
        world.writeProject(
            "p", "effectors.xml",
            effectorFile(effector("note", "60",
                                  {{"0", "<mop><send><off/></send></mop>"},
                                   {"127", "<mop><send><on level=\"1\"/></send><b/></mop>"}}) +
                         effector("note", "61", {{"127", "not xml"}}) +
                         effector("control", "7", {{"127", "<mop><cc/></mop>"}}) +
                         effector("control", "8", {{"127", "<mop><cc/></mop>"}}) +
                         effector("control", "38", {{"127", "<mop><fine/></mop>"}}) +
                         effector("control", "RPN:0", {{"127", "<mop><rpn0/></mop>"}}) +
                         effector("control", "RPN:384", {{"127", "<mop><rpn384/></mop>"}}) +
                         effector("control", "RPN:16383", {{"127", "<mop><null/></mop>"}}) +
                         effector("control", "NRPN:130", {{"127", "<mop><nrpn130/></mop>"}}) +
                         effector("pitchbend", "",
                                  {{"63", "<mop><low/></mop>"}, {"127", "<mop><high/></mop>"}}) +
                         "<effector type=\"note\" entryName=\"62\"><streams><stream "
                         "type=\"template\" entryName=\"127\"><mop><![CDATA[<mop><t v=\"$[v]\"/>"
                         "$[a]$[b]$[c]$[d]$[e]</mop>]]></mop></stream></streams><parameters>"
                         "<parameter name=\"v\" value=\"1\"/></parameters></effector>"));
        // Connection settings as a prepared data folder holds them, so the log
        // shows only what the messages cause.
        world.writeProfile("");
        // The files have to be written before this call: the instrument is expected right after
        // it, with no separate step to select a project.
        world.start();
        ASSERT_TRUE(world.dialog->instrument());
        // In state 0 the dialog ignores messages, so without this nothing would reach the queue.
        world.dialog->setConnectionState(1);
    }

    // The fragments one message queued.
    std::string queued(long status, long data1, long data2) {
        const std::size_t before = world.dialog->outputQueue().size();
        world.dialog->onMidiInData(status, data1, data2);
        // Works only while the queue grows. If a message shortened it below the old length, substr
        // would throw, which is why the tests that flush with the clock call onMidiInData
        // directly.
        return world.dialog->outputQueue().substr(before);
    }
    std::string controls(std::initializer_list<std::pair<long, long>> pairs) {
        std::string all;
        for (const auto &[controller, value] : pairs)
            all += queued(0xB0, controller, value);
        return all;
    }

    ClientWorld world;
};

} // namespace

TEST_F(Translation, NoteOnOffOnQueuesThreeTexts) {
    EXPECT_EQ(queued(0x90, 60, 100), "<send><on level=\"1\"/></send><b/>");
    // The release velocity 64 lies in the range of the "127" stream, yet the off text is expected:
    // a note-off counts as value 0 whatever its velocity.
    EXPECT_EQ(queued(0x80, 60, 64), "<send><off/></send>");
    // Queued again because only the last text of the key is compared, and that is now the off
    // text.
    EXPECT_EQ(queued(0x90, 60, 100), "<send><on level=\"1\"/></send><b/>");
    // Note-on at velocity 0 is the same note-off, now a repeat.
    EXPECT_EQ(queued(0x90, 60, 0), "<send><off/></send>");
    EXPECT_EQ(queued(0x90, 60, 0), "");
    EXPECT_EQ(world.dialog->outputQueue(), "<send><on level=\"1\"/></send><b/><send><off/></send>"
                                           "<send><on level=\"1\"/></send><b/><send><off/></send>");
}

TEST_F(Translation, RepeatsAreDroppedPerKeyAndChannelsShareAKey) {
    EXPECT_EQ(queued(0xB0, 7, 64), "<cc/>");
    EXPECT_EQ(queued(0xB0, 7, 64), "");
    // Same text as controller 7 just sent, but under another key, so it is no repeat.
    EXPECT_EQ(queued(0xB0, 8, 64), "<cc/>");
    // Another channel and another value, but the same key and the same resulting text, so it is
    // dropped.
    EXPECT_EQ(queued(0xB1, 8, 10), "");
    EXPECT_EQ(queued(0x91, 60, 100), "<send><on level=\"1\"/></send><b/>");
    EXPECT_EQ(queued(0x90, 60, 100), "");
}

// A text is split once and its commands kept for the stream that wrote it;
// a stream writing a new text must have that text split, also after more
// texts than the stream keeps, while other streams keep theirs.
TEST_F(Translation, EachNewTextOfAStreamIsSplitAgain) {
    ComPtr<_MOPEffectorMap> notes;
    world.dialog->instrument()->get_note(notes.put());
    ComPtr<_MOPEffector> templated;
    notes->get_item(Bstr::fromUtf8("62"), templated.put());
    ASSERT_TRUE(templated);
    ComPtr<_GenerateParameters> parameters;
    // These are the effector's own parameters, not a copy: what the loop adds to them shows up in
    // the next generated text.
    templated->get_parameters(parameters.put());
    ASSERT_TRUE(parameters);

    std::string expected = "<t v=\"1\"/>";
    // Placeholders without a parameter stay in the text as they are, so each parameter added later
    // changes the text and gets it past the repeat check.
    EXPECT_EQ(queued(0x90, 62, 1), expected + "$[a]$[b]$[c]$[d]$[e]");
    EXPECT_EQ(queued(0x90, 62, 1), "") << "a repeat";
    const std::string names = "abcde";
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string name(1, names[i]);
        ASSERT_EQ(parameters->add(Bstr::fromUtf8(name), Bstr::fromUtf8("<" + name + "/>")), S_OK);
        expected += "<" + name + "/>";
        std::string rest;
        // In the last round i + 1 equals the length, for which substr gives an empty string, so
        // rest stays empty.
        for (char later : names.substr(i + 1))
            rest += std::string("$[") + later + "]";
        EXPECT_EQ(queued(0x90, 62, 1), expected + rest) << name;
        // Alternating values 0 and 100 switch between the two streams of note 60, so its text is
        // never a repeat. Both streams have to keep giving their own commands while note 62 goes
        // through its changing texts.
        EXPECT_EQ(queued(0x90, 60, i % 2 ? 100 : 0),
                  i % 2 ? "<send><on level=\"1\"/></send><b/>" : "<send><off/></send>");
    }
}

TEST_F(Translation, ParameterNumbersSelectTheDataEntryKey) {
    struct Case {
        const char *name;
        std::initializer_list<std::pair<long, long>> controllers;
        std::string expected;
    };
    // A number is the high part times 128 plus the low part: 99=1 and 98=2 give 1 * 128 + 2 = 130.
    // In the fifth case 101=3 gives 3 * 128 + 0 = 384; carrying over the low part 2 from the NRPN
    // would give 386, which has no effector. The null RPN (127 * 128 + 127 = 16383) and controller
    // 38 do have effectors, so their empty results show that the message itself is ignored.
    const Case cases[] = {
        {"RPN 0", {{101, 0}, {100, 0}, {6, 12}}, "<rpn0/>"},
        {"NRPN 130", {{99, 1}, {98, 2}, {6, 5}}, "<nrpn130/>"},
        {"null RPN", {{101, 127}, {100, 127}, {6, 5}}, ""},
        {"data entry low part", {{38, 5}}, ""},
        {"RPN high part after NRPN", {{99, 1}, {98, 2}, {101, 3}, {6, 9}}, "<rpn384/>"},
        {"data entry without selection", {{6, 1}}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the last case would still find RPN 384 selected by the case before it.
        world.dialog->resetParameterState();
        EXPECT_EQ(controls(c.controllers), c.expected);
    }
}

TEST_F(Translation, PitchBendTakesDataTwo) {
    // Data one is 127 here and would select high; data two is 10, within 0 to 63, and selects low.
    EXPECT_EQ(queued(0xE0, 127, 10), "<low/>");
    // Channel 4 with another value in the low range gives the same text, so the wheel too has one
    // memory for the channels used here.
    EXPECT_EQ(queued(0xE3, 0, 20), "");
    EXPECT_EQ(queued(0xE0, 0, 100), "<high/>");
}

TEST_F(Translation, MessagesWithoutEffectorOrTextGiveNothing) {
    struct Case {
        long status, data1, data2;
    };
    // The cases with key 60 use a note that has an effector, so only their status can be the
    // reason for the empty result.
    for (const Case &c : {Case{0x90, 99, 100}, Case{0xB0, 40, 1}, Case{0xA0, 60, 1},
                          Case{0xC0, 1, 0}, Case{0xD0, 1, 0}, Case{0xF0, 0, 0}, Case{0x1FF, 60, 1},
                          Case{-1, 60, 100}, Case{0x90, 300, 100}}) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(queued(c.status, c.data1, c.data2), "");
    }
    // A text that is no XML is remembered, but nothing is queued.
    EXPECT_EQ(queued(0x90, 61, 127), "");
    ComPtr<_NoteValues> memory;
    world.dialog->instrument()->get_noteMOP(memory.put());
    Bstr last;
    memory->get_item(Bstr::fromUtf8("61"), last.put());
    // An absent key would read "<mop/>", so this proves that the text was stored.
    EXPECT_EQ(last.utf8(), "not xml");
    EXPECT_TRUE(world.view.log.empty());
}

TEST_F(Translation, ClockAndActiveSensing) {
    // The queue must hold something first, or a flush could not be told from no flush.
    ASSERT_EQ(queued(0x90, 60, 100), "<send><on level=\"1\"/></send><b/>");
    world.dialog->onMidiInData(0xFE, 0, 0);
    EXPECT_FALSE(world.dialog->outputQueue().empty());
    world.view.values.usingTimer = true;
    // Long enough that the timer does not fire during the test and empty the queue itself.
    world.view.values.timerInterval = "100000";
    world.dialog->onTimerChecked();
    world.dialog->onMidiInData(0xF8, 0, 0);
    // While the timer is in use, the clock leaves the queue alone.
    EXPECT_EQ(world.dialog->outputQueue(), "<send><on level=\"1\"/></send><b/>");
    world.view.values.usingTimer = false;
    world.dialog->onTimerChecked();
    // The clock flushes; without a ready connection the queue is dropped.
    world.dialog->onMidiInData(0xF8, 0, 0);
    EXPECT_EQ(world.dialog->outputQueue(), "");
}

TEST_F(Translation, NotConnectedIgnoresEverything) {
    ASSERT_EQ(queued(0x90, 60, 100), "<send><on level=\"1\"/></send><b/>");
    world.dialog->setConnectionState(0);
    for (long status : {0x80L, 0x90L, 0xB0L, 0xF8L})
        world.dialog->onMidiInData(status, 60, 0);
    // Controller 101 would start an RPN selection if the message were taken in, which
    // parameterMode would then show.
    world.dialog->onMidiInData(0xB0, 101, 0);
    EXPECT_EQ(world.dialog->translator().keys().parameterMode(), 0);
    // The off text of note 60 was not added, the clock did not flush, and leaving the connected
    // state kept what was already queued.
    EXPECT_EQ(world.dialog->outputQueue(), "<send><on level=\"1\"/></send><b/>");
    EXPECT_EQ(world.view.connectText, midiclient::ConnectText);
}

TEST_F(Translation, ReloadingTheProjectForgetsTheLastTexts) {
    ASSERT_EQ(queued(0xB0, 7, 64), "<cc/>");
    world.dialog->onProjectSelected();
    // The same message would be dropped as a repeat if the texts from before the reload were still
    // remembered.
    EXPECT_EQ(queued(0xB0, 7, 64), "<cc/>");
}

} // namespace midiclienttest
