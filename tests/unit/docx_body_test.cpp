// Body markup of the Word writer: runs, paragraphs, tables, pictures and the body rule.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include "docx/docx.h"

namespace {

using docx::DocBlock;
using docx::DocCell;
using docx::DocRun;

// Counts non-overlapping occurrences, since each search resumes just past the previous match, so
// "aaaa" holds "aa" twice, not three times.
std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size())) ++n;
    return n;
}

// All values of one attribute, in order (small fixtures only).
std::vector<std::string> attrs(const std::string& xml, const std::string& element, const std::string& attr) {
    std::vector<std::string> out;
    // The element name must be followed by a space or a slash, so asking for w:sz never picks up
    // w:szCs, and the \b stops the attribute from matching the tail of a longer name.
    // FindAndConsume moves past each match, so an element that carries the attribute once gives
    // exactly one value.
    RE2 re("<" + element + "[ /][^>]*\\b" + RE2::QuoteMeta(attr) + "=\"([^\"]*)\"");
    re2::StringPiece in(xml);
    std::string v;
    while (RE2::FindAndConsume(&in, re, &v)) out.push_back(v);
    return out;
}

DocRun text(std::string t) {
    DocRun r;
    r.Text = std::move(t);
    return r;
}

// The double braces make Paras a list holding one paragraph of one run, not a list of runs.
DocCell cell(std::string t) {
    DocCell c;
    c.Paras = {{text(std::move(t))}};
    return c;
}

// Fresh picture list for tests that call picXML directly.
struct DocxPictures : ::testing::Test {
    // The lock is taken in the member initializer, before SetUp, and is held until the fixture is
    // destroyed after TearDown. Meanwhile no document built elsewhere can add to or clear the
    // shared picture list while a test reads it.
    std::unique_lock<std::mutex> lock{docx::docLock()};
    void SetUp() override { docx::pictures().clear(); }
    void TearDown() override { docx::pictures().clear(); }
};

// Traces every run property: bold writes both w:b and w:bCs, the colour is kept letter for letter,
// and Size 14 overrides the default 12 to give 28 half-points in both w:sz and w:szCs.
TEST(DocxRun, ExactMarkup) {
    DocRun r = text("שלום");
    r.B = true;
    r.Color = "1a2B3c";
    r.Size = 14;
    EXPECT_EQ(docx::runXML(12, r),
              "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/><w:b/><w:bCs/>"
              "<w:color w:val=\"1a2B3c\"/><w:sz w:val=\"28\"/><w:szCs w:val=\"28\"/><w:rtl/></w:rPr>"
              "<w:t xml:space=\"preserve\">שלום</w:t></w:r>");
}

// Each line feed closes the current w:t, writes a w:br and opens another, so a text with n feeds
// yields n + 1 text elements, empty ones included. A carriage return is written as a character
// reference, and &, < and > are escaped.
TEST(DocxRun, LineFeedsBecomeBreaks) {
    const std::pair<const char*, const char*> cases[] = {
        {"a\nb", "<w:t xml:space=\"preserve\">a</w:t><w:br/><w:t xml:space=\"preserve\">b</w:t>"},
        {"", "<w:t xml:space=\"preserve\"></w:t>"},
        {"\n", "<w:t xml:space=\"preserve\"></w:t><w:br/><w:t xml:space=\"preserve\"></w:t>"},
        {"a\n\nb\n",
         "<w:t xml:space=\"preserve\">a</w:t><w:br/><w:t xml:space=\"preserve\"></w:t><w:br/>"
         "<w:t xml:space=\"preserve\">b</w:t><w:br/><w:t xml:space=\"preserve\"></w:t>"},
        {"  both ends  ", "<w:t xml:space=\"preserve\">  both ends  </w:t>"},
        {"a & <b>\r", "<w:t xml:space=\"preserve\">a &amp; &lt;b&gt;&#xD;</w:t>"},
    };
    for (const auto& [in, body] : cases) {
        std::string xml = docx::runXML(12, text(in));
        EXPECT_EQ(count(xml, "<w:r>"), 1u) << in;
        // 8 is the length of "</w:rPr>", so only the text and break markup after the run
        // properties is compared.
        std::string tail = xml.substr(xml.find("</w:rPr>") + 8);
        EXPECT_EQ(tail, std::string(body) + "</w:r>") << in;
    }
}

// Size is used only when it lies in 1 to 96, and is then doubled: 11 gives 22 and 96 gives 192.
// Zero, negatives, 97 and the largest long long all fall back to the default 12, written as 24.
TEST(DocxRun, SizesOutsideOneToNinetySixTakeTheDefault) {
    const std::pair<long long, const char*> cases[] = {
        {0, "24"}, {1, "2"}, {96, "192"}, {97, "24"}, {-5, "24"}, {11, "22"}, {9223372036854775807LL, "24"},
    };
    for (const auto& [size, half] : cases) {
        DocRun r = text("x");
        r.Size = size;
        std::string xml = docx::runXML(12, r);
        EXPECT_EQ(attrs(xml, "w:sz", "w:val"), std::vector<std::string>{half}) << size;
        EXPECT_EQ(attrs(xml, "w:szCs", "w:val"), std::vector<std::string>{half}) << size;
    }
}

// A colour is written only when it is exactly six hex digits with no leading #. Anything else
// leaves w:color out rather than passing the value on.
TEST(DocxRun, OnlySixDigitColoursAreWritten) {
    const std::pair<const char*, const char*> cases[] = {
        {"#FF0000", nullptr}, {"ff00aa", "ff00aa"}, {"FF00AA", "FF00AA"}, {"red", nullptr}, {"", nullptr}, {"12345", nullptr},
    };
    for (const auto& [color, written] : cases) {
        DocRun r = text("x");
        r.Color = color;
        auto got = attrs(docx::runXML(12, r), "w:color", "w:val");
        if (written) EXPECT_EQ(got, std::vector<std::string>{written}) << color;
        else EXPECT_TRUE(got.empty()) << color;
    }
}

// The last two numbers are the default run size and the space after, in points. The space is
// scaled by 20, so 8 becomes w:after 160. keepNext comes only from the keep flag, and an alignment
// of "right" writes no w:jc while "center" does.
TEST(DocxParagraph, ExactMarkup) {
    EXPECT_EQ(docx::paraXMLKeep({}, "Heading1", "center", 22, 8, true),
              "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:keepNext/><w:bidi/>"
              "<w:spacing w:before=\"0\" w:after=\"160\"/><w:jc w:val=\"center\"/></w:pPr></w:p>");
    EXPECT_EQ(docx::paraXML({text("a")}, "", "right", 12, 0),
              "<w:p><w:pPr><w:bidi/><w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + docx::runXML(12, text("a")) +
                  "</w:p>");
}

// Runs without a size take the paragraph's default, so 9 becomes 18 half-points, while a run with
// its own size of 30 keeps it as 60.
TEST(DocxParagraph, RunsTakeTheParagraphDefaultSize) {
    DocRun sized = text("b");
    sized.Size = 30;
    std::string xml = docx::paraXML({text("a"), sized}, "", "", 9, 0);
    EXPECT_EQ(attrs(xml, "w:sz", "w:val"), (std::vector<std::string>{"18", "60"}));
}

DocBlock block(std::string t) {
    DocBlock b;
    b.T = std::move(t);
    return b;
}

// When bodyXML returns no value the test fails, but an empty string is still handed back so the
// caller's comparisons can go on.
std::string body(const std::vector<DocBlock>& blocks) {
    auto b = docx::bodyXML(blocks);
    EXPECT_TRUE(b.has_value());
    return b.value_or("");
}

// Shows how each block kind sets the style, the space after and the run size. A paragraph's Space
// is in points times 20: 0 means the default 6 (120), negatives are clamped to 0 and huge values
// are capped at 31680. Headings ignore Space and Keep and use fixed settings: 22 points and 160
// after for h1, 15 points and 120 after for h2.
TEST(DocxBody, KindsAndTheirSettings) {
    struct Case {
        const char* what;
        DocBlock b;
        const char* style;  // expected pStyle or ""
        const char* after;
        const char* half;   // default run size in half-points
        bool keep;
    };
    auto p = [](long long space, bool keep) {
        DocBlock b = block("p");
        b.Runs = {text("x")};
        b.Space = space;
        b.Keep = keep;
        return b;
    };
    auto h = [](const char* kind) {
        DocBlock b = block(kind);
        b.Runs = {text("x")};
        b.Keep = true;   // has no effect on headings
        b.Space = 3;     // nor this
        return b;
    };
    // The 1 << 60 case checks the cap without the scaling overflowing, because 2^60 x 20 is past
    // the long long range.
    const Case cases[] = {
        {"p, space 0", p(0, false), "", "120", "24", false},
        {"p, space 3", p(3, false), "", "60", "24", false},
        {"p, keep", p(4, true), "", "80", "24", true},
        {"p, negative space stays valid", p(-3, false), "", "0", "24", false},
        {"p, space past any page", p(1LL << 60, false), "", "31680", "24", false},
        {"h1", h("h1"), "Heading1", "160", "44", false},
        {"h2", h("h2"), "Heading2", "120", "30", false},
    };
    // Each case is a body of one block with one run, so exactly one paragraph and one run size
    // must appear.
    for (const auto& c : cases) {
        std::string xml = body({c.b});
        EXPECT_EQ(count(xml, "<w:p>"), 1u) << c.what;
        auto styles = attrs(xml, "w:pStyle", "w:val");
        EXPECT_EQ(styles, *c.style ? std::vector<std::string>{c.style} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(attrs(xml, "w:spacing", "w:after"), std::vector<std::string>{c.after}) << c.what;
        EXPECT_EQ(attrs(xml, "w:sz", "w:val"), std::vector<std::string>{c.half}) << c.what;
        EXPECT_EQ(count(xml, "<w:keepNext/>"), c.keep ? 1u : 0u) << c.what;
    }
}

// Alignment is matched case-sensitively, so only "center" writes w:jc. Kind names are matched
// exactly too, so "P", "h3", "break " and the empty kind produce no output.
TEST(DocxBody, AlignmentPageBreakAndUnknownKinds) {
    DocBlock centred = block("p");
    centred.Align = "center";
    DocBlock other = block("p");
    other.Align = "Center";
    EXPECT_EQ(count(body({centred}), "<w:jc w:val=\"center\"/>"), 1u);
    EXPECT_EQ(count(body({other}), "<w:jc"), 0u);
    // A page break is its own paragraph, holding only the bidi mark and a run with a page-type
    // break.
    EXPECT_EQ(body({block("break")}), "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>");
    for (const char* kind : {"", "P", "image", "h3", "break "}) EXPECT_EQ(body({block(kind)}), "") << kind;
    EXPECT_EQ(body({}), "");
    // An empty paragraph is still written; blocks keep their order.
    EXPECT_EQ(body({block("h2"), block("break"), block("p")}),
              docx::paraXML({}, "Heading2", "", 15, 6) + docx::pageBreakXML() + docx::paraXML({}, "", "", 12, 6));
}

// The table is as wide as its widest row, 3 columns here. The rows of 2 and 1 cells are padded
// with 1 and 2 empty cells, giving 9 cells of 3400 twips each (10200 / 3).
TEST(DocxTable, RaggedRowsArePaddedWithEmptyCells) {
    DocBlock t = block("table");
    t.Rows = {{cell("a"), cell("b")}, {cell("c"), cell("d"), cell("e")}, {cell("f")}};
    std::string xml = docx::tableXML(t);
    EXPECT_EQ(count(xml, "<w:gridCol "), 3u);
    EXPECT_EQ(count(xml, "<w:tr>"), 3u);
    EXPECT_EQ(count(xml, "<w:tc>"), 9u);
    // Three padded cells, each one empty paragraph; six cells with one text run each.
    EXPECT_EQ(count(xml, "<w:tc><w:tcPr><w:tcW w:w=\"3400\" w:type=\"dxa\"/></w:tcPr><w:p><w:pPr><w:bidi/>"
                         "<w:spacing w:before=\"0\" w:after=\"40\"/></w:pPr></w:p></w:tc>"),
              3u);
    // Padded cells hold no run, so only the six given texts produce a w:r.
    EXPECT_EQ(count(xml, "<w:r>"), 6u);
    // Then the spacer paragraph, and nothing more.
    EXPECT_TRUE(xml.ends_with("</w:tbl>" + docx::paraXML({}, "", "", 6, 4)));
}

// Widths are percentages of the 10200-twip table width, at 102 per percent, so 8 becomes 816. A
// missing, zero or negative entry takes an equal share (10200 divided by the column count), and
// extra entries are ignored. Seven columns give 1457, since 10200 / 7 is rounded down, and a huge
// percentage is capped at 31680.
TEST(DocxTable, ColumnWidths) {
    struct Case {
        std::vector<long long> widths;
        std::size_t cols;
        std::vector<std::string> grid;
    };
    const Case cases[] = {
        {{8, 8, 54, 30}, 4, {"816", "816", "5508", "3060"}},
        {{10, 0}, 3, {"1020", "3400", "3400"}},
        {{}, 4, {"2550", "2550", "2550", "2550"}},
        {{-5, 50}, 2, {"5100", "5100"}},
        {{10, 10, 80, 99}, 3, {"1020", "1020", "8160"}},
        {{}, 7, {"1457", "1457", "1457", "1457", "1457", "1457", "1457"}},
        {{1LL << 62}, 1, {"31680"}},  // no width past what Word takes, and no overflow
    };
    for (const auto& c : cases) {
        DocBlock t = block("table");
        t.Widths = c.widths;
        // One row of default cells fixes the column count; the grid, each cell's tcW and the fixed
        // total width are all checked.
        t.Rows = {std::vector<DocCell>(c.cols)};
        std::string xml = docx::tableXML(t);
        EXPECT_EQ(attrs(xml, "w:gridCol", "w:w"), c.grid);
        EXPECT_EQ(attrs(xml, "w:tcW", "w:w"), c.grid);
        EXPECT_EQ(attrs(xml, "w:tblW", "w:w"), std::vector<std::string>{"10200"});
    }
}

// A table with no cells at all, whether it has no rows or only empty ones, writes neither the
// table nor its spacer paragraph.
TEST(DocxTable, NoCellsWritesNothing) {
    DocBlock none = block("table");
    DocBlock emptyRows = block("table");
    emptyRows.Rows = {{}, {}, {}};
    EXPECT_EQ(docx::tableXML(none), "");
    EXPECT_EQ(docx::tableXML(emptyRows), "");
    EXPECT_EQ(body({none, emptyRows}), "");
}

// Keep puts keepNext on every row but the last, and Head marks only the first row as a header. A
// Height of 26 points becomes 520 twips on each row.
TEST(DocxTable, KeepHeadAndHeight) {
    DocBlock t = block("table");
    t.Rows = {{cell("1")}, {cell("2")}, {cell("3")}};
    t.Keep = true;
    t.Head = true;
    t.Height = 26;
    std::string xml = docx::tableXML(t);
    // Splits the markup at the second and third w:tr, so row1 also holds the table properties and
    // row3 also holds the trailing spacer paragraph.
    std::size_t r2 = xml.find("<w:tr>", xml.find("<w:tr>") + 1), r3 = xml.find("<w:tr>", r2 + 1);
    std::string row1 = xml.substr(0, r2), row2 = xml.substr(r2, r3 - r2), row3 = xml.substr(r3);
    EXPECT_EQ(count(row1, "<w:keepNext/>"), 1u);
    EXPECT_EQ(count(row2, "<w:keepNext/>"), 1u);
    EXPECT_EQ(count(row3, "<w:keepNext/>"), 0u);  // the spacer paragraph is not kept either
    EXPECT_EQ(count(row1, "<w:tblHeader/>"), 1u);
    EXPECT_EQ(count(xml, "<w:tblHeader/>"), 1u);
    EXPECT_EQ(attrs(xml, "w:trHeight", "w:val"), (std::vector<std::string>{"520", "520", "520"}));
    EXPECT_EQ(count(xml, "<w:cantSplit/>"), 3u);

    // A zero or negative height writes no row height at all.
    for (long long h : {0LL, -4LL}) {
        t.Height = h;
        EXPECT_EQ(count(docx::tableXML(t), "trHeight"), 0u) << h;
    }
    // 2^61 x 20 is past the long long range, yet the height must still come out capped at 31680.
    t.Height = 1LL << 61;
    EXPECT_EQ(attrs(docx::tableXML(t), "w:trHeight", "w:val"), (std::vector<std::string>{"31680", "31680", "31680"}));
    t.Keep = false;
    t.Head = false;
    xml = docx::tableXML(t);
    EXPECT_EQ(count(xml, "<w:keepNext/>") + count(xml, "<w:tblHeader/>"), 0u);
}

// A shade must be six hex digits like a colour, so the # form is dropped and only one w:shd
// remains. Center gives each of the two cells both a vertical centre and a centred paragraph.
TEST(DocxTable, BordersCentreAndShade) {
    DocBlock t = block("table");
    DocCell free = cell("★ חינם");
    free.Shade = "3366cc";
    DocCell hashed = cell("x");
    hashed.Shade = "#3366cc";
    t.Rows = {{free, hashed}};
    t.Border = "dashed";
    t.Center = true;
    std::string xml = docx::tableXML(t);
    EXPECT_EQ(attrs(xml, "w:shd", "w:fill"), std::vector<std::string>{"3366cc"});
    EXPECT_EQ(count(xml, "<w:vAlign w:val=\"center\"/>"), 2u);
    EXPECT_EQ(count(xml, "<w:jc w:val=\"center\"/>"), 2u);  // cell paragraphs only, not the spacer
    EXPECT_EQ(attrs(xml, "w:insideV", "w:val"), std::vector<std::string>{"dashed"});
    // Exactly "dashed" turns all six border lines, top through insideV, into dashed lines with the
    // same size, spacing and colour.
    EXPECT_EQ(count(xml, "w:val=\"dashed\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>"), 6u);
    EXPECT_EQ(count(xml, "<w:bidiVisual/>"), 1u);
    EXPECT_EQ(count(xml, "<w:tblLayout w:type=\"fixed\"/>"), 1u);

    // The empty, unknown and differently cased border names all fall back to single lines.
    for (const char* b : {"", "solid", "Dashed", "dotted"}) {
        t.Border = b;
        EXPECT_EQ(count(docx::tableXML(t), "w:val=\"single\" w:sz=\"6\""), 6u) << b;
    }
}

// Compares long literal stretches, so any reordering of the table or cell properties fails the
// test, not only a missing one.
TEST(DocxTable, PropertiesInSchemaOrder) {
    DocBlock t = block("table");
    DocCell shaded = cell("x");
    shaded.Shade = "ABCDEF";
    t.Rows = {{shaded}};
    t.Center = true;
    std::string xml = docx::tableXML(t);
    EXPECT_NE(xml.find("<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"10200\" w:type=\"dxa\"/><w:tblBorders><w:top "), std::string::npos);
    EXPECT_NE(xml.find("</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"60\" w:type=\"dxa\"/>"
                       "<w:left w:w=\"100\" w:type=\"dxa\"/><w:bottom w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/>"
                       "</w:tblCellMar></w:tblPr><w:tblGrid><w:gridCol w:w=\"10200\"/></w:tblGrid>"),
              std::string::npos);
    EXPECT_NE(xml.find("<w:tcPr><w:tcW w:w=\"10200\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"ABCDEF\"/>"
                       "<w:vAlign w:val=\"center\"/></w:tcPr>"),
              std::string::npos);
}

// Cell paragraphs default to 11 points (22 half-points), while a run with its own size of 9 gives
// 18. Each cell paragraph has 40 after (2 x 20); the final 80 is the table's spacer paragraph (4 x
// 20).
TEST(DocxTable, CellParagraphsUseElevenPointsAndTwoAfter) {
    DocBlock t = block("table");
    DocCell two;
    DocRun small = text("(תשובה)");
    small.Size = 9;
    two.Paras = {{text("רמז")}, {small}};
    t.Rows = {{two}};
    std::string xml = docx::tableXML(t);
    EXPECT_EQ(attrs(xml, "w:sz", "w:val"), (std::vector<std::string>{"22", "18"}));
    EXPECT_EQ(attrs(xml, "w:spacing", "w:after"), (std::vector<std::string>{"40", "40", "80"}));
}

const std::string PNG1 =  // a 1 x 1 PNG
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

// With no W or H the picture is 80 x 80 units of 12700 EMU, which is 1016000 each way. It is
// numbered 1 in every name it carries, and its decoded bytes are appended to the shared list with
// the extension png.
TEST_F(DocxPictures, SizesNumbersAndParts) {
    DocRun r;
    r.Img = "data:image/png;base64," + PNG1;
    std::string a = docx::picXML(r);
    EXPECT_EQ(attrs(a, "wp:extent", "cx"), std::vector<std::string>{"1016000"});
    EXPECT_EQ(attrs(a, "wp:extent", "cy"), std::vector<std::string>{"1016000"});
    EXPECT_EQ(attrs(a, "a:ext", "cx"), std::vector<std::string>{"1016000"});
    EXPECT_EQ(attrs(a, "wp:docPr", "name"), std::vector<std::string>{"Picture 1"});
    EXPECT_EQ(attrs(a, "pic:cNvPr", "name"), std::vector<std::string>{"pic1.png"});
    EXPECT_EQ(attrs(a, "a:blip", "r:embed"), std::vector<std::string>{"img1"});
    ASSERT_EQ(docx::pictures().size(), 1u);
    EXPECT_EQ(docx::pictures()[0].ext, "png");
    EXPECT_EQ(docx::pictures()[0].data.substr(1, 3), "PNG");

    struct Case {
        long long w, h;
        const char *cx, *cy;
    };
    // W is kept only from 1 to 500 and H only from 1 to 700, each unit being 12700 EMU. An H of 0
    // takes the width, so 100 x 0 gives 1270000 both ways. A W of 501 or -1 falls back to 80.
    const Case sizes[] = {
        {100, 0, "1270000", "1270000"}, {500, 700, "6350000", "8890000"}, {501, 50, "1016000", "635000"},
        {-1, 701, "1016000", "1016000"}, {1, 1, "12700", "12700"}, {30, 40, "381000", "508000"},
    };
    // n counts the pictures added so far. Each call adds one and takes the next number, even when
    // the data repeats.
    std::size_t n = 1;
    for (const auto& c : sizes) {
        r.W = c.w;
        r.H = c.h;
        std::string xml = docx::picXML(r);
        ++n;
        EXPECT_EQ(attrs(xml, "wp:extent", "cx"), std::vector<std::string>{c.cx}) << c.w << "x" << c.h;
        EXPECT_EQ(attrs(xml, "wp:extent", "cy"), std::vector<std::string>{c.cy}) << c.w << "x" << c.h;
        EXPECT_EQ(attrs(xml, "a:blip", "r:embed"), std::vector<std::string>{"img" + std::to_string(n)});
    }
    EXPECT_EQ(docx::pictures().size(), n);
}

// The refused sources are another media type, an empty or malformed payload, any whitespace, an
// upper-case scheme, extra parameters, a leading space and a plain URL. For each one, picXML and
// runXML both return nothing even though the run has text, and no picture enters the list or uses
// up a number.
TEST_F(DocxPictures, RefusedPicturesWriteNothingAndTakeNoNumber) {
    const std::string bad[] = {
        "data:image/gif;base64," + PNG1,
        "data:image/png;base64,",
        "data:image/png;base64,====",
        "data:image/png;base64," + PNG1.substr(0, 10),  // not a whole number of quads
        "data:image/png;base64," + PNG1.substr(0, 20) + "\n" + PNG1.substr(20),
        "data:image/png;base64," + PNG1 + "\n",
        "data:image/png;base64,iVBO*w0K",
        "data:image/png;base64,=AAA",
        "DATA:IMAGE/PNG;base64," + PNG1,
        "data:image/jpeg;charset=x;base64," + PNG1,
        " data:image/png;base64," + PNG1,
        "https://example.com/x.png",
    };
    for (const auto& img : bad) {
        DocRun r;
        r.Img = img;
        r.Text = "not shown";
        EXPECT_EQ(docx::picXML(r), "") << img;
        EXPECT_EQ(docx::runXML(12, r), "") << img;
    }
    EXPECT_TRUE(docx::pictures().empty());

    // After the refusals the first accepted picture is still number 1, and image/jpeg is stored
    // under the extension jpg. Eight base64 characters decode to six bytes.
    DocRun jpeg;
    jpeg.Img = "data:image/jpeg;base64,/9j/4AAQ";
    std::string xml = docx::runXML(12, jpeg);
    EXPECT_EQ(attrs(xml, "pic:cNvPr", "name"), std::vector<std::string>{"pic1.jpg"});
    ASSERT_EQ(docx::pictures().size(), 1u);
    EXPECT_EQ(docx::pictures()[0].data, std::string("\xFF\xD8\xFF\xE0\x00\x10", 6));
}

// Padding is accepted only as one or two = in the final quad, with the standard + and / alphabet.
// Missing or partial padding, three =, data after padding, an inner space and a trailing carriage
// return are all refused.
TEST(DocxDataURI, Base64Forms) {
    const std::pair<const char*, const char*> cases[] = {
        {"YQ==", "a"}, {"YWI=", "ab"}, {"YWJj", "abc"}, {"YWJjZA==", "abcd"}, {"+/+/", "\xfb\xff\xbf"},
    };
    for (const auto& [payload, bytes] : cases) {
        auto d = docx::dataURI(std::string("data:image/png;base64,") + payload);
        ASSERT_TRUE(d.has_value()) << payload;
        EXPECT_EQ(d->data, bytes);
        EXPECT_EQ(d->ext, "png");
    }
    for (const char* payload : {"YQ", "YQ=", "Y===", "YQ==YQ==", "YW Jj", "YWJj\r"})
        EXPECT_FALSE(docx::dataURI(std::string("data:image/png;base64,") + payload)) << payload;
}

// bodyXML's second argument limits the markup size. A table of 2000 x 2000 padded cells, or one
// paragraph of 100000 runs, exceeds the 1 MiB limit and gives no value.
TEST(DocxBody, SizeLimitStopsRunawayTables) {
    // One wide row makes every other row as wide: a few kilobytes of model, gigabytes of markup.
    DocBlock t = block("table");
    // Only the first row has cells, but every other row is padded to 2000, so about four million
    // cells result.
    t.Rows.assign(2000, {});
    t.Rows[0].assign(2000, DocCell{});
    EXPECT_FALSE(docx::bodyXML({t}, 1 << 20).has_value());

    DocBlock small = block("table");
    small.Rows = {{cell("a"), cell("b")}, {cell("c")}};
    auto ok = docx::bodyXML({small}, 1 << 20);
    ASSERT_TRUE(ok.has_value());
    // Within the limit the body is exactly the table markup, so the size check adds nothing to the
    // output.
    EXPECT_EQ(*ok, docx::tableXML(small));

    DocBlock para = block("p");
    para.Runs.assign(100000, text("x"));
    EXPECT_FALSE(docx::bodyXML({para}, 1 << 20).has_value());
}

}  // namespace
