// Number texts of definition files and the entry-name rule built on them.
#include "NumberText.h"
#include "TestSupport.h"

namespace miditest {
namespace {

std::u16string u16(std::string_view utf8) {
    return Bstr::fromUtf8(utf8).str();
}

// Blanks are skipped even between digits, so " 6 4 " is 64 and "1 e 2" is 100. Reading stops at
// the first character that cannot continue the number: "12abc" gives 12, and "1e" gives 1 because
// its exponent has no digits.
TEST(NumberText, NumericValueReadsTheLeadingNumber) {
    const struct {
        const char *text;
        double value;
    } cases[] = {
        {"", 0},      {"C4", 0},    {"007", 7},    {" 6 4 ", 64}, {"\t\n12", 12}, {"- 5", -5},
        {"+3", 3},    {"2.5", 2.5}, {"12abc", 12}, {"1e3", 1000}, {"1e", 1},      {"1E+2", 100},
        {"&H1F", 31}, {"&o17", 15}, {"&X1", 0},    {".5", 0.5},   {"-", 0},       {"1 e 2", 100},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(numericValue(u16(c.text)), c.value) << '"' << c.text << '"';
}

// Texts of equal value share one canonical form, as "007" and "7" do. An exponent is written out
// for 1e10 but kept for 1e20.
TEST(NumberText, CanonicalTextIsDecimalWithoutBlanksOrLeadingZeros) {
    const struct {
        const char *text;
        const char *canonical;
    } cases[] = {
        {"007", "7"},   {"", "0"},         {"C4", "0"},    {" 64 ", "64"},
        {"-0", "0"},    {"-12", "-12"},    {"2.5", "2.5"}, {"1e10", "10000000000"},
        {"&H10", "16"}, {"1e20", "1E+20"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Bstr(canonicalNumberText(u16(c.text))).utf8(), c.canonical) << c.text;
}

// A tie goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, while 2.51 is no tie and
// becomes 3. The range check has to follow the rounding, since 2147483647.5 rounds to 2147483648,
// one above the limit.
TEST(NumberText, RangeEndRoundsHalvesToEvenAndFailsBeyond32Bits) {
    const struct {
        const char *text;
        HRESULT hr;
        LONG value;
    } cases[] = {
        {"2.5", S_OK, 2},
        {"3.5", S_OK, 4},
        {"-2.5", S_OK, -2},
        {"2.51", S_OK, 3},
        {"127", S_OK, 127},
        {"", S_OK, 0},
        {"2147483647", S_OK, 2147483647},
        {"-2147483648", S_OK, -2147483647 - 1},
        {"2147483647.5", DISP_E_OVERFLOW, 0},
        {"1e10", DISP_E_OVERFLOW, 0},
        {"-1e999", DISP_E_OVERFLOW, 0},
    };
    for (const auto &c : cases) {
        // No case expects -99, so a successful call that leaves the output untouched is noticed.
        LONG value = -99;
        EXPECT_EQ(rangeEnd(u16(c.text), &value), c.hr) << c.text;
        // For failing cases the 0 in the table is a filler and is not compared.
        if (c.hr == S_OK) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Notes reduce to a plain number, so "RPN:5" becomes "0"; controls keep an RPN: or NRPN: prefix
// and normalise the number behind it. Pitch bend, link and default-parameter effectors drop the
// name, and etNone passes it through unchanged.
TEST(EntryName, NormalisedByEffectorType) {
    const struct {
        effectorType type;
        const char *name;
        const char *key;
    } cases[] = {
        {etNote, "060", "60"},
        {etNote, "", "0"},
        {etNote, "RPN:5", "0"},
        {etControl, "7", "7"},
        {etControl, "NRPN:0100", "NRPN:100"},
        {etControl, "NRPN:", "NRPN:0"},
        {etControl, "RPN: 5", "RPN:5"},
        {etControl, "RPN:0101", "RPN:101"},
        // The prefixes match with exact letters only.
        {etControl, "rpn:5", "0"},
        {etPitchBend, "60", ""},
        {etLink, "a", ""},
        {etDefaultParameter, "a", ""},
        {etNone, " x 1 ", " x 1 "},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Bstr(normalizeEntryName(c.type, u16(c.name))).utf8(), c.key)
            << c.type << " " << c.name;
}

} // namespace
} // namespace miditest
