// Cutting a byte stream into documents: NUL ends, root ends, blank pieces,
// markup that looks like an end but is not, and independence from how the
// bytes were cut into reads.
#include "server/DocumentFramer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using kiv::server::DocumentFramer;

namespace {

using namespace std::string_literals;

// Calls next() until it gives an empty optional, so afterwards the framer holds at most an
// unfinished piece. The tests rely on this after every append.
std::vector<std::string> drain(DocumentFramer &framer) {
    std::vector<std::string> documents;
    while (auto document = framer.next())
        documents.push_back(*document);
    return documents;
}

// Feeds the stream in pieces of `piece` bytes, collecting documents after
// every piece, as the client does after every read.
std::vector<std::string> frame(const std::string &stream, std::size_t piece) {
    DocumentFramer framer;
    std::vector<std::string> documents;
    // The step must be at least 1, or the loop would not advance. substr() clamps at the end of
    // the stream, so the last piece may be shorter and a step past the size gives a single read.
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        framer.append(std::string_view(stream).substr(at, piece));
        for (auto &document : drain(framer))
            documents.push_back(document);
    }
    return documents;
}

// One row of the table below: `documents` is what next() gives while the stream is fed,
// `remainder` what takeRemainder() gives once it has ended.
struct FramingCase {
    const char *name;
    std::string stream;
    std::vector<std::string> documents; // complete before the end of the stream
    std::string remainder;              // what the end of the stream runs ("" none)
};

// Streams holding a NUL carry the s suffix, since a plain literal would be cut at its first NUL on
// becoming a std::string. The letter A after a hex escape is written \x41, because a hex escape
// takes in every hex digit that follows it. In the blank pieces row, "\r\n", " \t" and the empty
// piece between two NULs vanish, and so does the "\n" left at the end.
const std::vector<FramingCase> &framingCases() {
    static const std::vector<FramingCase> cases = {
        {"two NUL-ended documents", "A\0B\0"s, {"A", "B"}, ""},
        {"empty root without NUL", "<mop/>", {"<mop/>"}, ""},
        {"nested root without NUL",
         "<mop><send><a x='1'/>t</send></mop>",
         {"<mop><send><a x='1'/>t</send></mop>"},
         ""},
        {"open root waits", "<mop><send>", {}, "<mop><send>"},
        {"'>' and '/>' inside attribute values",
         "<mop a=\">\" b='/>'><c d=\"</mop>\"/></mop>",
         {"<mop a=\">\" b='/>'><c d=\"</mop>\"/></mop>"},
         ""},
        {"tags inside a comment",
         "<mop><!-- </mop> <x/> -></mop> --></mop>",
         {"<mop><!-- </mop> <x/> -></mop> --></mop>"},
         ""},
        {"tags inside CDATA",
         "<mop><![CDATA[</mop>]>]]]></mop>",
         {"<mop><![CDATA[</mop>]>]]]></mop>"},
         ""},
        {"declaration and processing instructions",
         "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><?pi a>b?><mop/>",
         {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?><?pi a>b?><mop/>"},
         ""},
        {"document type with an internal subset",
         "<!DOCTYPE mop [<!ENTITY e \"<x>\">]><mop>&e;</mop>",
         {"<!DOCTYPE mop [<!ENTITY e \"<x>\">]><mop>&e;</mop>"},
         ""},
        {"two roots without NUL are two documents", "<a></a><b/>", {"<a></a>", "<b/>"}, ""},
        {"blank pieces are dropped", "<mop/>\r\n\0 \t\0\0<x/>\n"s, {"<mop/>", "<x/>"}, ""},
        {"NUL ends an unfinished document", "<mop>ab\0<mop/>"s, {"<mop>ab", "<mop/>"}, ""},
        {"text that is no XML runs at its NUL", "hello > world\0"s, {"hello > world"}, ""},
        {"stray end tag cannot become well-formed", "</mop>", {"</mop>"}, ""},
        {"code page 932 text with trail bytes '\\\\' and ']'",
         "<mop>\x83\x5c\x83\x5d</mop><mop><![CDATA[\x83\x5d]]></mop>",
         {"<mop>\x83\x5c\x83\x5d</mop>", "<mop><![CDATA[\x83\x5d]]></mop>"},
         ""},
        {"UTF-8 text",
         "<mop>\xe6\x97\xa5\xe6\x9c\xac</mop>",
         {"<mop>\xe6\x97\xa5\xe6\x9c\xac</mop>"},
         ""},
        {"a comment after the root is its own piece", "<mop/><!-- c -->", {"<mop/>"}, "<!-- c -->"},
        {"unfinished comment waits", "<!-- <mop/>", {}, "<!-- <mop/>"},
        // Code page 932 trail bytes that look like markup: 83 5D is U+30BE,
        // 81 5B is U+30FC, 83 5C is U+30BD.
        {"CDATA holding a double-byte character ending in ']' before ']>'",
         "<mop><![CDATA[\x83\x5d]></mop>]]></mop>\0<mop/>\0"s,
         {"<mop><![CDATA[\x83\x5d]></mop>]]></mop>", "<mop/>"},
         ""},
        {"document type comment holding a double-byte character ending in '['",
         "<!DOCTYPE mop [<!-- \x81\x5b -->]><mop/><mop>next</mop>",
         {"<!DOCTYPE mop [<!-- \x81\x5b -->]><mop/>", "<mop>next</mop>"},
         ""},
        {"document type comment holding quotes and brackets",
         "<!DOCTYPE mop [<!-- it's ] \" [ -->]><mop/><mop/>",
         {"<!DOCTYPE mop [<!-- it's ] \" [ -->]><mop/>", "<mop/>"},
         ""},
        {"NUL after a lead byte still ends the document",
         "<mop>\x83\0<mop/>"s,
         {"<mop>\x83", "<mop/>"},
         ""},
        {"a lead byte before a byte that cannot trail leaves it markup",
         "<mop>\x81</mop><mop/>",
         {"<mop>\x81</mop>", "<mop/>"},
         ""},
        {"double-byte characters in names and values and before the marks ending them",
         "<m\x83\x41 a=\"\x83\x5c\x81\" b=\x81'\x83\x40'\x81/>\0<e\x81>\x83</e\x81\x81><x/>"s,
         {"<m\x83\x41 a=\"\x83\x5c\x81\" b=\x81'\x83\x40'\x81/>", "<e\x81>\x83</e\x81\x81>",
          "<x/>"},
         ""},
    };
    return cases;
}

TEST(DocumentFramer, CutsEveryCaseTheSameWayWhateverTheReads) {
    for (const FramingCase &c : framingCases()) {
        // size() + 1 delivers the stream in one read. Size 1 puts a read boundary between every
        // two bytes, so also inside "-->", inside "]]>" and between a lead byte and its trail
        // byte; the framer has to carry its scan state from one append() to the next.
        for (std::size_t piece : {c.stream.size() + 1, std::size_t(1), std::size_t(2),
                                  std::size_t(3), std::size_t(7)}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            DocumentFramer framer;
            std::vector<std::string> documents;
            for (std::size_t at = 0; at < c.stream.size(); at += piece) {
                framer.append(std::string_view(c.stream).substr(at, piece));
                for (auto &document : drain(framer))
                    documents.push_back(document);
            }
            EXPECT_EQ(documents, c.documents);
            // value_or("") makes no remainder and an empty one look alike, so "" in the table
            // stands for both.
            EXPECT_EQ(framer.takeRemainder().value_or(""), c.remainder);
            // Taking the remainder must also empty the buffer, including blank bytes that were
            // dropped rather than returned.
            EXPECT_EQ(framer.pending(), 0u);
        }
    }
}

// In UTF-8 no byte of a character is ASCII; bytes that would lead a code
// page 932 character must not swallow the markup after them.
TEST(DocumentFramer, Utf8DocumentsAfterTheEncodingChanges) {
    // Read as code page 932, E3 81 is one character and the second 81 is a lead byte that takes
    // the first ']' as its trail. That would leave "]>", which does not end the CDATA section, and
    // the document would run on.
    const std::string utf8Cdata = "<mop><![CDATA[\xe3\x81\x81]]></mop>"; // U+3041
    const std::string stream = "<c/>" + utf8Cdata + "<mop>\xe3\x81\x81</mop>";
    for (std::size_t piece : {stream.size(), std::size_t(1), std::size_t(5)}) {
        SCOPED_TRACE(piece);
        DocumentFramer framer;
        std::vector<std::string> documents;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            framer.append(std::string_view(stream).substr(at, piece));
            // next() is called directly and not through drain(): with the whole stream in one
            // read, all three documents are already buffered, and drain() would cut them under the
            // old encoding before it could be changed.
            while (auto document = framer.next()) {
                documents.push_back(*document);
                // This runs after every document, so setting the encoding again must not disturb
                // the scan, and the change must apply to bytes that are buffered but not yet cut.
                framer.setEncoding(DocumentFramer::Encoding::Utf8); // the handshake
            }
        }
        EXPECT_EQ(documents,
                  (std::vector<std::string>{"<c/>", utf8Cdata, "<mop>\xe3\x81\x81</mop>"}));
    }
}

TEST(DocumentFramer, CountsAttributesAndElementsPerDocument) {
    // `most` is the highest number of attributes on a single element, not their sum over the
    // document.
    struct Case {
        const char *name;
        std::string document;
        std::size_t most;
        std::size_t markup; // elements and attributes
    };
    // In the second row mop has 2 attributes, x has 1 and y has 3, so the most is 3, and the
    // markup is 3 elements plus 6 attributes, 9. Spaces around '=' and empty values change
    // nothing. The text "a=b" in the first row is no attribute.
    const Case cases[] = {
        {"none", "<mop><send>a=b</send></mop>", 0, 2},
        {"per element, not per document",
         "<mop a='1' b=\"2\"><x c='3'/><y d='=' e = '' f=''/></mop>", 3, 9},
        {"namespace declarations count", "<mop xmlns='u' xmlns:p='v' p:a='1'/>", 3, 4},
        {"not in comments, CDATA or instructions",
         "<?pi a=1 b=2?><mop><!-- a=1 b=2 --><![CDATA[<x a=1 b=2>]]></mop>", 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DocumentFramer framer;
        // A second document is already in the buffer when the first is taken, so the counts must
        // belong to the document just returned and not to everything received.
        framer.append(c.document + "<next a='1'/>");
        ASSERT_EQ(framer.next(), c.document);
        EXPECT_EQ(framer.mostAttributes(), c.most);
        EXPECT_EQ(framer.markupCount(), c.markup);
        // The counts start afresh with each document: one element and one attribute make 2, with
        // nothing carried over from the case before.
        ASSERT_EQ(framer.next(), "<next a='1'/>");
        EXPECT_EQ(framer.mostAttributes(), 1u);
        EXPECT_EQ(framer.markupCount(), 2u);
        // An unfinished document is counted as well once it is taken as the remainder: rest and x
        // are 2 elements, and with 2 attributes the markup is 4.
        framer.append("<rest a='' b=''><x/>");
        EXPECT_EQ(framer.takeRemainder(), "<rest a='' b=''><x/>");
        EXPECT_EQ(framer.mostAttributes(), 2u);
        EXPECT_EQ(framer.markupCount(), 4u);
    }
}

TEST(DocumentFramer, HoldsOnlyTheUnfinishedDocument) {
    DocumentFramer framer;
    // The string is a temporary that is gone after this statement, so the framer has to keep its
    // own copy of the bytes.
    framer.append("<mop/>\0<mop><a>"s);
    EXPECT_EQ(drain(framer), std::vector<std::string>{"<mop/>"});
    // Neither the delivered root nor the NUL after it counts as pending, which leaves the 8 bytes
    // of "<mop><a>".
    EXPECT_EQ(framer.pending(), std::string("<mop><a>").size());
    framer.append("</a></mop>");
    EXPECT_EQ(drain(framer), std::vector<std::string>{"<mop><a></a></mop>"});
    EXPECT_EQ(framer.pending(), 0u);
    // With nothing held the result is an empty optional, not an empty string.
    EXPECT_FALSE(framer.takeRemainder());
}

TEST(DocumentFramer, LongDocumentInManyReadsArrivesWhole) {
    std::string document = "<mop><send>";
    while (document.size() < 200 * 1024)
        document += "<item key=\"a>b\">text &amp; more</item><!-- > --><![CDATA[<x>]]>";
    document += "</send></mop>";
    // Even the largest piece is smaller than one document of at least 200 KiB, so every document
    // spans several reads. The first copy ends at its root and the NUL after it makes a blank
    // piece that is dropped; the second copy has no NUL at all.
    for (std::size_t piece : {std::size_t(4096), std::size_t(1000), std::size_t(65536)})
        EXPECT_EQ(frame(document + '\0' + document, piece),
                  (std::vector<std::string>{document, document}));
}

} // namespace
