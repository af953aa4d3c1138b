// Node lists, typed lists and the named node map, driven by tables of cases.
#include "TestSupport.h"

#include "kivcom/object.h"

#include <gtest/gtest.h>

#include <map>

namespace pl2test {
namespace {

using Ids = std::vector<std::string>;

// Nodes a case refers to by letter: A, B, C and D are distinct nodes of one
// library (PL0..PL3); T is a twin of A (another node with A's identifier,
// made after the issuer was replaced); N is null.
class NodeSet {
  public:
    // The order matters. A to D use up PL0 to PL3 of the first issuer, then a fresh issuer starts
    // counting again, so the next node made, T, gets PL0 like A. Making T earlier would give it an
    // identifier of its own and leave the twin cases with nothing to test.
    NodeSet() {
        library = newLibrary();
        for (const char *name : {"A", "B", "C", "D"})
            nodes[name] = makeStack(name);
        ComPtr<IPlayListIDIssuer> issuer = create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer");
        library->putref_idIssuer(issuer.get());
        nodes["T"] = makeStack("T");
    }
    // Returns a borrowed pointer: the map keeps the reference, so it stays good as long as the
    // NodeSet does. A letter that is neither 'N' nor in the map makes at() throw
    // std::out_of_range, so a mistyped table row fails instead of passing as null.
    IPlayListNode *operator[](char name) const {
        if (name == 'N')
            return nullptr;
        return nodes.at(std::string(1, name)).get();
    }
    ComPtr<IPlayListLibrary> library;

  private:
    ComPtr<IPlayListNode> makeStack(const char *tag) {
        ComPtr<IPlayListStack> stack;
        library->createStack(bstr(tag), stack.put());
        return stack.as<IPlayListNode>();
    }
    // Holds one reference to each node under its one-letter tag, which keeps the raw pointers from
    // operator[] valid even after a list has dropped the node.
    std::map<std::string, ComPtr<IPlayListNode>> nodes;
};

enum class Op { Add, InsertBefore, Remove, Item };

struct ListCase {
    const char *name;
    const char *members; // letters added first, in order
    Op op;
    // For Item, '#' stands for the current count, the first index past the end; indexOf does the
    // conversion.
    char node; // argument node (or index digit for Item; '-' for -1)
    // Read by InsertBefore alone, where 'N' means a null reference; the other operations fill it
    // with 'N'.
    char ref;
    HRESULT hr;
    char result; // expected result node, 'N' for null
    // Letters the list must hold after the call, in order, so a refused call is also checked for
    // leaving the list as it was.
    const char *after;
};

// Spells the list as letters by comparing node pointers, not identifiers, so A and its twin T read
// differently although both are PL0. A member that is not in the set adds no letter, which makes
// the string too short and the comparison fail.
std::string lettersOf(IPlayListNodeList *list, const NodeSet &nodes) {
    std::string letters;
    for (LONG i = 0; i < countOf(list); ++i) {
        ComPtr<IPlayListNode> member;
        list->get_item(i, member.put());
        for (char c : std::string("ABCDT"))
            if (member.get() == nodes[c])
                letters += c;
    }
    return letters;
}

// Turns the one-character index of a table row into a number: '-' gives -1, '#' gives count, and
// '1' gives '1' - '0' = 1. Only single digits can be written this way.
LONG indexOf(char c, LONG count) {
    return c == '-' ? -1 : c == '#' ? count : LONG(c - '0');
}

// In the plain interface a refused add or insertBefore answers S_FALSE with a null result, while
// remove answers S_OK even if nothing was removed. Two rules meet in the T rows: a new element is
// checked by identifier, so T clashes with A, but a reference or a node to remove is looked up by
// pointer, so T is not found in "AB".
const ListCase plainCases[] = {
    {"add to an empty list", "", Op::Add, 'A', 'N', S_OK, 'A', "A"},
    {"add appends", "AB", Op::Add, 'C', 'N', S_OK, 'C', "ABC"},
    {"add of a member again is refused", "AB", Op::Add, 'A', 'N', S_FALSE, 'N', "AB"},
    {"add of null is refused", "A", Op::Add, 'N', 'N', S_FALSE, 'N', "A"},
    {"add of another node with a member's identifier is refused", "AB", Op::Add, 'T', 'N', S_FALSE,
     'N', "AB"},
    {"insertBefore a member", "AB", Op::InsertBefore, 'C', 'B', S_OK, 'C', "ACB"},
    {"insertBefore the first member", "AB", Op::InsertBefore, 'C', 'A', S_OK, 'C', "CAB"},
    {"insertBefore null appends", "AB", Op::InsertBefore, 'C', 'N', S_OK, 'C', "ABC"},
    {"insertBefore a non-member is refused", "AB", Op::InsertBefore, 'C', 'D', S_FALSE, 'N', "AB"},
    {"insertBefore finds the reference by identity, not identifier", "AB", Op::InsertBefore, 'C',
     'T', S_FALSE, 'N', "AB"},
    {"insertBefore of a duplicate is refused", "AB", Op::InsertBefore, 'B', 'A', S_FALSE, 'N',
     "AB"},
    {"remove gives the following member", "ABC", Op::Remove, 'A', 'N', S_OK, 'B', "BC"},
    {"remove of the last member gives null", "ABC", Op::Remove, 'C', 'N', S_OK, 'N', "AB"},
    {"remove of a non-member changes nothing", "AB", Op::Remove, 'D', 'N', S_OK, 'N', "AB"},
    {"remove finds by identity, not identifier", "AB", Op::Remove, 'T', 'N', S_OK, 'N', "AB"},
    {"remove of null changes nothing", "AB", Op::Remove, 'N', 'N', S_OK, 'N', "AB"},
    {"item at an index", "ABC", Op::Item, '1', 'N', S_OK, 'B', "ABC"},
    {"item at -1 is null", "ABC", Op::Item, '-', 'N', S_OK, 'N', "ABC"},
    {"item at count is null", "ABC", Op::Item, '#', 'N', S_OK, 'N', "ABC"},
};

class PlayListPlainListCases : public ::testing::TestWithParam<ListCase> {};

// Builds a new library and list for each row, so identifiers start at PL0 again and no row depends
// on another. The row's members are added, one operation is run, and then its code, its result and
// the whole list are compared.
TEST_P(PlayListPlainListCases, Run) {
    const ListCase &c = GetParam();
    SCOPED_TRACE(c.name);
    NodeSet nodes;
    auto list = create<IPlayListStacks>("KIVPL2.PlayListStacks").as<IPlayListNodeList>();
    // The plain list inside every typed list; its own class is not creatable.
    ASSERT_TRUE(list);
    for (char m : std::string(c.members))
        ASSERT_EQ(list->add(nodes[m], ComPtr<IPlayListNode>().put()), S_OK);
    ComPtr<IPlayListNode> result;
    // No row expects E_FAIL, so an operation that the switch does not handle fails the test.
    HRESULT hr = E_FAIL;
    switch (c.op) {
    case Op::Add:
        hr = list->add(nodes[c.node], result.put());
        break;
    case Op::InsertBefore:
        hr = list->insertBefore(nodes[c.node], nodes[c.ref], result.put());
        break;
    case Op::Remove:
        hr = list->remove(nodes[c.node], result.put());
        break;
    case Op::Item:
        // The count is read after the members are in, so for "ABC" the '#' row asks for index 3.
        hr = list->get_item(indexOf(c.node, countOf(list.get())), result.put());
        break;
    }
    EXPECT_EQ(hr, c.hr);
    // For a result of 'N' the set gives nullptr, so this also checks that refused calls hand back
    // nothing.
    EXPECT_EQ(result.get(), nodes[c.result]);
    EXPECT_EQ(lettersOf(list.get(), nodes), c.after);
}

// Test names may hold only letters, digits and underscores, so rows are named case0, case1 and so
// on; the readable name is shown by SCOPED_TRACE when a check fails.
INSTANTIATE_TEST_SUITE_P(PlayListNodeList, PlayListPlainListCases, ::testing::ValuesIn(plainCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

// The typed members: refused elements come back with S_FALSE, item answers
// S_FALSE, a null element is no refusal.
const ListCase typedCases[] = {
    {"add", "A", Op::Add, 'B', 'N', S_OK, 'B', "AB"},
    {"add of a member again hands it back with S_FALSE", "AB", Op::Add, 'A', 'N', S_FALSE, 'A',
     "AB"},
    {"add of a twin hands it back with S_FALSE", "AB", Op::Add, 'T', 'N', S_FALSE, 'T', "AB"},
    {"add of null", "A", Op::Add, 'N', 'N', S_OK, 'N', "A"},
    {"insertBefore", "AB", Op::InsertBefore, 'C', 'A', S_OK, 'C', "CAB"},
    {"insertBefore a non-member hands the element back with S_FALSE", "AB", Op::InsertBefore, 'C',
     'D', S_FALSE, 'C', "AB"},
    {"remove gives the following member", "ABC", Op::Remove, 'B', 'N', S_OK, 'C', "AC"},
    {"remove of the last member", "AB", Op::Remove, 'B', 'N', S_OK, 'N', "A"},
    {"remove of a non-member", "AB", Op::Remove, 'C', 'N', S_OK, 'N', "AB"},
    {"item answers S_FALSE", "AB", Op::Item, '0', 'N', S_FALSE, 'A', "AB"},
    {"item out of range answers S_FALSE and null", "AB", Op::Item, '#', 'N', S_FALSE, 'N', "AB"},
};

// A separate fixture is needed because an instantiation runs every TEST_P of its fixture; with a
// shared one, the typed rows would also run against the plain interface, which answers
// differently.
class PlayListTypedListCases : public ::testing::TestWithParam<ListCase> {};

// Same steps as the plain run, but the IPlayListStack argument types pick the typed overloads. The
// codes differ: a refused element is handed back instead of null, and item answers S_FALSE even
// when it finds a stack.
TEST_P(PlayListTypedListCases, Run) {
    const ListCase &c = GetParam();
    SCOPED_TRACE(c.name);
    NodeSet nodes;
    auto stacks = create<IPlayListStacks>("KIVPL2.PlayListStacks");
    ASSERT_TRUE(stacks);
    // Gives an owning pointer, which as a temporary lives until the end of the full expression and
    // so through the list call it is passed to. Null is handled apart, so the letter N reaches the
    // list as a null stack.
    auto asStack = [&](char name) {
        return nodes[name] ? ComPtr<IPlayListNode>(nodes[name]).as<IPlayListStack>()
                           : ComPtr<IPlayListStack>();
    };
    for (char m : std::string(c.members))
        ASSERT_EQ(stacks->add(asStack(m).get(), ComPtr<IPlayListStack>().put()), S_OK);
    ComPtr<IPlayListStack> result;
    HRESULT hr = E_FAIL;
    switch (c.op) {
    case Op::Add:
        hr = stacks->add(asStack(c.node).get(), result.put());
        break;
    case Op::InsertBefore:
        hr = stacks->insertBefore(asStack(c.node).get(), asStack(c.ref).get(), result.put());
        break;
    case Op::Remove:
        hr = stacks->remove(asStack(c.node).get(), result.put());
        break;
    case Op::Item:
        hr = stacks->get_item(indexOf(c.node, countOf(stacks.get())), result.put());
        break;
    }
    EXPECT_EQ(hr, c.hr);
    // The result is turned back into IPlayListNode so that it is compared through the same
    // interface as the pointers in the set.
    EXPECT_EQ(result.as<IPlayListNode>().get(), nodes[c.result]);
    EXPECT_EQ(lettersOf(stacks.get(), nodes), c.after);
}

INSTANTIATE_TEST_SUITE_P(PlayListTypedList, PlayListTypedListCases, ::testing::ValuesIn(typedCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(PlayListTypedList, TakesAnyNodeAndGivesNullForOtherKinds) {
    auto library = newLibrary();
    ComPtr<IPlayListShelf> shelf;
    library->createShelf(bstr("shelf"), shelf.put());
    auto stacks = create<IPlayListStacks>("KIVPL2.PlayListStacks");
    ComPtr<IPlayListNode> added;
    // The IPlayListNode arguments select the overload taken from the plain list, which accepts a
    // shelf in a list of stacks.
    EXPECT_EQ(stacks->add(shelf.as<IPlayListNode>().get(), added.put()), S_OK);
    EXPECT_EQ(countOf(stacks.get()), 1);
    ComPtr<IPlayListStack> asStack;
    // The typed item call answers S_FALSE for a stack as well, so the code does not tell a caller
    // that the member is of another kind; only the null pointer does.
    EXPECT_EQ(stacks->get_item(0, asStack.put()), S_FALSE);
    EXPECT_FALSE(asStack);
    ComPtr<IPlayListNode> asNode;
    // Read through the node overload, the same member is there, which shows that the null above
    // came from the kind of the node and not from an empty slot.
    EXPECT_EQ(stacks->get_item(0, asNode.put()), S_OK);
    EXPECT_EQ(asNode.get(), added.get());
}

TEST(PlayListTypedList, ElementThatIsNoNodeIsRefusedWithTheQueryError) {
    // The typed members query what they are given; an object that is no
    // node (here an issuer, passed as a caller without type checks would)
    // fails the call and changes nothing.
    auto issuer = create<IPlayListIDIssuer>("KIVPL2.PlayListIDIssuer");
    auto stacks = create<IPlayListStacks>("KIVPL2.PlayListStacks");
    // Every COM interface starts with the IUnknown methods, so the list can still call
    // QueryInterface through this pointer. Any stack method called through it would reach the
    // wrong function, so the list has to query first.
    auto *notAStack = reinterpret_cast<IPlayListStack *>(issuer.get());
    ComPtr<IPlayListStack> result;
    EXPECT_EQ(stacks->add(notAStack, result.put()), E_NOINTERFACE);
    // A null reference means append, so the element is the one argument that can make this call
    // fail.
    EXPECT_EQ(stacks->insertBefore(notAStack, nullptr, result.put()), E_NOINTERFACE);
    EXPECT_EQ(stacks->remove(notAStack, result.put()), E_NOINTERFACE);
    EXPECT_FALSE(result);
    EXPECT_EQ(countOf(stacks.get()), 0);
}

// Follows the identifiers through a refusal and a removal. C is refused and then accepted, so the
// refused call must not have left PL2 marked as taken. After A goes, its twin T can take PL0, and
// then A itself is the duplicate.
TEST(PlayListTypedList, RemovedNodeCanBeAddedAgainAndRefusedOneLater) {
    NodeSet nodes;
    auto list = create<IPlayListShelves>("KIVPL2.PlayListShelves");
    ComPtr<IPlayListNode> out;
    ASSERT_EQ(list->add(nodes['A'], out.put()), S_OK);
    ASSERT_EQ(list->add(nodes['B'], out.put()), S_OK);
    // A reference from another list is refused; the node can be added later.
    EXPECT_EQ(list->insertBefore(nodes['C'], nodes['D'], out.put()), S_FALSE);
    EXPECT_EQ(list->add(nodes['C'], out.put()), S_OK);
    ASSERT_EQ(list->remove(nodes['A'], out.put()), S_OK);
    EXPECT_EQ(list->add(nodes['T'], out.put()), S_OK) << "A's identifier left with A";
    EXPECT_EQ(list->add(nodes['A'], out.put()), S_FALSE) << "T now holds that identifier";
    // A, B, C loses A and gains T at the end, which leaves B, C, T: PL1, PL2, PL0.
    EXPECT_EQ(idsOf(list.get()), (Ids{"PL1", "PL2", "PL0"}));
}

// A node of another implementation, known by what its members answer.
class ForeignNode final : public kiv::com::ComObject<ForeignNode, IPlayListNode> {
  public:
    // The identifier given here is the one answer that varies between these nodes, so two objects
    // made with the same text are different nodes with equal identifiers.
    explicit ForeignNode(const char *id) : m_id(bstr(id)) {}
    HRESULT get_tagName(BSTR *pVal) override { return bstrOut(u"", pVal); }
    HRESULT put_tagName(BSTR) override { return S_OK; }
    HRESULT get_childNodes(IPlayListNodeList **pVal) override {
        *pVal = nullptr;
        return S_OK;
    }
    HRESULT putref_childNodes(IPlayListNodeList *) override { return S_OK; }
    HRESULT get_playListLibrary(IPlayListLibrary **pVal) override {
        *pVal = nullptr;
        return S_OK;
    }
    // Clears the out pointer before failing, so the caller is not left with a stale one.
    HRESULT cloneNode(VARIANT_BOOL, IPlayListNode **lpResult) override {
        *lpResult = nullptr;
        return E_NOTIMPL;
    }
    HRESULT get_creationIdentifier(BSTR *pVal) override { return bstrOut(m_id.view(), pVal); }

  private:
    // Allocates a new string for every call, which by COM convention the caller owns and frees;
    // m_id itself is never handed out.
    static HRESULT bstrOut(std::u16string_view text, BSTR *out) {
        *out = kiv::com::allocBstr(text);
        return S_OK;
    }
    Bstr m_id;
};

// Identifiers are compared alike whether a node is of this module or not.
TEST(PlayListNodeList, ForeignNodesShareTheIdentifiersOfOwnNodes) {
    // Clashes are tried in both directions: a foreign node against the library's A, and the
    // library's B against a foreign member. Each is refused while the identifier is held and
    // accepted once the holder has been removed.
    NodeSet nodes;
    auto list = create<IPlayListStacks>("KIVPL2.PlayListStacks").as<IPlayListNodeList>();
    ASSERT_TRUE(list);
    auto foreign = kiv::com::makeCom<ForeignNode>("PL0");
    auto other = kiv::com::makeCom<ForeignNode>("PL1");
    ComPtr<IPlayListNode> out;
    ASSERT_EQ(list->add(nodes['A'], out.put()), S_OK);
    EXPECT_EQ(list->add(foreign.get(), out.put()), S_FALSE) << "A holds PL0";
    ASSERT_EQ(list->add(other.get(), out.put()), S_OK);
    EXPECT_EQ(list->add(nodes['B'], out.put()), S_FALSE) << "the foreign node holds PL1";
    ASSERT_EQ(list->remove(other.get(), out.put()), S_OK);
    EXPECT_EQ(list->add(nodes['B'], out.put()), S_OK) << "PL1 left with the foreign node";
    ASSERT_EQ(list->remove(nodes['A'], out.put()), S_OK);
    EXPECT_EQ(list->add(foreign.get(), out.put()), S_OK) << "PL0 left with A";
    // B came in after the foreign PL1 was removed and the foreign PL0 after A was, so the order is
    // PL1, PL0.
    EXPECT_EQ(idsOf(list.get()), (Ids{"PL1", "PL0"}));
}

// Identifiers stay told apart however long a list grows, through removals
// and inserts in the middle, for every length of list.
TEST(PlayListNodeList, IdentifiersRefuseDuplicatesInListsOfEveryLength) {
    for (int length : {1, 2, 8, 9, 10, 17, 33, 64, 200}) {
        SCOPED_TRACE(length);
        auto list = create<IPlayListStacks>("KIVPL2.PlayListStacks").as<IPlayListNodeList>();
        ASSERT_TRUE(list);
        // Keeps the added nodes, since remove looks for the very object and not for an equal
        // identifier.
        std::vector<ComPtr<ForeignNode>> members;
        // Makes a new object on each call, so when the list refuses one, the identifier must be
        // the cause and not the pointer.
        auto node = [](const std::string &id) {
            return kiv::com::makeCom<ForeignNode>(id.c_str());
        };
        ComPtr<IPlayListNode> out;
        Ids expected;
        for (int i = 0; i < length; ++i) {
            const std::string id = "X" + std::to_string(i);
            members.push_back(node(id));
            ASSERT_EQ(list->add(members.back().get(), out.put()), S_OK) << id;
            expected.push_back(id);
        }
        for (int i = 0; i < length; ++i)
            EXPECT_EQ(list->add(node("X" + std::to_string(i)).get(), out.put()), S_FALSE) << i;
        // The temporary gives up its reference at the end of the statement, so from then on the
        // node lives by the list's own reference. An empty identifier counts like any other: the
        // second one is refused.
        EXPECT_EQ(list->add(node("").get(), out.put()), S_OK) << "an empty identifier once";
        EXPECT_EQ(list->add(node("").get(), out.put()), S_FALSE);
        expected.push_back("");

        // A removed member's identifier is free again; the others stay taken.
        const int gone = length / 2;
        // Takes out the middle member: index 0 for length 1, index 4 for length 9. The X members
        // fill the places 0 to length - 1 with the empty one behind them, so the same index fits
        // `expected`.
        ASSERT_EQ(list->remove(members[gone].get(), out.put()), S_OK);
        expected.erase(expected.begin() + gone);
        for (int i = 0; i < length; ++i)
            if (i != gone) {
                EXPECT_EQ(list->add(node("X" + std::to_string(i)).get(), out.put()), S_FALSE) << i;
            }
        auto again = node("X" + std::to_string(gone));
        EXPECT_EQ(list->add(again.get(), out.put()), S_OK);
        expected.push_back("X" + std::to_string(gone));

        // A member put in front of another is found as those added at the end.
        ASSERT_EQ(list->insertBefore(node("Y").get(), again.get(), out.put()), S_OK);
        // `again` is the last member, so end() - 1 is its place and Y lands just before it. For
        // length 2 the list is now X0, the empty one, Y, X1.
        expected.insert(expected.end() - 1, "Y");
        EXPECT_EQ(list->insertBefore(node("Y").get(), again.get(), out.put()), S_FALSE);
        EXPECT_EQ(list->add(node("Y").get(), out.put()), S_FALSE);
        // For lengths 1 and 2 this is the identifier that was removed and added again; for the
        // longer ones it belongs to a member that never left.
        EXPECT_EQ(list->add(node("X" + std::to_string(length - 1)).get(), out.put()), S_FALSE);
        EXPECT_EQ(idsOf(list.get()), expected);
    }
}

// The identifier index is mended in place as members go and come anywhere
// in the list: through a long run of removals and inserts at every place,
// growing the list well past the short length and shrinking it below it
// again, a member's identifier stays taken and a removed one is free.
TEST(PlayListNodeList, IdentifiersStayToldApartThroughRemovalsAndInsertsAnywhere) {
    auto list = create<IPlayListStacks>("KIVPL2.PlayListStacks").as<IPlayListNodeList>();
    ASSERT_TRUE(list);
    // `members` and `expected` mirror the list place by place, and `gone` holds the identifiers
    // that are free. All three must change together with the list, or the later checks compare
    // against the wrong state.
    std::vector<ComPtr<ForeignNode>> members;
    Ids expected;
    Ids gone;
    std::uint32_t noise = 7;
    // A fixed-seed generator, so a failing step comes back at the same number on every run. The
    // unsigned product wraps at 32 bits, and the low 8 bits are dropped because they repeat
    // soonest. From 7 the state becomes 3429651764, which shifted is 13397077, so pick(4) gives 1.
    // `count` must not be 0.
    auto pick = [&](std::size_t count) {
        noise = noise * 1103515245 + 12345;
        return std::size_t(noise >> 8) % count;
    };
    ComPtr<IPlayListNode> out;
    int made = 0;
    // Grows to about 600 members, shrinks to 3, grows to about 300 again.
    for (int step = 0; step < 3000; ++step) {
        const std::size_t target = step < 1200 ? 600 : step < 2000 ? 3 : 300;
        // Below the target about three steps in four insert and one removes, a net gain of about
        // one member in two steps: 1200 steps bring about 600. At or above the target every step
        // removes, so the size hovers there.
        const bool grow = members.size() < target && pick(4) != 0;
        // An empty list has to grow, since there is nothing to remove and pick(0) would divide by
        // zero.
        if (grow || members.empty()) {
            // A removed identifier comes back now and then, else a new one.
            std::string id;
            // The test for empty comes first so that pick is not called with 0.
            if (!gone.empty() && pick(3) == 0) {
                const std::size_t g = pick(gone.size());
                id = gone[g];
                // An identifier in use again must leave `gone`, because the last loop expects
                // everything in there to be free.
                gone.erase(gone.begin() + std::ptrdiff_t(g));
            } else {
                // The counter never goes back, so a new identifier cannot clash with one used
                // earlier.
                id = "R" + std::to_string(made++);
            }
            auto node = kiv::com::makeCom<ForeignNode>(id.c_str());
            // There is one more place than there are members: with 5 members, 0 to 4 insert before
            // that member and 5 becomes a null reference, which appends.
            const std::size_t at = members.empty() ? 0 : pick(members.size() + 1);
            IPlayListNode *ref = at < members.size() ? members[at].get() : nullptr;
            ASSERT_EQ(list->insertBefore(node.get(), ref, out.put()), S_OK) << step << " " << id;
            members.insert(members.begin() + std::ptrdiff_t(at), node);
            expected.insert(expected.begin() + std::ptrdiff_t(at), id);
        } else {
            const std::size_t at = pick(members.size());
            ASSERT_EQ(list->remove(members[at].get(), out.put()), S_OK) << step;
            members.erase(members.begin() + std::ptrdiff_t(at));
            // Must come before the erase below, which moves the next identifier into this place.
            gone.push_back(expected[at]);
            expected.erase(expected.begin() + std::ptrdiff_t(at));
        }
        if (!members.empty()) {
            // After every step a new node with the identifier of some current member is offered.
            // It has to be refused, which also keeps the list equal to its mirrors.
            const std::string taken = expected[pick(expected.size())];
            ASSERT_EQ(list->add(kiv::com::makeCom<ForeignNode>(taken.c_str()).get(), out.put()),
                      S_FALSE)
                << step << " " << taken;
        }
        // Reading back the whole list is the costly check, so it runs at steps 0, 250, 500 and so
        // on, and once more after the loop.
        if (step % 250 == 0)
            ASSERT_EQ(idsOf(list.get()), expected) << step;
    }
    ASSERT_EQ(idsOf(list.get()), expected);
    for (const std::string &id : expected)
        EXPECT_EQ(list->add(kiv::com::makeCom<ForeignNode>(id.c_str()).get(), out.put()), S_FALSE)
            << id;
    // Runs last because it changes the list. The identifiers in `gone` are distinct, so adding one
    // does not block the next.
    for (const std::string &id : gone)
        EXPECT_EQ(list->add(kiv::com::makeCom<ForeignNode>(id.c_str()).get(), out.put()), S_OK)
            << id;
}

TEST(PlayListTypedList, CloneIsAnEmptyListOfTheSameClass) {
    NodeSet nodes;
    struct Kind {
        const char *progId;
        IID iid;
    };
    // The five classes share the plain interface, so one loop can serve them all, and the
    // interface identifier is what tells a copy's class.
    for (const Kind &kind : {Kind{"KIVPL2.PlayListStacks", IID_IPlayListStacks},
                             Kind{"KIVPL2.PlayListShelves", IID_IPlayListShelves},
                             Kind{"KIVPL2.PlayListBooks", IID_IPlayListBooks},
                             Kind{"KIVPL2.PlayListChapters", IID_IPlayListChapters},
                             Kind{"KIVPL2.PlayListRows", IID_IPlayListRows}}) {
        SCOPED_TRACE(kind.progId);
        auto list = create<IPlayListNodeList>(kind.progId);
        ASSERT_TRUE(list);
        ComPtr<IPlayListNode> out;
        // Puts a member in the source, so that the zero count further down shows clone leaves the
        // members behind. A stack will do for all five, as the typed lists take any node.
        list->add(nodes['A'], out.put());
        ComPtr<IPlayListNodeList> copy;
        ASSERT_EQ(list->clone(copy.put()), S_OK);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy.get(), list.get());
        EXPECT_EQ(countOf(copy.get()), 0);
        ComPtr<IUnknown> typed;
        // An empty list of another class would pass the checks above; asking for the kind's own
        // interface rules that out.
        EXPECT_EQ(copy->QueryInterface(kind.iid, typed.putVoid()), S_OK);
    }
}

TEST(PlayListTypedList, MembersLiveWhileAListHoldsThem) {
    auto library = newLibrary();
    auto books = create<IPlayListBooks>("KIVPL2.PlayListBooks");
    {
        ComPtr<IPlayListBook> book;
        library->createBook(bstr("kept"), book.put());
        ComPtr<IPlayListBook> out;
        books->add(book.get(), out.put());
    }
    // Both pointers from the block are gone by now, so the book is fetched anew from the list, and
    // its tag shows that the node is still intact.
    ComPtr<IPlayListBook> book;
    books->get_item(0, book.put());
    EXPECT_EQ(tagOf(book), "kept");
}

// ---- named node map ----------------------------------------------------------

struct MapCase {
    const char *name;
    std::vector<const char *> tags; // nodes added in order
    // Shorter than `tags` where a name repeats: A, B, A keeps A, B.
    std::vector<const char *> kept; // tags of the members after adding
    const char *key;
    // Tells nodes of equal name apart: for A, B, A the value 0 demands the first A and not the one
    // at index 2.
    int found; // index into `tags` of the node getNamedItem finds, -1 for none
};

// The key is the exact tag name, so case and accents count. The "caf?" entry is there because
// turning unmappable characters into '?' would make all three names of that row the same key.
const MapCase mapCases[] = {
    {"first node of a name wins", {"A", "B", "A"}, {"A", "B"}, "A", 0},
    {"second name is found", {"A", "B", "A"}, {"A", "B"}, "B", 1},
    {"absent name gives null", {"A", "B"}, {"A", "B"}, "C", -1},
    {"letter case makes different keys",
     {"title", "Title", "TITLE"},
     {"title", "Title", "TITLE"},
     "Title",
     1},
    // Names that differ only in characters code page 932 lacks stay apart.
    {"characters without a narrow form stay apart",
     {"café", "cafè", "caf?"},
     {"café", "cafè", "caf?"},
     "cafè",
     1},
    {"Japanese names", {"パラメータ", "属性"}, {"パラメータ", "属性"}, "属性", 1},
    {"empty tag name is a key", {"", "A", ""}, {"", "A"}, "", 0},
};

class PlayListNamedMapCases : public ::testing::TestWithParam<MapCase> {};

TEST_P(PlayListNamedMapCases, Run) {
    const MapCase &c = GetParam();
    SCOPED_TRACE(c.name);
    auto library = newLibrary();
    auto map = create<IPlayListNamedNodeMap>("KIVPL2.PlayListNamedNodeMap");
    ASSERT_TRUE(map);
    // Refused rows are kept here too, so that an index into `tags` is also an index into this
    // vector.
    std::vector<ComPtr<IPlayListRow>> nodes;
    for (const char *tag : c.tags) {
        ComPtr<IPlayListRow> row;
        library->createRow(bstr(tag), row.put());
        ComPtr<IPlayListNode> added;
        // Unlike the node list, the map answers S_OK even when it turns a node away for a taken
        // name; the refusal shows in the count and members checked below.
        EXPECT_EQ(map->add(row.as<IPlayListNode>().get(), added.put()), S_OK);
        nodes.push_back(row);
    }
    LONG count = 0;
    map->get_count(&count);
    // Has to stop the test on a mismatch, since the loop below uses the count to index `kept`.
    ASSERT_EQ(count, LONG(c.kept.size()));
    for (LONG i = 0; i < count; ++i) {
        ComPtr<IPlayListNode> member;
        map->get_item(i, member.put());
        EXPECT_EQ(tagOf(member.get()), c.kept[size_t(i)]);
    }
    ComPtr<IPlayListNode> found;
    // A name that is not there is no error: the code is S_OK either way and the null pointer
    // carries the answer.
    EXPECT_EQ(map->getNamedItem(bstr(c.key), found.put()), S_OK);
    if (c.found < 0)
        EXPECT_FALSE(found);
    else
        EXPECT_EQ(found.get(), nodes[size_t(c.found)].as<IPlayListNode>().get());
}

INSTANTIATE_TEST_SUITE_P(PlayListNamedNodeMap, PlayListNamedMapCases, ::testing::ValuesIn(mapCases),
                         [](const auto &info) { return "case" + std::to_string(info.index); });

TEST(PlayListNamedNodeMap, AddOfATakenNameGivesNullAndNullNodeIsNoError) {
    auto library = newLibrary();
    auto map = create<IPlayListNamedNodeMap>("KIVPL2.PlayListNamedNodeMap");
    ComPtr<IPlayListRow> first, second;
    library->createRow(bstr("A"), first.put());
    library->createRow(bstr("A"), second.put());
    ComPtr<IPlayListNode> result;
    EXPECT_EQ(map->add(first.as<IPlayListNode>().get(), result.put()), S_OK);
    EXPECT_EQ(result.get(), first.as<IPlayListNode>().get());
    // With the same S_OK for an accepted, a refused and a null node, a caller has to look at the
    // returned pointer to know whether its node went in.
    EXPECT_EQ(map->add(second.as<IPlayListNode>().get(), result.put()), S_OK);
    EXPECT_FALSE(result);
    EXPECT_EQ(map->add(nullptr, result.put()), S_OK);
    EXPECT_FALSE(result);
}

TEST(PlayListNamedNodeMap, RemoveKeepsTheOtherNamesFindable) {
    auto library = newLibrary();
    auto map = create<IPlayListNamedNodeMap>("KIVPL2.PlayListNamedNodeMap");
    std::vector<ComPtr<IPlayListNode>> nodes;
    for (const char *tag : {"A", "B", "C", "D"}) {
        ComPtr<IPlayListRow> row;
        library->createRow(bstr(tag), row.put());
        nodes.push_back(row.as<IPlayListNode>());
        ComPtr<IPlayListNode> added;
        map->add(nodes.back().get(), added.put());
    }
    ComPtr<IPlayListNode> next;
    EXPECT_EQ(map->remove(nodes[1].get(), next.put()), S_OK);
    EXPECT_EQ(next.get(), nodes[2].get());
    // Indexes refer to `nodes`, which does not shrink: C is still nodes[2] although it has moved
    // up to place 1 in the map. The first pair spells out its type so that the others can be plain
    // braces.
    for (auto [key, index] : {std::pair{"A", 0}, {"C", 2}, {"D", 3}}) {
        ComPtr<IPlayListNode> found;
        map->getNamedItem(bstr(key), found.put());
        EXPECT_EQ(found.get(), nodes[size_t(index)].get()) << key;
    }
    ComPtr<IPlayListNode> gone;
    map->getNamedItem(bstr("B"), gone.put());
    EXPECT_FALSE(gone);
    EXPECT_EQ(map->remove(nodes[3].get(), next.put()), S_OK);
    EXPECT_FALSE(next) << "the last member has no follower";
    // B left the map earlier, so this second removal finds nothing; the count of 2 below, for A
    // and C, shows that it took no other member away.
    EXPECT_EQ(map->remove(nodes[1].get(), next.put()), S_OK);
    EXPECT_FALSE(next) << "a non-member";
    LONG count = 0;
    map->get_count(&count);
    EXPECT_EQ(count, 2);
    // The name of a removed member can be taken again.
    ComPtr<IPlayListNode> added;
    map->add(nodes[1].get(), added.put());
    map->getNamedItem(bstr("B"), gone.put());
    // The lookup gives B itself again, so removing it had freed the name as well as the place.
    EXPECT_EQ(gone.get(), nodes[1].get());
}

TEST(PlayListNamedNodeMap, NullOutParameters) {
    auto map = create<IPlayListNamedNodeMap>("KIVPL2.PlayListNamedNodeMap");
    EXPECT_EQ(map->getNamedItem(bstr("A"), nullptr), E_POINTER);
    EXPECT_EQ(map->get_count(nullptr), E_POINTER);
    EXPECT_EQ(map->get_item(0, nullptr), E_POINTER);
    ComPtr<IPlayListNode> item;
    // An index out of range is not treated as an error, unlike a null out pointer: the answer is
    // S_OK with a null item.
    EXPECT_EQ(map->get_item(-1, item.put()), S_OK);
    EXPECT_FALSE(item);
}

} // namespace
} // namespace pl2test
