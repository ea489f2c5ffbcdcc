// The body markup: runs, paragraphs, page breaks, tables and pictures, right to left.
#include <algorithm>
#include <charconv>
#include <fmt/format.h>
#include <limits>

#include "docx/docx.h"

namespace docx {
namespace {

// Twentieths of a point. Word takes no measure past 22 inches, so spacing, row heights and
// column widths stop there instead of growing into numbers no reader can hold.
constexpr long long MaxTwips = 31680;
// The total width of every table, in twips. Column percentages in tableInto are shares of it, and
// columns without a percentage split it evenly.
constexpr long long TableWidth = 10200;

// Converts points to twips at 20 per point. Zero or less gives 0, and 1584 points (MaxTwips / 20)
// or more gives MaxTwips: 12 becomes 240, and 2000 becomes 31680. The comparison comes before the
// multiplication, so a huge request value never reaches the product.
long long twips(long long points) {
    if (points <= 0) return 0;
    return points >= MaxTwips / 20 ? MaxTwips : points * 20;
}

// Appends the decimal form of v without locale or allocation; 24 bytes hold any 64-bit value with
// its sign.
void num(std::string& s, long long v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    s.append(buf, r.ptr);
}

// Markup collected with a size limit: writers stop as soon as it is exceeded, so that a small
// request cannot make the server build gigabytes (a table's short rows are padded to its widest).
struct Out {
    std::string s;
    // With no limit by default, the single-piece helpers runXML, paraXML, tableXML and picXML
    // never stop early; only appendBody sets a limit.
    std::size_t limit = std::numeric_limits<std::size_t>::max();
    // This becomes true only once the limit is passed, not when it is reached. Writers test it
    // after each run, cell paragraph or cell and stop at once, so the markup they leave may end in
    // the middle of an element.
    bool over() const { return s.size() > limit; }
};

// Declared ahead so paraInto can write its runs.
void runInto(Out& o, long long size, const DocRun& run);

// Writes one right-to-left paragraph. It has an optional style id and keep-with-next, no space
// before, and space points after (converted to twips). It is centered only when align is exactly
// "center"; any other value leaves the default alignment. Each run uses size as its default size.
// If a run pushes the markup over the limit, it returns before the closing tag, so the caller must
// check over() itself.
void paraInto(Out& o, const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
              long long size, long long space, bool keep) {
    o.s += "<w:p><w:pPr>";
    if (!style.empty()) {
        o.s += "<w:pStyle w:val=\"";
        o.s += style;
        o.s += "\"/>";
    }
    // Keep-with-next holds this paragraph on the same page as the next one; tableInto sets it to
    // hold a table's rows together.
    if (keep) o.s += "<w:keepNext/>";
    o.s += "<w:bidi/>";
    o.s += "<w:spacing w:before=\"0\" w:after=\"";
    num(o.s, twips(space));
    o.s += "\"/>";
    if (align == "center") o.s += "<w:jc w:val=\"center\"/>";
    o.s += "</w:pPr>";
    for (const DocRun& r : runs) {
        runInto(o, size, r);
        if (o.over()) return;
    }
    o.s += "</w:p>";
}

// Writes an inline picture and adds its bytes to the shared picture list. The picture's 1-based
// position n in that list gives the drawing ids, the name pic{n} and the relationship id img{n}.
// picRels and makeDocxAt number the list the same way, so the ids line up only while the list is
// filled in document order. The caller must hold docLock(). A data URI that does not decode writes
// nothing and adds nothing.
void picInto(Out& o, const DocRun& run) {
    auto pic = dataURI(run.Img);
    if (!pic) return;
    auto& list = pictures();
    list.push_back({pic->ext, std::move(pic->data)});
    std::size_t n = list.size();
    // Width falls back to 80 points outside 1..500, and height falls back to the width outside
    // 1..700. So W=100 with H=0 gives a 100 by 100 point square.
    long long w = run.W >= 1 && run.W <= 500 ? run.W : 80;
    long long h = run.H >= 1 && run.H <= 700 ? run.H : w;
    // English Metric Units, at 12700 per point: 100 points becomes 1270000.
    long long cx = w * 12700, cy = h * 12700;
    const std::string& ext = list.back().ext;
    fmt::format_to(std::back_inserter(o.s),
        "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
        "<wp:extent cx=\"{0}\" cy=\"{1}\"/><wp:docPr id=\"{2}\" name=\"Picture {2}\"/>"
        "<a:graphic xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
        "<a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:pic xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
        "<pic:nvPicPr><pic:cNvPr id=\"{2}\" name=\"pic{2}.{3}\"/><pic:cNvPicPr/></pic:nvPicPr>"
        "<pic:blipFill><a:blip r:embed=\"img{2}\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
        "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"{0}\" cy=\"{1}\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
        "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>",
        cx, cy, n, ext);
}

// Writes a text run, or hands a picture run to picInto. Color is written only when it is exactly
// six hex digits. Every text run is Arial and right to left.
void runInto(Out& o, long long size, const DocRun& run) {
    if (!run.Img.empty()) {
        picInto(o, run);
        return;
    }
    o.s += "<w:r><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>";
    if (run.B) o.s += "<w:b/><w:bCs/>";
    if (validColor(run.Color)) {
        o.s += "<w:color w:val=\"";
        o.s += run.Color;
        o.s += "\"/>";
    }
    // The run's own Size is used when it is 1..96, otherwise the paragraph's size. The result is
    // doubled because Word measures font size in half-points: 11 becomes 22.
    long long half = (run.Size >= 1 && run.Size <= 96 ? run.Size : size) * 2;
    o.s += "<w:sz w:val=\"";
    num(o.s, half);
    o.s += "\"/><w:szCs w:val=\"";
    num(o.s, half);
    o.s += "\"/><w:rtl/></w:rPr>";
    std::string_view text = run.Text;
    // Each newline ends one w:t and starts the next after a line break, so "a\nb" gives text a, a
    // break, then text b. A text with no newline, or an empty text, still gives exactly one w:t,
    // and preserve keeps its edge spaces.
    for (bool first = true;; first = false) {
        std::size_t lf = text.find('\n');
        if (!first) o.s += "<w:br/>";
        o.s += "<w:t xml:space=\"preserve\">";
        xmlTextInto(o.s, text.substr(0, lf));
        o.s += "</w:t>";
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
    o.s += "</w:r>";
}

// Writes a fixed-layout right-to-left table with as many columns as its widest row. Shorter rows
// are padded with blank cells up to that count. A table with no rows, or with only empty rows,
// writes nothing at all, not even the trailing paragraph.
void tableInto(Out& o, const DocBlock& b) {
    std::size_t g = 0;
    for (const auto& row : b.Rows) g = std::max(g, row.size());
    if (g == 0) return;

    // Column i takes Widths[i] percent of TableWidth, or an even share when the percent is missing
    // or not positive. So 25 gives 2550 twips, and four columns without percents give 2550 each.
    // The percent is capped before multiplying so the product cannot overflow, and each width is
    // then capped at MaxTwips.
    std::vector<long long> widths(g);
    for (std::size_t i = 0; i < g; ++i) {
        long long pct = i < b.Widths.size() ? b.Widths[i] : 0;
        widths[i] = pct > 0 ? std::min(pct, MaxTwips) * TableWidth / 100 : TableWidth / static_cast<long long>(g);
        widths[i] = std::min(widths[i], MaxTwips);
    }
    // Any Border other than exactly "dashed" gives single lines.
    const char* border = b.Border == "dashed" ? "dashed" : "single";

    // Table and cell properties stand in the order the WordprocessingML schema gives them
    // (borders before layout, shading before vertical alignment): Word refuses some files whose
    // property elements are out of order.
    fmt::format_to(std::back_inserter(o.s), "<w:tbl><w:tblPr><w:bidiVisual/><w:tblW w:w=\"{}\" w:type=\"dxa\"/><w:tblBorders>",
                   TableWidth);
    for (const char* side : {"top", "left", "bottom", "right", "insideH", "insideV"})
        fmt::format_to(std::back_inserter(o.s), "<w:{} w:val=\"{}\" w:sz=\"6\" w:space=\"0\" w:color=\"9A9A9A\"/>", side, border);
    o.s += "</w:tblBorders><w:tblLayout w:type=\"fixed\"/><w:tblCellMar><w:top w:w=\"60\" w:type=\"dxa\"/><w:left w:w=\"100\" w:type=\"dxa\"/>"
           "<w:bottom w:w=\"60\" w:type=\"dxa\"/><w:right w:w=\"100\" w:type=\"dxa\"/></w:tblCellMar></w:tblPr><w:tblGrid>";
    for (long long w : widths) fmt::format_to(std::back_inserter(o.s), "<w:gridCol w:w=\"{}\"/>", w);
    o.s += "</w:tblGrid>";

    const std::string_view align = b.Center ? "center" : "";
    // A cell with no paragraphs still gets one empty paragraph, because a table cell must hold at
    // least one.
    const std::vector<DocPara> emptyCell(1);
    for (std::size_t j = 0; j < b.Rows.size(); ++j) {
        const auto& row = b.Rows[j];
        // Every row but the last keeps its paragraphs with the next, so a table with Keep set
        // tends to stay on one page; the last row is free to follow the page flow.
        const bool keepRow = b.Keep && j + 1 != b.Rows.size();
        o.s += "<w:tr><w:trPr><w:cantSplit/>";
        // Only the first row can repeat as a page header, and only when Head is set.
        if (j == 0 && b.Head) o.s += "<w:tblHeader/>";
        // Height is a least height: rows still grow past it with their content.
        if (b.Height > 0) {
            o.s += "<w:trHeight w:val=\"";
            num(o.s, twips(b.Height));
            o.s += "\" w:hRule=\"atLeast\"/>";
        }
        o.s += "</w:trPr>";
        for (std::size_t k = 0; k < g; ++k) {
            static const DocCell blank;
            const DocCell& cell = k < row.size() ? row[k] : blank;
            o.s += "<w:tc><w:tcPr><w:tcW w:w=\"";
            num(o.s, widths[k]);
            o.s += "\" w:type=\"dxa\"/>";
            if (validColor(cell.Shade)) {
                o.s += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"";
                o.s += cell.Shade;
                o.s += "\"/>";
            }
            if (b.Center) o.s += "<w:vAlign w:val=\"center\"/>";
            o.s += "</w:tcPr>";
            for (const DocPara& p : cell.Paras.empty() ? emptyCell : cell.Paras) {
                // Cell text is 11 points with 2 points after, and is centered when Center is set.
                paraInto(o, p, "", align, 11, 2, keepRow);
                if (o.over()) return;
            }
            o.s += "</w:tc>";
            if (o.over()) return;
        }
        o.s += "</w:tr>";
    }
    o.s += "</w:tbl>";
    // A small empty paragraph closes each written table, keeping it apart from the block that
    // follows.
    paraInto(o, {}, "", "", 6, 4, false);
}

// Dispatches a block by its kind; any other T, including an empty one, writes nothing. A
// paragraph's space falls back to 6 points only when Space is exactly 0. Headings use fixed sizes
// and spacing and never keep with the next paragraph.
void blockInto(Out& o, const DocBlock& b) {
    if (b.T == "p") paraInto(o, b.Runs, "", b.Align, 12, b.Space != 0 ? b.Space : 6, b.Keep);
    else if (b.T == "h1") paraInto(o, b.Runs, "Heading1", b.Align, 22, 8, false);
    else if (b.T == "h2") paraInto(o, b.Runs, "Heading2", b.Align, 15, 6, false);
    else if (b.T == "break") o.s += pageBreakXML();
    else if (b.T == "table") tableInto(o, b);
}

}  // namespace

// Each of these standalone helpers writes into a fresh Out with no limit and returns the whole
// piece.
std::string runXML(long long size, const DocRun& run) {
    Out o;
    runInto(o, size, run);
    return std::move(o.s);
}

std::string paraXMLKeep(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                        long long size, long long space, bool keep) {
    Out o;
    paraInto(o, runs, style, align, size, space, keep);
    return std::move(o.s);
}

std::string paraXML(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                    long long size, long long space) {
    return paraXMLKeep(runs, style, align, size, space, false);
}

std::string pageBreakXML() {
    return "<w:p><w:pPr><w:bidi/></w:pPr><w:r><w:br w:type=\"page\"/></w:r></w:p>";
}

std::string tableXML(const DocBlock& block) {
    Out o;
    tableInto(o, block);
    return std::move(o.s);
}

std::string picXML(const DocRun& run) {
    Out o;
    picInto(o, run);
    return std::move(o.s);
}

// Appends the body for all blocks to out. Returns whether the body stayed within limit bytes
// beyond what out already held. On false, out keeps what was written up to and including the block
// that passed the limit.
bool appendBody(std::string& out, const std::vector<DocBlock>& blocks, std::size_t limit) {
    // Room for the whole body at once: growing by doubling would copy it several times over.
    std::size_t guess = 0;
    // The guess adds fixed allowances per block, run, cell and cell paragraph, plus the text
    // lengths. It only sizes the reservation, and it is capped at limit so a huge request never
    // reserves more than the body may hold.
    for (const DocBlock& b : blocks) {
        guess += 200;
        for (const DocRun& r : b.Runs) guess += 190 + r.Text.size();
        for (const auto& row : b.Rows)
            for (const DocCell& c : row) {
                guess += 180;
                for (const DocPara& p : c.Paras) {
                    guess += 110;
                    for (const DocRun& r : p) guess += 190 + r.Text.size();
                }
            }
    }
    Out o;
    o.s = std::move(out);
    o.s.reserve(o.s.size() + std::min(guess, limit));
    // Counting from the current size keeps the markup already in out, such as the document's
    // opening tags, outside the budget.
    o.limit = o.s.size() + limit;
    bool fits = true;
    for (const DocBlock& b : blocks) {
        blockInto(o, b);
        if (o.over()) {
            fits = false;
            break;
        }
    }
    out = std::move(o.s);
    return fits;
}

std::optional<std::string> bodyXML(const std::vector<DocBlock>& blocks, std::size_t limit) {
    std::string out;
    if (!appendBody(out, blocks, limit)) return std::nullopt;
    return out;
}

}  // namespace docx
