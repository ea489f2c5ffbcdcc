/*
 * Tests the app::json helpers. firstSpan cuts the first JSON value out of a body, and decodeRecord
 * parses it as an object. member and the read* functions fetch typed fields, with a
 * case-insensitive fallback. rawMember and compact give member text without re-encoding it, and
 * answer and indented write output. Unpaired UTF-16 surrogate escapes are kept as sent and become
 * U+FFFD only when read.
 */
#include <gtest/gtest.h>

#include "app/json.h"

using namespace app::json;

// Text after the first complete value is ignored, even a second value. A brace inside a string
// does not end the object, and leading spaces are not part of the span. Empty, blank, truncated or
// invalid input gives no value, and so does invalid UTF-8 inside a string.
TEST(FirstValue, TakesOnlyTheFirstValue) {
    struct Case {
        std::string body;
        bool ok;
        std::string span;
    } cases[] = {
        {R"({"a":1} trailing garbage)", true, R"({"a":1})"},
        {R"(  {"a":"}"} {"b":2})", true, R"({"a":"}"})"},
        {R"([1,2] x)", true, "[1,2]"},
        {"12 34", true, "12"},
        {R"("a\"b" rest)", true, R"("a\"b")"},
        {"null", true, "null"},
        {"", false, ""},
        {"   ", false, ""},
        {R"({"a":1)", false, ""},
        {R"({"a":})", false, ""},
        {"nul", false, ""},
        {"{\"a\":\"\xff\"}", false, ""},
    };
    for (const auto& c : cases) {
        auto s = firstSpan(c.body);
        EXPECT_EQ(s.has_value(), c.ok) << c.body;
        // The span is compared only when both expect a value, so a wrong has_value never
        // dereferences an empty optional.
        if (s && c.ok) {
            EXPECT_EQ(*s, c.span) << c.body;
        }
    }
}

TEST(DecodeRecord, OnlyObjectsAndNull) {
    EXPECT_TRUE(decodeRecord("{}"));
    EXPECT_TRUE(decodeRecord("null"));
    // null is accepted and read as an empty object. Arrays, numbers and strings are refused.
    EXPECT_TRUE(decodeRecord("null")->is_object());
    EXPECT_FALSE(decodeRecord("[]"));
    EXPECT_FALSE(decodeRecord("5"));
    EXPECT_FALSE(decodeRecord("\"x\""));
}

// An exact match wins over a case-insensitive one, so "url" finds the lowercase member even though
// "URL" comes first. "name" falls back to "Name".
TEST(Member, ExactNameFirstThenCaseIgnored) {
    auto rec = *decodeRecord(R"({"URL":"upper","url":"lower","Name":"n"})");
    EXPECT_EQ(member(rec, "url")->get<std::string>(), "lower");
    EXPECT_EQ(member(rec, "URL")->get<std::string>(), "upper");
    EXPECT_EQ(member(rec, "name")->get<std::string>(), "n");
    EXPECT_EQ(member(rec, "missing"), nullptr);
}

// Readers return false only on a wrong type. An absent or null member returns true and leaves the
// output untouched. A float is the wrong type for readInt, and a list holding a number fails
// readStrings.
TEST(Readers, WrongTypesFailAbsentAndNullKeep) {
    auto rec = *decodeRecord(R"({"s":"x","n":5,"f":1.5,"b":true,"z":null,"l":["a","b"],"bad":[1]})");
    std::string s = "keep";
    EXPECT_TRUE(readString(rec, "s", s));
    EXPECT_EQ(s, "x");
    s = "keep";
    EXPECT_TRUE(readString(rec, "z", s));
    EXPECT_TRUE(readString(rec, "absent", s));
    EXPECT_EQ(s, "keep");
    EXPECT_FALSE(readString(rec, "n", s));
    long long n = 0;
    EXPECT_TRUE(readInt(rec, "n", n));
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(readInt(rec, "f", n));
    EXPECT_FALSE(readInt(rec, "s", n));
    bool b = false;
    EXPECT_TRUE(readBool(rec, "b", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(readBool(rec, "n", b));
    std::vector<std::string> l;
    EXPECT_TRUE(readStrings(rec, "l", l));
    EXPECT_EQ(l, (std::vector<std::string>{"a", "b"}));
    EXPECT_FALSE(readStrings(rec, "bad", l));
}

TEST(RawMember, KeepsTheBytesAsSent) {
    std::string body = R"( { "id" : "x", "data" : { "t" : "\u05d0",  "n" : 1.50 } , "z":[1, 2] } tail)";
    // The member text comes back byte for byte, spacing and the number form 1.50 included. The
    // name lookup ignores case, and a non-object or an unfinished body gives nothing.
    auto d = rawMember(body, "data");
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, R"({ "t" : "\u05d0",  "n" : 1.50 })");
    EXPECT_EQ(*rawMember(body, "z"), "[1, 2]");
    EXPECT_EQ(*rawMember(body, "ID"), "\"x\"");
    EXPECT_FALSE(rawMember(body, "missing"));
    EXPECT_FALSE(rawMember("[1]", "data"));
    EXPECT_FALSE(rawMember(R"({"data":)", "data"));
    // An escaped member name still names the member.
    EXPECT_EQ(*rawMember(R"({"d\u0061ta":7})", "data"), "7");
}

TEST(Compact, RemovesSpaceOutsideStringsOnly) {
    EXPECT_EQ(*compact(" { \"a b\" : [ 1 , 2.50 ] ,\n\"c\":\"\\u05d0\" } "), R"({"a b":[1,2.50],"c":"\u05d0"})");
    EXPECT_EQ(*compact(R"({"h":"<b>&</b>"})"), R"({"h":"\u003cb\u003e\u0026\u003c/b\u003e"})");
    EXPECT_FALSE(compact("{"));
    EXPECT_FALSE(compact("{} {}"));
}

TEST(Answer, EscapesMarkupAndSeparators) {
    Json v = {{"t", "a<b>&c\u2028d\u2029"}};
    // The line and paragraph separators U+2028 and U+2029 are escaped as well as the markup
    // characters.
    EXPECT_EQ(answer(v), R"({"t":"a\u003cb\u003e\u0026c\u2028d\u2029"})");
    // Invalid UTF-8 never makes the writer throw.
    Json bad = {{"t", std::string("\xff\xfe")}};
    EXPECT_EQ(answer(bad), "{\"t\":\"\xEF\xBF\xBD\xEF\xBF\xBD\"}");
}

TEST(Indented, OneSpacePerLevel) {
    Json v = Json::object();
    v["accepted"] = true;
    v["seen"] = {{"b", true}, {"a", true}};
    EXPECT_EQ(indented(v), "{\n \"accepted\": true,\n \"seen\": {\n  \"a\": true,\n  \"b\": true\n }\n}");
}

// Each unpaired surrogate escape reads as one U+FFFD, and a proper pair reads as its four-byte
// character. An escape with too few hex digits makes decodeRecord fail.
TEST(Surrogates, UnpairedEscapesReadAsReplacementCharacter) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string body, text;
    } cases[] = {
        {R"({"t":"a\ud83c"})", "a" + fffd},                      // half of an emoji, cut at the end
        {R"({"t":"\udf89b"})", fffd + "b"},                       // a low half alone
        {R"({"t":"\ud83c\ud83c\udf89"})", fffd + "\xF0\x9F\x8E\x89"},  // a lone high half, then a pair
        {R"({"t":"\ud83c\u0041"})", fffd + "A"},
        {R"({"t":"\\ud83c"})", "\\ud83c"},                        // an escaped backslash, not an escape
        {R"({"t":"\uD83C\uDF89"})", "\xF0\x9F\x8E\x89"},
    };
    for (const auto& c : cases) {
        auto rec = decodeRecord(c.body);
        ASSERT_TRUE(rec) << c.body;
        std::string t;
        EXPECT_TRUE(readString(*rec, "t", t));
        EXPECT_EQ(t, c.text) << c.body;
    }
    // Stored bytes stay as sent; only the reading repairs them.
    std::string body = R"({"data":{"t":"x\ud83c"}})";
    EXPECT_EQ(*rawMember(body, "data"), R"({"t":"x\ud83c"})");
    EXPECT_EQ(*compact(R"( {"t" : "x\ud83c"} )"), R"({"t":"x\ud83c"})");
    EXPECT_FALSE(decodeRecord(R"({"t":"\ud83"})"));
}
