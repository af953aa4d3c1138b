// Documents in, method lists out: one row per document, compared as the
// text that mopdump prints.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace moptest;

namespace {

// One document and the complete text expected for it. The first line of that text holds the
// result, the parsed flag, the version and the method count; one numbered line follows for each
// method.
struct DocumentCase {
    const char *name;
    const char *xml;
    const char *expected; // describeParser output
};

// GoogleTest finds this function by argument type when it describes a parameter. Without it the
// struct would be printed as raw bytes, which would mean nothing in a failure message.
void PrintTo(const DocumentCase &c, std::ostream *os) {
    *os << c.name;
}

// Shared by the DocumentCase tables below, each with its own instantiation prefix, so a new group
// of documents needs a table and an INSTANTIATE line but no new test body.
class Documents : public ::testing::TestWithParam<DocumentCase> {};

// Each row gets a new parser through dump, so no version or flag carries over from another row.
// The whole text is compared, which means that a property added to a description has to be added
// to the affected rows too.
TEST_P(Documents, ParseToTheseMethods) {
    EXPECT_EQ(dump(GetParam().xml), GetParam().expected) << GetParam().xml;
}

// Tells three outcomes apart. An unreadable document or a wrong root gives methods=none. A right
// root with text, a comment, CDATA or a processing instruction directly beneath it stops there
// with result false, but keeps the methods read so far: "TextAfterAMethodKeepsIt" has 1, not 2.
// Unknown elements, and known ones without the content they need, are passed over with result
// true. Names match exactly, and children of an unknown element are not looked at.
const DocumentCase kDocumentShape[] = {
    {"EmptyMop", "<mop/>", "result=true parsed=true version=\"\" methods=0\n"},
    {"RootNameIsCaseSensitive", "<MOP><load/></MOP>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"PrefixedRootIsRefused", "<x:mop xmlns:x=\"urn:x\"><load/></x:mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"TextBeforeFirstMethod", "<mop>take<load/></mop>",
     "result=false parsed=false version=\"\" methods=0\n"},
    {"TextAfterAMethodKeepsIt", "<mop><load/>tail<setEffect/></mop>",
     "result=false parsed=false version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]\n"},
    {"CommentAfterAMethodKeepsIt", "<mop><getList/><!-- note --><load/></mop>",
     "result=false parsed=false version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"\" targets=null parameters=null\n"},
    {"CdataUnderRootStops", "<mop><load/><![CDATA[x]]></mop>",
     "result=false parsed=false version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]\n"},
    {"ProcessingInstructionUnderRootStops", "<mop><?pi data?><load/></mop>",
     "result=false parsed=false version=\"\" methods=0\n"},
    {"ElementNamesAreExact", "<mop><Load/><getlist/><GETCURRENTMOVIE/><load/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]\n"},
    {"UnknownElementsAreSkipped", "<mop><hello a=\"1\"><load/></hello><getValue/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getValue destination=\"\" tagID=\"\" entryID=\"\"\n"},
    {"OnlyRootChildrenAreMethods", "<mop><getList><load/></getList></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"\" targets=null parameters=null\n"},
    {"VersionIsRead", "<mop version=\"1.1\" other=\"x\"/>",
     "result=true parsed=true version=\"1.1\" methods=0\n"},
    {"NotWellFormed", "<mop><load></mop>", "result=false parsed=false version=\"\" methods=none\n"},
    {"EmptyText", "", "result=false parsed=false version=\"\" methods=none\n"},
    {"DtdWithEntitiesIsRefused",
     "<!DOCTYPE mop [<!ENTITY t \"secret\">]><mop><getValue tagID=\"&t;\"/></mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"ExternalEntityIsRefused",
     "<!DOCTYPE mop [<!ENTITY t SYSTEM \"file:///etc/hostname\">]>"
     "<mop><getValue tagID=\"&t;\"/></mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"UndeclaredEntityIsNotWellFormed", "<mop><getValue tagID=\"&t;\"/></mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    // Requests come from anyone who reaches the port: a document type
    // declaration of any kind makes the document unreadable, so neither
    // declared attribute types nor an unread external subset shape a request.
    {"DoctypeIsRefused", "<!DOCTYPE mop><mop><load/></mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"DeclaredAttributeTypesAreRefused",
     "<!DOCTYPE mop [<!ATTLIST getValue tagID NMTOKENS #IMPLIED>]>"
     "<mop><getValue tagID=\" a  b \"/></mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"ExternalSubsetIsRefused",
     "<!DOCTYPE mop SYSTEM \"mop.dtd\"><mop><getValue tagID=\"&t;\"/></mop>",
     "result=false parsed=false version=\"\" methods=none\n"},
    {"DestinationOnEveryKind",
     "<mop><load destination=\"A\"/><getEnvironment destination=\"B\">X</getEnvironment>"
     "<send destination=\"C\">m</send><getCurrentEffect destination=\"D\"/>"
     "<connection destination=\"E\"><entry>one</entry><entry>two</entry></connection></mop>",
     "result=true parsed=true version=\"\" methods=5\n"
     "0: load destination=\"A\" context=\"PlayList\" targets=null parameters=[\"0\"]\n"
     "1: getEnvironment destination=\"\" tagID=\"\" VariableName=\"X\"\n"
     "2: send destination=\"C\" Data=\"m\"\n"
     "3: getCurrent destination=\"D\" tagID=\"\" Current=CurrentEffect parameter=null\n"
     "4: connection destination=\"E\" tagID=\"\" ServiceName=\"\" EntryName=\"E\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"EmptyDestinationAttributeIsKept", "<mop><connection destination=\"\"/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"\" tagID=\"\" ServiceName=\"\" EntryName=\"\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"SkippedElementsDoNotStopTheRest",
     "<mop><send/><command/><swapConnect><parameters><parameter>1</parameter></parameters>"
     "</swapConnect><swapConnect/><turnOff><parameters/></turnOff><getValue entryID=\"e\"/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getValue destination=\"\" tagID=\"\" entryID=\"e\"\n"},
};
// The name becomes the last part of the test name, as in
// Shape/Documents.ParseToTheseMethods/EmptyMop. It must therefore be unique within its table and
// consist of ASCII letters, digits or underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Shape, Documents, ::testing::ValuesIn(kDocumentShape),
                         [](const auto &info) { return std::string(info.param.name); });

// Destination and EntryName show the same value. With no destination attribute it comes from the
// last entry child, so entries a and b give "b", an empty entry gives "", and no entry at all
// gives "_default". An attribute wins over entry children, as "DestinationOnEveryKind" in the
// table above shows. Notify words count as true when they spell "true" in any case; "1" and "yes"
// are false. A state outside notify is ignored, so notifyState keeps its default, true.
const DocumentCase kConnection[] = {
    {"Empty", "<mop><connection/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"_default\" tagID=\"\" ServiceName=\"\" EntryName=\"_default\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"TypicalFirstDocument",
     "<mop><connection tagID=\"t1\"><name>VJOUT</name><entry>_default</entry>"
     "<encoding>ShiftJIS</encoding></connection></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"_default\" tagID=\"t1\" ServiceName=\"VJOUT\" "
     "EntryName=\"_default\" Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"ConnectAndConnectServiceAreConnections",
     "<mop><connect><name>VJIN</name></connect><connectService><entry>e</entry>"
     "</connectService></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: connection destination=\"_default\" tagID=\"\" ServiceName=\"VJIN\" "
     "EntryName=\"_default\" Encoding=etShiftJIS notifyState=true notifyResult=false\n"
     "1: connection destination=\"e\" tagID=\"\" ServiceName=\"\" EntryName=\"e\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"EmptyEntryChildGivesEmptyEntry", "<mop><connection><entry/></connection></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"\" tagID=\"\" ServiceName=\"\" EntryName=\"\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"LaterChildWins",
     "<mop><connection><entry>a</entry><name>s1</name><entry>b</entry><name>s2</name>"
     "<encoding>utf-8</encoding><encoding>SJIS</encoding></connection></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"b\" tagID=\"\" ServiceName=\"s2\" EntryName=\"b\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
    {"NotifyWords",
     "<mop><connection><notify><state>TRUE</state><result>True</result></notify></connection>"
     "<connection><notify><state>1</state><result>yes</result></notify></connection>"
     "<connection><notify><result>true</result><state>false</state></notify></connection></mop>",
     "result=true parsed=true version=\"\" methods=3\n"
     "0: connection destination=\"_default\" tagID=\"\" ServiceName=\"\" EntryName=\"_default\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=true\n"
     "1: connection destination=\"_default\" tagID=\"\" ServiceName=\"\" EntryName=\"_default\" "
     "Encoding=etShiftJIS notifyState=false notifyResult=false\n"
     "2: connection destination=\"_default\" tagID=\"\" ServiceName=\"\" EntryName=\"_default\" "
     "Encoding=etShiftJIS notifyState=false notifyResult=true\n"},
    {"NotifyOutsideNotifyIsIgnored", "<mop><connection><state>false</state></connection></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"_default\" tagID=\"\" ServiceName=\"\" EntryName=\"_default\" "
     "Encoding=etShiftJIS notifyState=true notifyResult=false\n"},
};
// Row names need to be unique only within one table, since the prefix Connection is part of the
// full test name.
INSTANTIATE_TEST_SUITE_P(Connection, Documents, ::testing::ValuesIn(kConnection),
                         [](const auto &info) { return std::string(info.param.name); });

// The content of send, moderate and command is joined child by child: text is taken decoded,
// elements and other nodes as markup. Hence "a &lt; b" becomes "a < b" while "c &lt; d" inside x
// keeps its escape. putValue takes the markup of its first child alone, so its text "1 &lt; 2"
// stays escaped. Blank content drops a send or command, whereas an empty putValue is still a
// method with an empty xml value.
const DocumentCase kPayloads[] = {
    {"SendOfOneElementIsItsMarkup",
     "<mop><send><setEffect a=\"1\"><targets><target>0</target></targets></setEffect></send></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: send destination=\"\" Data=\"<setEffect a=\\\"1\\\"><targets><target>0</target>"
     "</targets></setEffect>\"\n"},
    {"TextElementTextAreJoinedInOrder", "<mop><send>a &lt; b<x>c &lt; d</x>e &amp; f</send></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: send destination=\"\" Data=\"a < b<x>c &lt; d</x>e & f\"\n"},
    {"ModerateIsModerate", "<mop><moderate><op/></moderate></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: moderate destination=\"\" Data=\"<op/>\"\n"},
    {"OtherNodesAsMarkup", "<mop><send><!--c--><![CDATA[<raw>]]><?pi x?></send></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: send destination=\"\" Data=\"<!--c--><![CDATA[<raw>]]><?pi x?>\"\n"},
    {"CommandName", "<mop><command>ResetServer</command><command><b/>x</command></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: command destination=\"\" ExecuteName=\"ResetServer\"\n"
     "1: command destination=\"\" ExecuteName=\"<b/>x\"\n"},
    {"BlankOnlyContentIsNoContent", "<mop><send>   </send><command>\n</command></mop>",
     "result=true parsed=true version=\"\" methods=0\n"},
    {"PutValueTakesTheFirstChildOnly",
     "<mop><putValue entryID=\"e\" tagID=\"t\"><a x=\"1\">v</a><b/></putValue>"
     "<putValue/><putValue>1 &lt; 2</putValue></mop>",
     "result=true parsed=true version=\"\" methods=3\n"
     "0: putValue destination=\"\" tagID=\"t\" entryID=\"e\" xml=\"<a x=\\\"1\\\">v</a>\"\n"
     "1: putValue destination=\"\" tagID=\"\" entryID=\"\" xml=\"\"\n"
     "2: putValue destination=\"\" tagID=\"\" entryID=\"\" xml=\"1 &lt; 2\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Payloads, Documents, ::testing::ValuesIn(kPayloads),
                         [](const auto &info) { return std::string(info.param.name); });

// A list that is absent reads as null, and one that is present without members as []. When a list
// element is repeated, the last one replaces the earlier ones and is not merged with them: Play is
// lost, Stop and Pause remain. Target types match exactly and anything else counts as index, so
// "KEY" and "name" both give index. An empty parameter is kept as "", while foreign elements
// inside a list are dropped without failing the document.
const DocumentCase kQueries[] = {
    {"GetListWithoutListsHasNulls", "<mop><getList tagID=\"q\"/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"q\" targets=null parameters=null\n"},
    {"GetListLastListsWin",
     "<mop><getList><targets><target>1</target></targets><parameters><parameter>p</parameter>"
     "</parameters><targets><target type=\"key\">k</target></targets></getList></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"\" targets=[key:\"k\"] parameters=[\"p\"]\n"},
    {"TargetTypes",
     "<mop><getList><targets><!--c--><target>a</target><target type=\"index\">b</target>"
     "<target type=\"key\">c</target><target type=\"operation\">d</target>"
     "<target type=\"KEY\">e</target><target type=\"name\">f</target><other>g</other>"
     "</targets></getList></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"\" targets=[index:\"a\", index:\"b\", key:\"c\", "
     "operation:\"d\", index:\"e\", index:\"f\"] parameters=null\n"},
    {"EmptyListsAreListsNotNull", "<mop><getList><targets/><parameters/></getList></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"\" targets=[] parameters=[]\n"},
    {"ParameterTextIsKeptAsWritten",
     "<mop><getList><parameters><parameter>a&amp;b</parameter><parameter/>"
     "<parameter>漢字</parameter><x>no</x></parameters></getList></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getList destination=\"\" tagID=\"\" targets=null parameters=[\"a&b\", \"\", \"漢字\"]\n"},
    {"GetEnvironmentTrimmed", "<mop><getEnvironment tagID=\"t\">  PATH  </getEnvironment></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getEnvironment destination=\"\" tagID=\"t\" VariableName=\"PATH\"\n"},
    {"GetCommandState",
     "<mop><getCommandState tagID=\"s\"><parameters><parameter>Play</parameter></parameters>"
     "<parameters><parameter>Stop</parameter><parameter>Pause</parameter></parameters>"
     "</getCommandState><getCommandState/></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: getCommandState destination=\"\" tagID=\"s\" parameters=[\"Stop\", \"Pause\"]\n"
     "1: getCommandState destination=\"\" tagID=\"\" parameters=null\n"},
    {"GetValueAttributesAreIndependent",
     "<mop><getValue entryID=\"e\"/><getValue tagID=\"t\"/><getValue>ignored</getValue></mop>",
     "result=true parsed=true version=\"\" methods=3\n"
     "0: getValue destination=\"\" tagID=\"\" entryID=\"e\"\n"
     "1: getValue destination=\"\" tagID=\"t\" entryID=\"\"\n"
     "2: getValue destination=\"\" tagID=\"\" entryID=\"\"\n"},
};
// The names come from the table, so reordering the rows does not change which test a filter
// selects.
INSTANTIATE_TEST_SUITE_P(Queries, Documents, ::testing::ValuesIn(kQueries),
                         [](const auto &info) { return std::string(info.param.name); });

// A load without a context attribute gets one from its content: with parameters it is LinkMovie,
// without them PlayList. A PlayList load with no parameters element receives the single parameter
// "0", but an empty element stays an empty list. The context is compared exactly, so "playlist" is
// kept as written and gets no "0". selectEffect reads its number from the attribute; the text "9"
// in the second one is ignored. resetEffect ignores targets.
const DocumentCase kLoadsAndEffects[] = {
    {"EmptyLoad", "<mop><load/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]\n"},
    {"LoadWithParametersIsLinkMovie",
     "<mop><load><parameters><parameter>3</parameter></parameters></load></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"LinkMovie\" targets=null parameters=[\"3\"]\n"},
    {"PlayListWithEmptyParametersStaysEmpty",
     "<mop><load context=\"PlayList\"><parameters/></load></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[]\n"},
    {"PlayListWithoutParametersGetsRowZero", "<mop><load context=\"PlayList\"/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]\n"},
    {"ContextIsCaseSensitive", "<mop><load context=\"playlist\"/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"playlist\" targets=null parameters=null\n"},
    {"LoadOtherContext",
     "<mop><load context=\"OnAirContents\"><targets><target>t</target></targets></load></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"OnAirContents\" targets=[index:\"t\"] parameters=null\n"},
    {"LoadLastTargetsWin",
     "<mop><load><targets><target>1</target></targets><targets><target>2</target>"
     "<target type=\"operation\">fade</target></targets></load></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: load destination=\"\" context=\"PlayList\" targets=[index:\"2\", operation:\"fade\"] "
     "parameters=[\"0\"]\n"},
    {"SetEffect",
     "<mop><setEffect><parameters><parameter>5</parameter></parameters><targets>"
     "<target type=\"key\">mix</target></targets></setEffect><setEffect/></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: setEffect destination=\"\" targets=[key:\"mix\"] parameters=[\"5\"]\n"
     "1: setEffect destination=\"\" targets=null parameters=null\n"},
    {"ResetEffectReadsParametersOnly",
     "<mop><resetEffect><targets><target>x</target></targets><parameters><parameter>1"
     "</parameter></parameters></resetEffect></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: resetEffect destination=\"\" parameters=[\"1\"]\n"},
    {"SelectEffect",
     "<mop><selectEffect effectNumber=\"7\">own text<parameters><parameter>a</parameter>"
     "</parameters></selectEffect><selectEffect>9</selectEffect></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: selectEffect destination=\"\" effectNumber=\"7\" parameters=[\"a\"]\n"
     "1: selectEffect destination=\"\" effectNumber=\"\" parameters=null\n"},
};
// Keeps the load rules and the effect rules in one group, since both read the same targets and
// parameters elements.
INSTANTIATE_TEST_SUITE_P(LoadsAndEffects, Documents, ::testing::ValuesIn(kLoadsAndEffects),
                         [](const auto &info) { return std::string(info.param.name); });

// getCurrent reads parameter elements that are direct children, and the last one wins; inside a
// parameters element they are not seen. A parameter turns getCurrentMovie into CurrentLinkMovie,
// while getCurrentTarget with context PlayList stays CurrentMovie and keeps it. OnAirContents
// without a parameter gets "0". A swap needs at least two parameters and turnOff at least one,
// counted in the last parameters element: two followed by a list of one drops the swap. Both use
// LinkMovie when no context is given.
const DocumentCase kCurrentAndLinks[] = {
    {"GetCurrentMovie", "<mop><getCurrentMovie tagID=\"m\"/></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getCurrent destination=\"\" tagID=\"m\" Current=CurrentMovie parameter=null\n"},
    {"GetCurrentMovieWithParameterIsLinkMovie",
     "<mop><getCurrentMovie><parameter>1</parameter><parameter>2</parameter></getCurrentMovie>"
     "</mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: getCurrent destination=\"\" tagID=\"\" Current=CurrentLinkMovie parameter=\"2\"\n"},
    {"GetCurrentOnAirContentsGetsRowZero",
     "<mop><getCurrentOnAirContents/><getCurrentTarget context=\"OnAirContents\"/>"
     "<getCurrentOnAirContents><parameter>4</parameter></getCurrentOnAirContents></mop>",
     "result=true parsed=true version=\"\" methods=3\n"
     "0: getCurrent destination=\"\" tagID=\"\" Current=CurrentOnAirContents parameter=\"0\"\n"
     "1: getCurrent destination=\"\" tagID=\"\" Current=CurrentOnAirContents parameter=\"0\"\n"
     "2: getCurrent destination=\"\" tagID=\"\" Current=CurrentOnAirContents parameter=\"4\"\n"},
    {"GetCurrentTargetContexts",
     "<mop><getCurrentTarget/><getCurrentTarget context=\"Effect\"/>"
     "<getCurrentTarget context=\"RepeatEffect\"/><getCurrentTarget context=\"LinkMovie\"/>"
     "<getCurrentTarget context=\"PlayList\"><parameter>1</parameter></getCurrentTarget></mop>",
     "result=true parsed=true version=\"\" methods=5\n"
     "0: getCurrent destination=\"\" tagID=\"\" Current=CurrentMovie parameter=null\n"
     "1: getCurrent destination=\"\" tagID=\"\" Current=CurrentMovie parameter=null\n"
     "2: getCurrent destination=\"\" tagID=\"\" Current=CurrentEffect parameter=null\n"
     "3: getCurrent destination=\"\" tagID=\"\" Current=CurrentLinkMovie parameter=null\n"
     "4: getCurrent destination=\"\" tagID=\"\" Current=CurrentMovie parameter=\"1\"\n"},
    {"GetCurrentReadsDirectParametersOnly",
     "<mop><getCurrentEffect><parameters><parameter>1</parameter></parameters>"
     "</getCurrentEffect><getCurrentMovie><parameters><parameter>1</parameter></parameters>"
     "</getCurrentMovie></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: getCurrent destination=\"\" tagID=\"\" Current=CurrentEffect parameter=null\n"
     "1: getCurrent destination=\"\" tagID=\"\" Current=CurrentMovie parameter=null\n"},
    {"SwapNeedsTwoParameters",
     "<mop><swapConnect><parameters><parameter>0</parameter><parameter>1</parameter>"
     "</parameters></swapConnect><swapLinkConnect context=\"PlayList\"><parameters>"
     "<parameter>a</parameter><parameter>b</parameter><parameter>c</parameter></parameters>"
     "</swapLinkConnect><swapConnect><parameters><parameter>0</parameter></parameters>"
     "</swapConnect><swapConnect/></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: swapConnect destination=\"\" context=\"LinkMovie\" parameters=[\"0\", \"1\"]\n"
     "1: swapConnect destination=\"\" context=\"PlayList\" parameters=[\"a\", \"b\", \"c\"]\n"},
    {"SwapCountsTheLastParametersChild",
     "<mop><swapConnect><parameters><parameter>0</parameter><parameter>1</parameter>"
     "</parameters><parameters><parameter>2</parameter></parameters></swapConnect></mop>",
     "result=true parsed=true version=\"\" methods=0\n"},
    {"TurnOffNeedsOneParameter",
     "<mop><turnOff><parameters/></turnOff><turnOff/><turnOffConnect><parameters>"
     "<parameter>2</parameter></parameters></turnOffConnect><turnOffLinkConnect context=\"X\">"
     "<parameters><parameter>3</parameter></parameters></turnOffLinkConnect></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: turnOff destination=\"\" context=\"LinkMovie\" parameters=[\"2\"]\n"
     "1: turnOff destination=\"\" context=\"X\" parameters=[\"3\"]\n"},
};
// Rows that expect methods=0 still expect result=true: a swap or turnOff with too few parameters
// is skipped and does not fail the document.
INSTANTIATE_TEST_SUITE_P(CurrentAndLinks, Documents, ::testing::ValuesIn(kCurrentAndLinks),
                         [](const auto &info) { return std::string(info.param.name); });

// Documents as the suite's own programs write them: the editor's takes, the
// MOML client's connection, a MIDI composition and the player's saved state.
const DocumentCase kWrittenBySuite[] = {
    {"EditorRepeatEffectTake",
     "<mop><send><setEffect><fade target=\"0\" count=\"3\" >50</fade><blur target=\"0\" >x</blur>"
     "</setEffect></send></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: send destination=\"\" Data=\"<setEffect><fade target=\\\"0\\\" count=\\\"3\\\">50</fade>"
     "<blur target=\\\"0\\\">x</blur></setEffect>\"\n"},
    {"EditorPlayListTake",
     "<mop><send><load>movie.swf</load><gotoAndPlay>start</gotoAndPlay></send>"
     "<load><targets><target type=\"key\">L</target></targets><parameters><parameter>0</parameter>"
     "</parameters></load><setEffect><targets><target>2</target></targets><parameters>"
     "<parameter>1</parameter></parameters></setEffect><selectEffect effectNumber=\"4\" >"
     "<parameters><parameter>0</parameter></parameters></selectEffect></mop>",
     "result=true parsed=true version=\"\" methods=4\n"
     "0: send destination=\"\" Data=\"<load>movie.swf</load><gotoAndPlay>start</gotoAndPlay>\"\n"
     "1: load destination=\"\" context=\"LinkMovie\" targets=[key:\"L\"] parameters=[\"0\"]\n"
     "2: setEffect destination=\"\" targets=[index:\"2\"] parameters=[\"1\"]\n"
     "3: selectEffect destination=\"\" effectNumber=\"4\" parameters=[\"0\"]\n"},
    {"EditorTakeOfAnEmptyRow", "<mop><send></send></mop>",
     "result=true parsed=true version=\"\" methods=0\n"},
    {"ClientConnectWithNotify",
     "<mop><connect><name>REPOSITORY</name><entry>e1</entry><encoding>ShiftJIS</encoding>"
     "<notify><state>False</state><result>True</result></notify></connect></mop>",
     "result=true parsed=true version=\"\" methods=1\n"
     "0: connection destination=\"e1\" tagID=\"\" ServiceName=\"REPOSITORY\" EntryName=\"e1\" "
     "Encoding=etShiftJIS notifyState=false notifyResult=true\n"},
    {"MidiComposition",
     "<mop><selectEffect effectNumber=\"2\"><parameters><parameter>0</parameter><parameter>1"
     "</parameter></parameters></selectEffect><send><setEffect><fade target=\"0,1\" >64</fade>"
     "</setEffect></send></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: selectEffect destination=\"\" effectNumber=\"2\" parameters=[\"0\", \"1\"]\n"
     "1: send destination=\"\" Data=\"<setEffect><fade "
     "target=\\\"0,1\\\">64</fade></setEffect>\"\n"},
    {"PlayerSavedState",
     "<mop><load context=\"PlayList\"><targets><target type=\"key\">PlayList</target>"
     "<target type=\"key\">title</target><target type=\"key\">B</target>"
     "<target type=\"key\">parameter</target><target type=\"Index\">3</target></targets>"
     "<parameters><parameter>0</parameter></parameters></load><load context=\"LinkMovie\">"
     "<targets><target type=\"Index\">0</target></targets><parameters><parameter>m.swf"
     "</parameter></parameters></load></mop>",
     "result=true parsed=true version=\"\" methods=2\n"
     "0: load destination=\"\" context=\"PlayList\" targets=[key:\"PlayList\", key:\"title\", "
     "key:\"B\", key:\"parameter\", index:\"3\"] parameters=[\"0\"]\n"
     "1: load destination=\"\" context=\"LinkMovie\" targets=[index:\"0\"] "
     "parameters=[\"m.swf\"]\n"},
};
// These rows guard several rules at once. The blank before ">" in the input disappears from Data
// because the markup is written anew from the DOM. A load inside a send is payload, not a method,
// so "EditorPlayListTake" has 4 methods and not 5. The type "Index" with a capital is no known
// name, but falls back to index and so gives the wanted type.
INSTANTIATE_TEST_SUITE_P(WrittenBySuite, Documents, ::testing::ValuesIn(kWrittenBySuite),
                         [](const auto &info) { return std::string(info.param.name); });

// Encoding names compare without regard to case; a name the parser does not
// know is told apart from Shift-JIS so that the player can refuse it.
TEST(Connection, EncodingWords) {
    // Each element text is placed inside a connection. Blanks around the name are ignored. An
    // empty encoding element and a missing one both mean Shift-JIS, not unknown. The last two rows
    // repeat the element in both orders to show that the later one decides alone: an unknown name
    // replaces a known one, and a known name replaces an unknown one.
    const struct {
        const char *element;
        EncodingType expected;
    } cases[] = {
        {"<encoding>utf-8</encoding>", etUTF8},
        {"<encoding> utf-8 </encoding>", etUTF8},
        {"<encoding>UTF-8</encoding>", etUTF8},
        {"<encoding>Utf-8</encoding>", etUTF8},
        {"<encoding>UTF8</encoding>", etUTF8},
        {"<encoding>SJIS</encoding>", etShiftJIS},
        {"<encoding>Shift_JIS</encoding>", etShiftJIS},
        {"<encoding>ShiftJIS</encoding>", etShiftJIS},
        {"<encoding>shiftjis</encoding>", etShiftJIS},
        {"<encoding>Windows-31J</encoding>", etShiftJIS},
        {"<encoding>cp932</encoding>", etShiftJIS},
        {"<encoding/>", etShiftJIS},
        {"", etShiftJIS},
        {"<encoding>EUC-JP</encoding>", etUnknownEncoding},
        {"<encoding>utf-16</encoding>", etUnknownEncoding},
        {"<encoding>utf-8</encoding><encoding>x</encoding>", etUnknownEncoding},
        {"<encoding>x</encoding><encoding>utf-8</encoding>", etUTF8},
    };
    // A new parser for each row keeps a value from the previous row from hiding a missing
    // assignment.
    for (const auto &c : cases) {
        auto parser =
            parseText(std::string("<mop><connection>") + c.element + "</connection></mop>");
        ASSERT_TRUE(parser);
        // The connection is the sole child of the root, so it must be the method at index 0.
        auto connection = methodAt<_MOPConnectionMethod>(parser.get(), 0);
        ASSERT_TRUE(connection) << c.element;
        EncodingType encoding = EncodingType(-1);
        ASSERT_EQ(connection->get_Encoding(&encoding), S_OK);
        EXPECT_EQ(encoding, c.expected) << c.element;
    }
}

// A parser that has read nothing has no method list at all, so the text says none and not 0. Code
// that takes the methods from a new parser must be ready for null.
TEST(Parser, StartsEmpty) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    ASSERT_TRUE(parser);
    // The result shown is the value passed in here, not something read from the parser; parsed and
    // version are the parser's own state.
    EXPECT_EQ(kiv::mop::describeParser(parser.get(), VARIANT_FALSE),
              "result=false parsed=false version=\"\" methods=none\n");
}

// Text directly under the root normally ends the parse with result false, as the row
// "TextBeforeFirstMethod" shows. Indentation consists of text too, so this holds only while white
// space between elements is dropped before the root's children are examined.
TEST(Parser, IndentationDoesNotChangeTheDocument) {
    const char *compact = "<mop version=\"1\"><connection><name>VJOUT</name></connection>"
                          "<load context=\"LinkMovie\"><targets><target>1</target></targets>"
                          "<parameters><parameter>a</parameter></parameters></load></mop>";
    // Mixes CRLF, LF, blanks and a tab, and adds an XML declaration, so that several kinds of
    // white space are covered at every depth.
    const char *indented = "<?xml version=\"1.0\"?>\r\n<mop version=\"1\">\n"
                           "  <connection>\n    <name>VJOUT</name>\n  </connection>\n"
                           "\t<load context=\"LinkMovie\">\n    <targets>\n"
                           "      <target>1</target>\n    </targets>\n    <parameters>\n"
                           "      <parameter>a</parameter>\n    </parameters>\n  </load>\n"
                           "</mop>\n";
    std::string expected = dump(compact);
    EXPECT_EQ(dump(indented), expected);
    // Guards against both documents failing in the same way: two texts that say methods=none would
    // also be equal.
    EXPECT_NE(expected.find("methods=2"), std::string::npos);
}

// Loads several documents into one parser, where order matters: each expected text depends on what
// the calls before it left behind. Moving or removing one call changes the values that later ones
// should show.
TEST(Parser, StateAcrossDocuments) {
    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    ASSERT_TRUE(parser);
    // Captures the parser by reference, so every call works on the same object and not on a new
    // one as dump does.
    auto load = [&](const char *xml) {
        // Starts as true, so that a failed load must actively write false to satisfy the
        // comparison.
        VARIANT_BOOL result = VARIANT_TRUE;
        EXPECT_EQ(parser->loadXML(bstr(xml), &result), S_OK);
        return kiv::mop::describeParser(parser.get(), result);
    };
    EXPECT_EQ(load("<mop version=\"2.0\"><load/></mop>"),
              "result=true parsed=true version=\"2.0\" methods=1\n"
              "0: load destination=\"\" context=\"PlayList\" targets=null parameters=[\"0\"]\n");
    // Version stays without the attribute; a malformed document drops the
    // methods but leaves `parsed` as it was.
    EXPECT_EQ(load("<mop/>"), "result=true parsed=true version=\"2.0\" methods=0\n");
    // An unclosed root is not well formed. The methods of the previous document are gone, but
    // parsed=true is left over from it, so parsed alone does not say whether the last call
    // succeeded.
    EXPECT_EQ(load("<mop"), "result=false parsed=true version=\"2.0\" methods=none\n");
    // A readable document with the wrong root does reset parsed to false, unlike a malformed one.
    // The version 2.0 survives both.
    EXPECT_EQ(load("<other/>"), "result=false parsed=false version=\"2.0\" methods=none\n");
    // An empty version attribute is a value and replaces 2.0 with "", whereas a missing attribute
    // left it alone. It also sets parsed back to true, which the next call then leaves unchanged.
    EXPECT_EQ(load("<mop version=\"\"/>"), "result=true parsed=true version=\"\" methods=0\n");
    // A refused document type is an unreadable document: nothing of it is read.
    EXPECT_EQ(load("<!DOCTYPE mop><mop version=\"9\"/>"),
              "result=false parsed=true version=\"\" methods=none\n");
    // A version written by the caller behaves like one read from a document: it stays until a
    // document with a version attribute replaces it.
    EXPECT_EQ(parser->put_version(bstr("set")), S_OK);
    // The root is right but holds text, so there is a method list with nothing in it: methods=0,
    // parsed=false.
    EXPECT_EQ(load("<mop>x</mop>"), "result=false parsed=false version=\"set\" methods=0\n");
}

// A caller may keep the method list and drop the parser. The values must have been copied out of
// the DOM while parsing, because a method that still pointed to a node would keep the whole
// document alive.
TEST(Parser, MethodsOutliveTheParserAndTheDocument) {
    ComPtr<_MOPMethods> methods;
    {
        // Lives in an inner scope so that the parser is released before the checks; the method
        // list declared outside is then the one reference left.
        auto parser = parseText("<mop><load><targets><target>1</target></targets></load></mop>");
        ASSERT_TRUE(parser);
        parser->get_methods(methods.put());
    }
    ASSERT_TRUE(methods);
    // No DOM object is left alive behind the method objects.
    void *dom = ::dlopen((std::string(KIV_TEST_MODULE_DIR) + "/libkivmsxml.so").c_str(),
                         RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD loads nothing: it returns a handle if the library is already in the process and
    // null otherwise. A null handle would mean that the test is asking about the wrong module. The
    // handle is given back with dlclose after the question.
    ASSERT_TRUE(dom);
    auto canUnload = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(dom, "DllCanUnloadNow"));
    ASSERT_TRUE(canUnload);
    // S_OK is the COM answer for a module with no live objects left; one surviving document or
    // node would give S_FALSE. The answer covers the whole process, so a DOM object leaked by an
    // earlier test would show up here as well.
    EXPECT_EQ(canUnload(), S_OK);
    ::dlclose(dom);
    ComPtr<IDispatch> method;
    // Reading target and parameter now shows that the values themselves survived, not just the
    // list object.
    ASSERT_EQ(methods->get_Item(0, method.put()), S_OK);
    EXPECT_EQ(
        kiv::mop::describeMethod(method.get()),
        "load destination=\"\" context=\"PlayList\" targets=[index:\"1\"] parameters=[\"0\"]");
}

TEST(Parser, ReadsFilesByTheirDeclaredEncoding) {
    // An edited file, and a session file as the player writes it (the
    // declaration with a blank before "?>" and the document right after it).
    const char *declarations[] = {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\r\n",
                                  "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>"};
    // Both rounds write the same path, the second replacing the first, and expect the same text.
    for (const char *declaration : declarations) {
        SCOPED_TRACE(declaration);
        auto path = tempDir() / "request.mop";
        {
            // "漢字" in code page 932.
            std::string bytes = std::string(declaration) +
                                "<mop><getList><parameters><parameter>\x8a\xbf\x8e\x9a</parameter>"
                                "</parameters></getList></mop>";
            // The four bytes of the parameter are two characters of two bytes each. They are not
            // valid UTF-8, so the text can come out right only if the declared encoding is used.
            std::FILE *f = std::fopen(path.c_str(), "wb");
            ASSERT_TRUE(f);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            // Closing flushes the buffered bytes; the parser opens the file by its path and would
            // otherwise find it incomplete.
            std::fclose(f);
        }
        auto parser = create<_MOPParser>("kivMOP.MOPParser");
        ASSERT_TRUE(parser);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(parser->load(bstr(path.string()), &result), S_OK);
        EXPECT_EQ(kiv::mop::describeParser(parser.get(), result),
                  "result=true parsed=true version=\"\" methods=1\n"
                  "0: getList destination=\"\" tagID=\"\" targets=null parameters=[\"漢字\"]\n");
        // Uses the parser that has just succeeded. A missing file is reported through the result
        // and not through the return code, which stays S_OK. As with malformed text, the methods
        // are dropped and parsed remains true.
        ASSERT_EQ(parser->load(bstr((tempDir() / "missing.mop").string()), &result), S_OK);
        EXPECT_EQ(kiv::mop::describeParser(parser.get(), result),
                  "result=false parsed=true version=\"\" methods=none\n");
    }
}

// load takes a path or a URL: a file URL naming a local file (percent
// escapes decoded) is read like its path.
TEST(Parser, LoadReadsALocalFileUrl) {
    // Both the folder and the file name contain a blank, so that the URL needs an escape in more
    // than one part of the path.
    const auto folder = tempDir() / "file url";
    // Creates the missing folder and accepts one that already exists.
    std::filesystem::create_directories(folder);
    {
        std::FILE *f = std::fopen((folder / "request 1.mop").c_str(), "wb");
        ASSERT_TRUE(f);
        const std::string bytes = "<mop><getList/></mop>";
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string escaped = "file://";
    for (char c : (folder / "request 1.mop").string())
        escaped += c == ' ' ? std::string("%20") : std::string(1, c);
    for (const std::string &url : {escaped, "file://localhost" + escaped.substr(7)}) {
        SCOPED_TRACE(url);
        // A new parser for each URL, so the second form cannot pass on methods left from the
        // first.
        auto parser = create<_MOPParser>("kivMOP.MOPParser");
        ASSERT_TRUE(parser);
        VARIANT_BOOL result = VARIANT_FALSE;
        ASSERT_EQ(parser->load(bstr(url), &result), S_OK);
        EXPECT_EQ(kiv::mop::describeParser(parser.get(), result),
                  "result=true parsed=true version=\"\" methods=1\n"
                  "0: getList destination=\"\" tagID=\"\" targets=null parameters=null\n");
    }
}

// Requests come from the network as text; load takes paths and file URLs
// and never fetches anything else, so a listener on loopback sees no
// connection.
TEST(Parser, LoadNeverFetchesAUrl) {
    // Non-blocking, because the accept at the end is expected to find nobody; a blocking socket
    // would hang the test in exactly the case that should pass.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0 from the zero initialisation, which asks the system for a free one.
    // Loopback keeps the listener out of reach of other machines.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    // Listening is enough for the check. The system completes an incoming connection and queues it
    // without an accept, so an attempt made during load would still be found afterwards.
    ASSERT_EQ(::listen(listener, 1), 0);
    // Replaces the 0 in the address with the port that was really assigned; the URL below needs
    // it, converted from network byte order.
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length), 0);
    std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/mop.xml";

    auto parser = create<_MOPParser>("kivMOP.MOPParser");
    ASSERT_TRUE(parser);
    VARIANT_BOOL result = VARIANT_TRUE;
    // The parser treats an http address as an unreadable document: the call itself succeeds, and
    // the result must change from the preset true to false.
    ASSERT_EQ(parser->load(bstr(url), &result), S_OK);
    EXPECT_EQ(result, VARIANT_FALSE);
    // A negative answer alone could also be a socket fault. EAGAIN or EWOULDBLOCK in errno says
    // that the queue was empty, so errno has to be read before another system call can change it.
    EXPECT_LT(::accept(listener, nullptr, nullptr), 0);
    EXPECT_TRUE(errno == EAGAIN || errno == EWOULDBLOCK);
    ::close(listener);
}

// Counts and positions are not limited to 16 bits.
TEST(Parser, MoreThan32767ChildrenAndParameters) {
    // Lies above 32767, the largest signed 16-bit value. A 16-bit counter would turn 40000 into
    // 40000 - 65536 = -25536.
    constexpr int n = 40000;
    std::string xml = "<mop><getList><parameters>";
    // Each parameter holds its own position as text, so that a wrong member found at the end can
    // be recognised by its key.
    for (int i = 0; i < n; ++i)
        xml += "<parameter>" + std::to_string(i) + "</parameter>";
    xml += "</parameters></getList>";
    // Adds as many children again under the root, because the list of methods and the list of
    // parameters are counted separately and either could overflow.
    for (int i = 0; i < n; ++i)
        xml += "<getValue/>";
    xml += "</mop>";
    VARIANT_BOOL result = VARIANT_FALSE;
    auto parser = parseText(xml, &result);
    ASSERT_TRUE(parser);
    EXPECT_EQ(result, VARIANT_TRUE);
    ComPtr<_MOPMethods> methods;
    ASSERT_EQ(parser->get_methods(methods.put()), S_OK);
    LONG count = 0;
    methods->get_Count(&count);
    // The getList comes first, followed by n getValue elements, which makes 40001 methods.
    EXPECT_EQ(count, n + 1);
    ComPtr<IDispatch> last;
    // With n + 1 methods, index n = 40000 is the last one and must be a getValue; index 0 is the
    // getList fetched next.
    EXPECT_EQ(methods->get_Item(n, last.put()), S_OK);
    EXPECT_TRUE(last.as<_MOPGetValueMethod>());
    auto list = methodAt<_MOPGetListMethod>(parser.get(), 0);
    ASSERT_TRUE(list);
    ComPtr<_MOPListParameters> parameters;
    list->get_parameters(parameters.put());
    ASSERT_TRUE(parameters);
    parameters->get_Count(&count);
    // Reuses count, which now holds the number of parameters: exactly n, without the extra one of
    // the method list.
    EXPECT_EQ(count, n);
    ComPtr<_MOPListParameter> parameter;
    ASSERT_EQ(parameters->get_Item(n - 1, parameter.put()), S_OK);
    Bstr key;
    parameter->get_Key(key.put());
    // The last parameter is at index 39999 and was written as the text "39999", so index and
    // content must agree even far beyond the 16-bit range.
    EXPECT_EQ(key.utf8(), std::to_string(n - 1));
}

} // namespace
