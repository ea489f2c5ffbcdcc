// XML character data and colour values.
#include "docx/docx.h"

namespace docx {
namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at s[i] (2..4), or 0 when the bytes there are not one:
// overlong forms, surrogates and code points past U+10FFFF are not.
std::size_t utf8Len(std::string_view s, std::size_t i, char32_t& cp) {
    // Reading bytes as unsigned makes the range tests below work on values 0..255 rather than
    // negative chars.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    std::size_t n;
    // C0 and C1 are left out because they can only start overlong two-byte forms, and F5..FF would
    // go past U+10FFFF. Continuation bytes (80..BF) reach the final else and give 0.
    if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07; }
    else return 0;
    // A sequence cut off by the end of the text counts as invalid.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        unsigned char t = b(i + k);
        if ((t & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits. For C3 A9, cp starts at 3 and becomes (3 << 6) |
        // 0x29 = 0xE9.
        cp = (cp << 6) | (t & 0x3F);
    }
    // E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong. ED A0 80 decodes
    // to 0xD800, a surrogate.
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) return 0;
    return n;
}

}  // namespace

std::string xmlText(std::string_view s) {
    std::string out;
    // An extra eighth leaves room for escapes to grow the text without reallocating in most cases.
    out.reserve(s.size() + s.size() / 8);
    xmlTextInto(out, s);
    return out;
}

void xmlTextInto(std::string& out, std::string_view s) {
    std::size_t i = 0, plain = 0;  // s[plain, i) is copied unchanged
    auto flush = [&] { out.append(s.data() + plain, i - plain); };
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Printable ASCII other than the five markup characters only widens the plain span and is
        // copied later in one append.
        if (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>' && c != '"' && c != '\'') {
            ++i;
            continue;
        }
        std::string_view rep;
        std::size_t step = 1;
        switch (c) {
            case '&': rep = "&amp;"; break;
            case '<': rep = "&lt;"; break;
            case '>': rep = "&gt;"; break;
            case '"': rep = "&#34;"; break;
            case '\'': rep = "&#39;"; break;
            // Tab, LF and CR become character references so that XML line-end and attribute-value
            // normalisation cannot change them.
            case '\t': rep = "&#x9;"; break;
            case '\n': rep = "&#xA;"; break;
            case '\r': rep = "&#xD;"; break;
            default:
                // Other control bytes, NUL among them, are not XML characters.
                if (c < 0x20) {
                    rep = Replacement;
                } else {
                    char32_t cp = 0;
                    step = utf8Len(s, i, cp);
                    // Only one bad byte is replaced, so decoding resumes at the very next byte.
                    if (step == 0) {
                        step = 1;
                        rep = Replacement;
                    } else if (cp == 0xFFFE || cp == 0xFFFF) {
                        rep = Replacement;
                    } else {
                        i += step;  // allowed: stays in the plain span
                        continue;
                    }
                }
        }
        // The pending plain span is written before the replacement, which keeps the original
        // order.
        flush();
        out += rep;
        i += step;
        plain = i;
    }
    // Copies whatever plain span is left at the end.
    flush();
}

bool validColor(std::string_view s) {
    // Exactly six hex digits of either case: "FF00aa" passes, "#FF00AA" fails on its length.
    if (s.size() != 6) return false;
    for (char c : s) {
        bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!hex) return false;
    }
    return true;
}

}  // namespace docx
