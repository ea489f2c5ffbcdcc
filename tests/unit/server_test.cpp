/*
 * Tests the local HTTP handler built by handler(). refuseEarly checks host, token and method
 * before routing. dispatch then routes the request and adds the response headers. The tests also
 * cover the link route's body checks and the compacting of raw JSON replies. Further tests cover
 * helpers the server uses: constant-time comparison, probeText reading name, version and token
 * from a served page, token generation, and query-parameter decoding. The fixture sets the global
 * Token and Address before building the handler, so every request is judged against those values.
 */
#include <gtest/gtest.h>

#include "app/appinfo.h"
#include "app/lifetime.h"
#include "app/server.h"

using namespace app;

namespace {

struct ServerTest : ::testing::Test {
    // Built in SetUp; RawResultsAreCompactedAndEscaped copies the pointed-to Handler to add a
    // route without changing this one.
    std::shared_ptr<const Handler> h;
    void SetUp() override {
        loadResources();
        // Token and Address are set before handler() runs, and the refusal table expects hosts and
        // tokens to be compared against exactly these values.
        Token = std::string(48, '7');
        Address = "127.0.0.1:47842";
        h = handler([] {});
    }
    // POST is the default because the API routes tested here accept it; page requests pass GET
    // explicitly.
    Request req(std::string path, std::string body = "", std::string method = "POST") {
        Request r;
        r.method = method;
        r.path = path;
        r.body = body;
        return r;
    }
    // Returns the value of the first header with exactly this name, or an empty string, so a
    // missing header fails the equality checks.
    static std::string header(const Answer& a, const std::string& name) {
        for (const auto& [k, v] : a.headers)
            if (k == name) return v;
        return "";
    }
};

}  // namespace

TEST_F(ServerTest, EarlyRefusals) {
    struct Case {
        std::string method, path, host, token;
        int status;  // 0: goes on
        std::string text;
    } cases[] = {
        {"GET", "/", "127.0.0.1:47842", "", 0, ""},
        {"GET", "/", "localhost:47842", "", 403, "forbidden\n"},
        {"GET", "/", "127.0.0.1", "", 403, "forbidden\n"},
        {"GET", "/alive", "127.0.0.1:47843", "", 403, "forbidden\n"},
        {"GET", "/api/ping", "127.0.0.1:47842", "", 403, "forbidden\n"},
        {"GET", "/api/ping", "127.0.0.1:47842", std::string(48, '8'), 403, "forbidden\n"},
        {"GET", "/api/ping", "127.0.0.1:47842", std::string(47, '7'), 403, "forbidden\n"},
        {"PUT", "/api/ping", "127.0.0.1:47842", "", 403, "forbidden\n"},
        {"PUT", "/api/ping", "127.0.0.1:47842", std::string(48, '7'), 405, "method\n"},
        {"get", "/api/ping", "127.0.0.1:47842", std::string(48, '7'), 405, "method\n"},
        {"POST", "/api/ping", "127.0.0.1:47842", std::string(48, '7'), 0, ""},
        {"DELETE", "/alive", "127.0.0.1:47842", "", 0, ""},
        {"PUT", "/nothing", "127.0.0.1:47842", "", 0, ""},
    };
    // As the table shows, the host must equal Address including the port. Under /api/, the exact
    // Token is checked before the method, so a wrong method without a token gets 403, and with the
    // token it gets 405; lowercase get is a wrong method. Other paths pass on with no token
    // whatever the method, and any 404 is left to dispatch.
    for (const auto& c : cases) {
        auto a = refuseEarly(*h, c.method, c.path, c.host, c.token);
        if (c.status == 0) {
            // A null result means the request goes on to dispatch.
            EXPECT_FALSE(a) << c.method << " " << c.path;
            continue;
        }
        ASSERT_TRUE(a) << c.method << " " << c.path;
        EXPECT_EQ(a->status, c.status);
        EXPECT_EQ(a->body, c.text);
        EXPECT_EQ(header(*a, "Content-Type"), "text/plain; charset=utf-8");
        EXPECT_EQ(header(*a, "X-Content-Type-Options"), "nosniff");
    }
}

TEST_F(ServerTest, RoutesAndEnvelope) {
    auto page = dispatch(*h, req("/", "", "GET"));
    EXPECT_EQ(page.status, 200);
    ASSERT_TRUE(page.shared);
    EXPECT_EQ(*page.shared, *h->mainPage);
    EXPECT_EQ(header(page, "Cache-Control"), "no-store");
    EXPECT_EQ(header(page, "X-Frame-Options"), "DENY");

    // Path matching is exact: a trailing slash, different letter case or an unlisted file all get
    // the plain 404 text.
    for (const char* p : {"/favicon.ico", "/index.html", "/api/ping/", "/API/PING"}) {
        auto a = dispatch(*h, req(p));
        EXPECT_EQ(a.status, 404) << p;
        EXPECT_EQ(a.body, "404 page not found\n");
    }
    auto ping = dispatch(*h, req("/api/ping"));
    EXPECT_EQ(ping.body, "{\"ok\":true}\n");
    EXPECT_EQ(header(ping, "Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(header(ping, "Cache-Control"), "no-store");
    // /alive answers 204 with an empty body, here for PATCH.
    auto alive = dispatch(*h, req("/alive", "", "PATCH"));
    EXPECT_EQ(alive.status, 204);
    EXPECT_TRUE(alive.body.empty());
}

TEST_F(ServerTest, LinkRouteDecodesAndChecksTheScheme) {
    struct Case {
        std::string body;
        int status;
        std::string answer;
    } cases[] = {
        {"", 400, "{\"error\":\"המידע שנשלח לא תקין\"}\n"},
        {"not json", 400, "{\"error\":\"המידע שנשלח לא תקין\"}\n"},
        {"{\"url\":5}", 400, "{\"error\":\"המידע שנשלח לא תקין\"}\n"},
        {"{\"url\":\"http://x.example\"}", 400, "{\"error\":\"קישור לא תקין\"}\n"},
        {"{\"url\":\"HTTPS://x.example\"}", 400, "{\"error\":\"קישור לא תקין\"}\n"},
        {"{\"url\":\"https:/\"}", 400, "{\"error\":\"קישור לא תקין\"}\n"},
        {"{\"url\":\"file:///etc/passwd\"}", 400, "{\"error\":\"קישור לא תקין\"}\n"},
    };
    // An empty, unparsable or non-text url gets the first error text. A text url gets the second
    // error text when it is not a lowercase https link with a host, as the http, uppercase HTTPS,
    // https:/ and file cases show.
    for (const auto& c : cases) {
        auto a = dispatch(*h, req("/api/link", c.body));
        EXPECT_EQ(a.status, c.status) << c.body;
        EXPECT_EQ(a.body, c.answer) << c.body;
    }
    Request over = req("/api/link", "");
    // A body flagged by overCap is refused with 400, the same as a malformed one.
    over.overCap = true;
    EXPECT_EQ(dispatch(*h, over).status, 400);
}

TEST_F(ServerTest, RawResultsAreCompactedAndEscaped) {
    Handler custom = *h;
    // The extra route echoes the request body through Reply::raw, so each case's input is the raw
    // result that dispatch must reformat.
    custom.routes.api["/api/x"] = [](const Request& r) { return Reply::raw(r.body); };
    struct Case {
        std::string raw, body;
    } cases[] = {
        {" { \"a\" : [ 1 , \"<b>\" ] } ", "{\"a\":[1,\"\\u003cb\\u003e\"]}\n"},
        {"[]", "[]\n"},
        {"null", "null\n"},
        {"{broken", ""},
    };
    for (const auto& c : cases) {
        auto a = dispatch(custom, req("/api/x", c.raw));
        EXPECT_EQ(a.status, 200);
        EXPECT_EQ(a.body, c.body) << c.raw;
    }
}

TEST(ConstantTimeEqual, Basics) {
    EXPECT_TRUE(constantTimeEqual("", ""));
    EXPECT_TRUE(constantTimeEqual("abc", "abc"));
    EXPECT_FALSE(constantTimeEqual("abc", "abd"));
    // Strings of different lengths compare unequal, including an empty string against a one-byte
    // string.
    EXPECT_FALSE(constantTimeEqual("abc", "abcd"));
    EXPECT_FALSE(constantTimeEqual("", "a"));
}

TEST(Probe, ReadsAppVersionAndToken) {
    struct Case {
        std::string page;
        bool found;
        std::string version, token;
    } cases[] = {
        {"<html data-app=\"KavlorBingo\" data-version=\"1.0.0\"><script>var TOKEN = \"abc123\";", true, "1.0.0", "abc123"},
        {"<html data-app=\"KavlorBingo\">", true, "", ""},
        {"<html data-app=\"Other\" data-version=\"1.0.0\">var TOKEN = \"ab\"", false, "", ""},
        {"<html data-app=\"KavlorBingoX\">", false, "", ""},
        {"hello", false, "", ""},
        {"data-version=\"2.0\" data-app=\"KavlorBingo\" data-version=\"3.0\" var TOKEN = \"AB\"", true, "2.0", ""},
    };
    // found is true only when data-app matches the name exactly; a longer value with the same
    // start does not match. When the name does not match, version and token stay empty even if
    // present. In the last case the first data-version is kept although it comes before data-app,
    // and its token form is not accepted.
    for (const auto& c : cases) {
        auto p = probeText(c.page);
        EXPECT_EQ(p.found, c.found) << c.page;
        EXPECT_EQ(p.version, c.version) << c.page;
        EXPECT_EQ(p.token, c.token) << c.page;
    }
}

TEST(NewToken, FortyEightHexAndFresh) {
    // The expected 48 lowercase hex characters match the token length used in the refusal table.
    // The check that two calls differ is made once.
    std::string a = newToken(), b = newToken();
    EXPECT_EQ(a.size(), 48u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

TEST(RequestParam, DecodesTheFirstOccurrence) {
    Request r;
    // param decodes percent escapes and + as space and returns the first value of a repeated name.
    // An invalid escape such as %zz is left as written, and an absent name gives an empty string.
    r.query = "auto=1&job=ab%20c&job=second&plus=a+b&bad=%zz";
    EXPECT_EQ(r.param("job"), "ab c");
    EXPECT_EQ(r.param("auto"), "1");
    EXPECT_EQ(r.param("plus"), "a b");
    EXPECT_EQ(r.param("bad"), "%zz");
    EXPECT_EQ(r.param("none"), "");
}
