// XML text escaping and colour values of the Word writer.
#include <gtest/gtest.h>

#include "docx/docx.h"

namespace {

// UTF-8 bytes of U+FFFD, the replacement character that xmlText puts in place of whatever it
// cannot keep.
const std::string FFFD = "\xEF\xBF\xBD";

struct EscapeCase {
    const char* what;
    std::string in;
    std::string out;
};

// Each row pins one rule. The five markup characters become references, and tab, LF and CR become
// hex references. Other C0 controls and U+FFFE/U+FFFF become U+FFFD. Every byte of malformed UTF-8
// gets its own U+FFFD: an overlong, surrogate, above-U+10FFFF, truncated or lone byte.
TEST(DocxXmlText, EscapesAndReplaces) {
    const EscapeCase cases[] = {
        {"plain ASCII", "abc 123", "abc 123"},
        {"empty", "", ""},
        {"markup characters", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&#34;e&#39;f"},
        {"already escaped text is escaped again", "&amp;", "&amp;amp;"},
        {"tab, line feed, carriage return", "a\tb\nc\rd", "a&#x9;b&#xA;c&#xD;d"},
        {"NUL", std::string("a\0b", 3), "a" + FFFD + "b"},
        {"other C0 controls", "\x01\x08\x0B\x0C\x1F", FFFD + FFFD + FFFD + FFFD + FFFD},
        {"DEL and C1 stay (XML allows them)", "\x7F\xC2\x85", "\x7F\xC2\x85"},
        {"Hebrew stays", "כרטיס 17", "כרטיס 17"},
        {"four-byte characters stay", "\xF0\x9F\x8E\xB2 \xE2\x98\x85", "\xF0\x9F\x8E\xB2 \xE2\x98\x85"},
        {"U+FFFE and U+FFFF", "\xEF\xBF\xBE|\xEF\xBF\xBF", FFFD + "|" + FFFD},
        {"U+FFFD itself stays", FFFD, FFFD},
        {"lone continuation byte", "a\x80z", "a" + FFFD + "z"},
        {"truncated sequence at the end", "a\xE2\x82", "a" + FFFD + FFFD},
        {"truncated sequence before ASCII", "\xE2\x82<", FFFD + FFFD + "&lt;"},
        {"overlong slash", "\xC0\xAF", FFFD + FFFD},
        {"overlong three bytes", "\xE0\x80\xAF", FFFD + FFFD + FFFD},
        {"lone high surrogate", "\xED\xA0\x80", FFFD + FFFD + FFFD},
        {"lone low surrogate", "x\xED\xBF\xBFy", "x" + FFFD + FFFD + FFFD + "y"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD},
        {"bytes never in UTF-8", "\xFE\xFF", FFFD + FFFD},
    };
    // The label is streamed after the check, so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(docx::xmlText(c.in), c.out) << c.what;
}

// Runs xmlText over each of the 256 one-byte strings.
TEST(DocxXmlText, EveryByteGivesWellFormedText) {
    // No byte value may survive as a character XML 1.0 forbids.
    for (int b = 0; b < 256; ++b) {
        std::string s(1, static_cast<char>(b));
        std::string out = docx::xmlText(s);
        // Escaped controls come out as ASCII references such as &#x9;, so no output byte may be
        // below 0x20, tab included.
        for (unsigned char c : out) EXPECT_GE(c, 0x20) << "byte " << b << " left a control character";
        // A byte of 0x80 or more alone is never complete UTF-8, so it must become exactly one
        // U+FFFD.
        if (b >= 0x80) {
            EXPECT_EQ(out, FFFD) << "byte " << b;
        }
    }
}

TEST(DocxColor, SixHexDigitsOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"FF00aa", true}, {"000000", true}, {"abcdef", true}, {"7A7A86", true},
        {"#FF00AA", false}, {"FF00A", false}, {"FF00AA0", false}, {"", false},
        {"GG0000", false}, {"FF 0AA", false}, {"ff00a\n", false},
    };
    // validColor accepts exactly six hex digits of either case. A leading '#', five or seven
    // digits, a non-hex letter, a space or a trailing newline each fail.
    for (const auto& [s, ok] : cases) EXPECT_EQ(docx::validColor(s), ok) << s;
}

}  // namespace
