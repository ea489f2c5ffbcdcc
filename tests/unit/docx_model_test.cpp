// Reading the Word document model from JSON, with the strict type rule.
#include <gtest/gtest.h>

#include "docx/docx.h"

namespace {

using nlohmann::json;

// Every member of each block and run kind is read as given, and unknown members such as "extra"
// are ignored. Empty arrays are kept rather than refused, so a row of [] and a paragraph of []
// both survive.
TEST(DocxModel, ReadsEveryMember) {
    auto d = docx::decodeDoc(json::parse(R"({
      "title": "בינגו & co", "credit": "c", "extra": [1, {"x": 2}],
      "blocks": [
        {"t": "p", "align": "center", "space": 3, "keep": true,
         "runs": [{"text": "a\nb", "b": true, "color": "FF0000", "size": 14},
                  {"img": "data:image/png;base64,YQ==", "w": 30, "h": 40}]},
        {"t": "table", "head": true, "widths": [8, 8, 54, 30], "height": 26, "border": "dashed",
         "keep": true, "center": true,
         "rows": [[{"paras": [[{"text": "x"}], []], "shade": "00ff00"}, {}], []]},
        {"t": "break"}
      ]})"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Title, "בינגו & co");
    EXPECT_EQ(d->Credit, "c");
    ASSERT_EQ(d->Blocks.size(), 3u);
    const auto& p = d->Blocks[0];
    EXPECT_EQ(p.T, "p");
    EXPECT_EQ(p.Align, "center");
    EXPECT_EQ(p.Space, 3);
    EXPECT_TRUE(p.Keep);
    ASSERT_EQ(p.Runs.size(), 2u);
    EXPECT_EQ(p.Runs[0].Text, "a\nb");
    EXPECT_TRUE(p.Runs[0].B);
    EXPECT_EQ(p.Runs[0].Color, "FF0000");
    EXPECT_EQ(p.Runs[0].Size, 14);
    EXPECT_EQ(p.Runs[1].Img, "data:image/png;base64,YQ==");
    EXPECT_EQ(p.Runs[1].W, 30);
    EXPECT_EQ(p.Runs[1].H, 40);
    const auto& t = d->Blocks[1];
    EXPECT_TRUE(t.Head && t.Keep && t.Center);
    EXPECT_EQ(t.Widths, (std::vector<long long>{8, 8, 54, 30}));
    EXPECT_EQ(t.Height, 26);
    EXPECT_EQ(t.Border, "dashed");
    ASSERT_EQ(t.Rows.size(), 2u);
    ASSERT_EQ(t.Rows[0].size(), 2u);
    EXPECT_TRUE(t.Rows[1].empty());
    ASSERT_EQ(t.Rows[0][0].Paras.size(), 2u);
    EXPECT_EQ(t.Rows[0][0].Paras[0][0].Text, "x");
    EXPECT_TRUE(t.Rows[0][0].Paras[1].empty());
    EXPECT_EQ(t.Rows[0][0].Shade, "00ff00");
    EXPECT_TRUE(t.Rows[0][1].Paras.empty());
    EXPECT_EQ(d->Blocks[2].T, "break");
}

// A null document, an empty object and null members all give empty defaults. Null entries inside
// arrays are kept as default elements rather than skipped, so the counts stay at 4 blocks, 2 runs
// and a row of 1 cell, and a null size reads as 0.
TEST(DocxModel, AbsentAndNullMembersAreEmpty) {
    for (const char* text : {"null", "{}", R"({"title": null, "credit": null, "blocks": null})"}) {
        auto d = docx::decodeDoc(json::parse(text));
        ASSERT_TRUE(d.has_value()) << text;
        EXPECT_EQ(d->Title, "");
        EXPECT_TRUE(d->Blocks.empty());
    }
    auto d = docx::decodeDoc(json::parse(
        R"({"blocks": [{}, null, {"t": "p", "runs": [null, {"text": null, "size": null}]}, {"t": "table", "rows": [null, [null]]}]})"));
    ASSERT_TRUE(d.has_value());
    ASSERT_EQ(d->Blocks.size(), 4u);
    EXPECT_EQ(d->Blocks[0].T, "");
    EXPECT_EQ(d->Blocks[2].Runs.size(), 2u);
    EXPECT_EQ(d->Blocks[2].Runs[1].Size, 0);
    EXPECT_EQ(d->Blocks[3].Rows.size(), 2u);
    EXPECT_EQ(d->Blocks[3].Rows[1].size(), 1u);
}

// Member names are found whatever their letter case, so "TITLE", "Blocks" and "SIZE" all work.
// When both a folded and an exact spelling appear, the exact one is taken.
TEST(DocxModel, MemberNamesIgnoreLetterCaseButPreferExactMatches) {
    auto d = docx::decodeDoc(json::parse(R"({"TITLE": "T", "Blocks": [{"T": "h1", "RUNS": [{"Text": "x", "SIZE": 9}]}]})"));
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->Title, "T");
    ASSERT_EQ(d->Blocks.size(), 1u);
    EXPECT_EQ(d->Blocks[0].T, "h1");
    ASSERT_EQ(d->Blocks[0].Runs.size(), 1u);
    EXPECT_EQ(d->Blocks[0].Runs[0].Size, 9);

    auto both = docx::decodeDoc(json::parse(R"({"Title": "folded", "title": "exact"})"));
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->Title, "exact");
}

// A member of the wrong type anywhere fails the whole document, not just its block, and the top
// level must be an object or null. Numbers must be written as integers: 12.0, 1e1 and -0.0 are
// refused although their values are whole, as is 2^63, which is past the long long range. Flags
// must be JSON booleans, not 0 or strings.
TEST(DocxModel, WrongTypesFailTheWholeDocument) {
    const char* bad[] = {
        "[]", "\"doc\"", "1", "true",
        R"({"title": 5})",
        R"({"credit": ["a"]})",
        R"({"blocks": {}})",
        R"({"blocks": "p"})",
        R"({"blocks": [1]})",
        R"({"blocks": [[]]})",
        R"({"blocks": [{"t": 1}]})",
        R"({"blocks": [{"t": "p", "runs": {}}]})",
        R"({"blocks": [{"t": "p", "runs": ["a"]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"text": 1}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"img": false}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"b": 1}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"b": "true"}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"color": 16711680}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"size": 1.5}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"size": 12.0}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"size": 1e1}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"size": "12"}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"w": 9223372036854775808}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"h": 1e300}]}]})",
        R"({"blocks": [{"t": "p", "runs": [{"h": -0.0}]}]})",
        R"({"blocks": [{"t": "p", "align": true}]})",
        R"({"blocks": [{"t": "p", "space": 0.5}]})",
        R"({"blocks": [{"t": "p", "keep": 0}]})",
        R"({"blocks": [{"t": "table", "rows": {}}]})",
        R"({"blocks": [{"t": "table", "rows": [{}]}]})",
        R"({"blocks": [{"t": "table", "rows": [[1]]}]})",
        R"({"blocks": [{"t": "table", "rows": [[{"paras": {}}]]}]})",
        R"({"blocks": [{"t": "table", "rows": [[{"paras": [{}]}]]}]})",
        R"({"blocks": [{"t": "table", "rows": [[{"paras": [[{"size": 2.5}]]}]]}]})",
        R"({"blocks": [{"t": "table", "rows": [[{"shade": 255}]]}]})",
        R"({"blocks": [{"t": "table", "head": "yes"}]})",
        R"({"blocks": [{"t": "table", "widths": [10, 20.5]}]})",
        R"({"blocks": [{"t": "table", "widths": ["10"]}]})",
        R"({"blocks": [{"t": "table", "widths": 10}]})",
        R"({"blocks": [{"t": "table", "height": "26"}]})",
        R"({"blocks": [{"t": "table", "border": 1}]})",
        R"({"blocks": [{"t": "table", "center": null, "keep": "1"}]})",
        // A bad member in a block after good ones still fails everything.
        R"({"blocks": [{"t": "p"}, {"t": "p"}, {"t": "p", "runs": [{"text": "ok"}, {"size": -1.25}]}]})",
    };
    // Each text is valid JSON, so every failure comes from decodeDoc's type checks.
    for (const char* text : bad) EXPECT_FALSE(docx::decodeDoc(json::parse(text)).has_value()) << text;
}

// The full signed 64-bit range is read exactly, both ends included. The minimum is written as -max
// - 1 because 9223372036854775808 on its own does not fit a long long literal.
TEST(DocxModel, WholeNumbersAcrossTheirRange) {
    const std::pair<const char*, long long> cases[] = {
        {"0", 0}, {"-1", -1}, {"96", 96}, {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
    };
    for (const auto& [n, v] : cases) {
        // The block has only a space member and no kind, and it still decodes.
        auto d = docx::decodeDoc(json::parse(std::string(R"({"blocks": [{"space": )") + n + "}]}"));
        ASSERT_TRUE(d.has_value()) << n;
        EXPECT_EQ(d->Blocks[0].Space, v) << n;
    }
}

}  // namespace
