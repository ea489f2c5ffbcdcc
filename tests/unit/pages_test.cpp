/*
 * Tests page filling. fillPage replaces __NAME__ placeholders with built-in pieces, app fields,
 * the token, and JSON-safe data and parts values. It works in passes, each reaching only what the
 * previous pass inserted. dataURI is checked for standard base64. Every built-in resource is
 * checked to hold exactly the placeholders listed for it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <regex>

#include "app/appinfo.h"
#include "app/pages.h"
#include "app/resources.h"

using namespace app;

namespace {

struct PagesTest : ::testing::Test {
    // Resources must be loaded before fillPage or res::get is used. Token gets a known
    // 48-character value that the editor page test then looks for.
    void SetUp() override {
        loadResources();
        Token = std::string(48, 'a');
        Token[0] = 'f';
    }
    // Counts overlapping matches, because each search restarts one character after the last hit.
    // For example, "aaa" holds "aa" twice.
    static size_t count(const std::string& text, const std::string& word) {
        size_t n = 0;
        for (size_t i = text.find(word); i != std::string::npos; i = text.find(word, i + 1)) ++n;
        return n;
    }
};

}  // namespace

TEST_F(PagesTest, EditorPageHasNoPlaceholderLeft) {
    std::string page = fillPage(App.MainPage, std::nullopt, std::nullopt);
    std::smatch m;
    // Any leftover word of the form __UPPERCASE__ is an unreplaced placeholder, and the match is
    // printed on failure.
    EXPECT_FALSE(std::regex_search(page, m, std::regex("__[A-Z]+__"))) << m.str();
    EXPECT_NE(page.find("var TOKEN = \"" + Token + "\""), std::string::npos);
    EXPECT_NE(page.find("data-app=\"KavlorBingo\""), std::string::npos);
    EXPECT_NE(page.find("data-version=\"1.0.0\""), std::string::npos);
    // The footer arrives with the frame markup, once, after the frame.
    std::string footerImage = dataURI("image/png", App.Emblem);
    // The emblem image must appear at least twice. The first 20 characters of the footer piece
    // must appear once, so the footer is inserted a single time.
    EXPECT_GE(count(page, footerImage), 2u);  // dialog heading and footer
    EXPECT_EQ(count(page, std::string(res::get("sig.html")).substr(0, 20)), 1u);
}

TEST_F(PagesTest, PassesNeverRescanWhatTheyPutIn) {
    // A title-like data value holding placeholder words stays literal.
    std::string data = R"({"title":"__TOKEN__ __DATA__ __SIG__ __CORE__"})";
    // Placeholder words inside a data value stay literal, because the pass that inserts the value
    // does not scan it again.
    std::string out = fillPage("<script>var d = __DATA__;</script>", data, std::nullopt);
    EXPECT_EQ(out, "<script>var d = " + data + ";</script>");
    // Pass 2 reaches what pass 1 brought; pass 3 reaches what pass 2 brought.
    std::string sig = fillPage("__SIG__", std::nullopt, std::nullopt);
    EXPECT_EQ(sig.find("__EMBLEM__"), std::string::npos);
    EXPECT_NE(sig.find("data:image/png;base64,"), std::string::npos);
}

// Absent data or parts become null. Data text keeps its spacing, with only <, U+2028 and U+2029
// escaped. Parts are written as a JSON array with <, > and & escaped.
TEST_F(PagesTest, ScriptValuesAreMadeSafe) {
    struct Case {
        std::optional<std::string> data;
        std::optional<std::vector<std::string>> parts;
        std::string expect;
    } cases[] = {
        {std::nullopt, std::nullopt, "null|null"},
        {std::string("{\"t\":\"</script><!--\"}"), std::vector<std::string>{}, "{\"t\":\"\\u003c/script>\\u003c!--\"}|[]"},
        {std::string("[\"a\xE2\x80\xA8" "b\xE2\x80\xA9\"]"), std::vector<std::string>{"cards", "<x>&"},
         "[\"a\\u2028b\\u2029\"]|[\"cards\",\"\\u003cx\\u003e\\u0026\"]"},
        {std::string(" { \"n\" : 1.50 } "), std::nullopt, " { \"n\" : 1.50 } |null"},
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> d;
        if (c.data) d = *c.data;
        EXPECT_EQ(fillPage("__DATA__|__PARTS__", d, c.parts), c.expect);
    }
}

TEST_F(PagesTest, AdjacentAndBrokenPlaceholders) {
    // A third leading underscore stays as text, and back-to-back placeholders both fill.
    // Unfinished or unknown names stay as written.
    EXPECT_EQ(fillPage("___TITLE__", std::nullopt, std::nullopt), "_Marlune");
    EXPECT_EQ(fillPage("__TITLE____VERSION__", std::nullopt, std::nullopt), "Marlune1.0.0");
    EXPECT_EQ(fillPage("__TITLE_ __NOPE__ __", std::nullopt, std::nullopt), "__TITLE_ __NOPE__ __");
    EXPECT_EQ(fillPage("", std::nullopt, std::nullopt), "");
}

TEST(DataURI, StandardBase64WithPadding) {
    struct Case {
        std::string in, out;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
                 {std::string("\xff\xfe\x00", 3), "//4A"}};
    // Standard base64 with = padding: one byte gives two characters and ==, two give three and =,
    // and three give four. An empty input gives only the prefix.
    for (const auto& c : cases) EXPECT_EQ(dataURI("image/png", c.in), "data:image/png;base64," + c.out);
}

TEST_F(PagesTest, PiecesCarryTheirPlaceholdersWhereTheyBelong) {
    // How often each placeholder stands in each built-in piece; absent ones must not stand.
    struct Piece {
        std::string name;
        std::map<std::string, size_t> counts;
    } pieces[] = {
        {"editor.html",
         {{"__APPID__", 1}, {"__VERSION__", 1}, {"__TITLE__", 2}, {"__LOGO__", 2}, {"__BASECSS__", 1},
          {"__BASEHTML__", 1}, {"__CORE__", 1}, {"__BASEJS__", 1}}},
        {"play.html", {{"__APPID__", 1}, {"__LOGO__", 1}, {"__BASECSS__", 1}, {"__CORE__", 1}, {"__SIG__", 1}, {"__DATA__", 1}}},
        {"kit.html", {{"__CORE__", 1}, {"__DATA__", 1}, {"__PARTS__", 1}}},
        {"frame.html", {{"__VERSION__", 2}, {"__TITLE__", 1}, {"__EMBLEM__", 1}, {"__SIG__", 1}}},
        {"sig.html", {{"__EMBLEM__", 1}}},
        {"base.js", {{"__TOKEN__", 1}}},
        {"base.css", {}},
        {"common.js", {}},
        {"core.js", {}},
    };
    const char* all[] = {"__BASEHTML__", "__BASECSS__", "__BASEJS__", "__CORE__", "__SIG__",  "__TOKEN__",   "__EMBLEM__",
                         "__LOGO__",     "__TITLE__",   "__VERSION__", "__APPID__", "__DATA__", "__PARTS__"};
    // Each resource must be non-empty. It must hold each of the thirteen placeholder words exactly
    // as often as listed, and zero times when unlisted.
    for (const auto& p : pieces) {
        std::string text(res::get(p.name));
        ASSERT_FALSE(text.empty()) << p.name;
        for (const char* w : all) {
            auto it = p.counts.find(w);
            EXPECT_EQ(count(text, w), it == p.counts.end() ? 0u : it->second) << p.name << " " << w;
        }
    }
    // The frame markup ends with the footer's placeholder; the Base script starts with the token.
    std::string frame(res::get("frame.html"));
    while (!frame.empty() && std::isspace(static_cast<unsigned char>(frame.back()))) frame.pop_back();
    EXPECT_TRUE(frame.ends_with("__SIG__"));
    EXPECT_TRUE(std::string(res::get("base.js")).starts_with("var TOKEN = \"__TOKEN__\";"));
}
