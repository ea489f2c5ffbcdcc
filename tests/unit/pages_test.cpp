#include <gtest/gtest.h>

#include <regex>

#include "app/appinfo.h"
#include "app/pages.h"
#include "app/resources.h"

using namespace app;

namespace {

struct PagesTest : ::testing::Test {
    void SetUp() override {
        loadResources();
        Token = std::string(48, 'a');
        Token[0] = 'f';
    }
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
    EXPECT_FALSE(std::regex_search(page, m, std::regex("__[A-Z]+__"))) << m.str();
    EXPECT_NE(page.find("var TOKEN = \"" + Token + "\""), std::string::npos);
    EXPECT_NE(page.find("data-app=\"KavlorBingo\""), std::string::npos);
    EXPECT_NE(page.find("data-version=\"1.0.0\""), std::string::npos);
    // The footer arrives with the frame markup, once, after the frame.
    std::string footerImage = dataURI("image/png", App.Emblem);
    EXPECT_GE(count(page, footerImage), 2u);  // dialog heading and footer
    EXPECT_EQ(count(page, std::string(res::get("sig.html")).substr(0, 20)), 1u);
}

TEST_F(PagesTest, PassesNeverRescanWhatTheyPutIn) {
    // A title-like data value holding placeholder words stays literal.
    std::string data = R"({"title":"__TOKEN__ __DATA__ __SIG__ __CORE__"})";
    std::string out = fillPage("<script>var d = __DATA__;</script>", data, std::nullopt);
    EXPECT_EQ(out, "<script>var d = " + data + ";</script>");
    // Pass 2 reaches what pass 1 brought; pass 3 reaches what pass 2 brought.
    std::string sig = fillPage("__SIG__", std::nullopt, std::nullopt);
    EXPECT_EQ(sig.find("__EMBLEM__"), std::string::npos);
    EXPECT_NE(sig.find("data:image/png;base64,"), std::string::npos);
}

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
    for (const auto& c : cases) EXPECT_EQ(dataURI("image/png", c.in), "data:image/png;base64," + c.out);
}
