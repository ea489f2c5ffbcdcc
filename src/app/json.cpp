#include "app/json.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace app::json {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

size_t skipSpace(std::string_view t, size_t i) {
    while (i < t.size() && isSpace(t[i])) ++i;
    return i;
}

// End of the string that starts at t[i] == '"' (one past the closing quote), or npos.
size_t stringEnd(std::string_view t, size_t i) {
    // A backslash skips the next character, so in "a\"b" the escaped quote does not end the
    // string.
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\') {
            ++i;
        } else if (t[i] == '"') {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

// End of the value that starts at t[i], found by its shape only (validity is checked apart).
size_t valueEnd(std::string_view t, size_t i) {
    if (i >= t.size()) return std::string_view::npos;
    char c = t[i];
    if (c == '"') return stringEnd(t, i);
    // Depth counts brackets of both kinds without pairing them, and strings are skipped whole, so
    // {"a":"}"} ends at its last brace, not inside the string.
    if (c == '{' || c == '[') {
        int depth = 0;
        while (i < t.size()) {
            char d = t[i];
            if (d == '"') {
                i = stringEnd(t, i);
                if (i == std::string_view::npos) return i;
                continue;
            }
            if (d == '{' || d == '[') ++depth;
            if (d == '}' || d == ']') {
                if (--depth == 0) return i + 1;
            }
            ++i;
        }
        return std::string_view::npos;
    }
    // Numbers and the words true, false and null: "-1.5e+3," ends at the comma; an empty run gives
    // npos.
    size_t j = i;
    while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '-' || t[j] == '+' || t[j] == '.')) ++j;
    return j == i ? std::string_view::npos : j;
}

int hex4(std::string_view t, size_t i) {
    if (i + 4 > t.size()) return -1;
    int v = 0;
    for (size_t k = i; k < i + 4; ++k) {
        char c = t[k];
        // Digits of either case; any other character, or fewer than four characters left, gives
        // -1.
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// The text with every unpaired surrogate escape (\ud800 to \udfff) written as \ufffd, which
// has the same length, so spans found in the copy hold in the original too. Pages cut texts in
// UTF-16 units and can send half of an emoji; such a text reads as U+FFFD instead of failing.
std::string pairSurrogates(std::string_view t) {
    std::string out(t);
    bool inString = false;
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (!inString) {
            if (c == '"') inString = true;
            continue;
        }
        if (c == '"') {
            inString = false;
        } else if (c == '\\' && i + 1 < t.size()) {
            if (t[i + 1] != 'u') {
                ++i;
                continue;
            }
            int v = hex4(t, i + 2);
            // A high surrogate followed by a low escape is a valid pair: i += 11 plus the loop's
            // ++i steps past all 12 characters.
            if (v >= 0xD800 && v <= 0xDBFF) {
                int w = (i + 7 < t.size() && t[i + 6] == '\\' && t[i + 7] == 'u') ? hex4(t, i + 8) : -1;
                if (w >= 0xDC00 && w <= 0xDFFF) {
                    i += 11;
                    continue;
                }
                // Lone surrogates are replaced in place by an escape of the same six characters.
                out.replace(i, 6, "\\ufffd");
            } else if (v >= 0xDC00 && v <= 0xDFFF) {
                out.replace(i, 6, "\\ufffd");
            }
            // Skips the rest of the six-character escape; on bad hex only the backslash is passed.
            if (v >= 0) i += 5;
        }
    }
    return out;
}

bool foldEqual(std::string_view a, std::string_view b) {
    // Folds byte by byte with std::tolower, so only single-byte letters compare loosely.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string_view> firstSpan(std::string_view text) {
    size_t start = skipSpace(text, 0);
    size_t end = valueEnd(text, start);
    // An unclosed value, or nothing but whitespace, gives nothing.
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view span = text.substr(start, end - start);
    // Validation runs on the repaired copy, but the span handed back points into the original
    // text, which works because the lengths match.
    if (!Json::accept(pairSurrogates(span))) return std::nullopt;
    return span;
}

std::optional<Json> firstValue(std::string_view text) {
    auto span = firstSpan(text);
    if (!span) return std::nullopt;
    try {
        return Json::parse(pairSurrogates(*span));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Json> decodeRecord(std::string_view body) {
    auto v = firstValue(body);
    if (!v) return std::nullopt;
    // A null body reads as an empty record, so every member counts as absent.
    if (v->is_null()) return Json::object();
    if (!v->is_object()) return std::nullopt;
    return v;
}

const Json* member(const Json& obj, std::string_view name) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(name);
    // An exact match wins; otherwise the first folded match in the object's iteration order.
    if (it != obj.end()) return &*it;
    for (auto i = obj.begin(); i != obj.end(); ++i) {
        if (foldEqual(i.key(), name)) return &*i;
    }
    return nullptr;
}

bool readString(const Json& obj, std::string_view name, std::string& out) {
    const Json* m = member(obj, name);
    // Absent or null succeeds with out untouched, so the caller's default stays.
    if (!m || m->is_null()) return true;
    if (!m->is_string()) return false;
    out = m->get<std::string>();
    return true;
}

bool readBool(const Json& obj, std::string_view name, bool& out) {
    const Json* m = member(obj, name);
    if (!m || m->is_null()) return true;
    if (!m->is_boolean()) return false;
    out = m->get<bool>();
    return true;
}

bool readInt(const Json& obj, std::string_view name, long long& out) {
    const Json* m = member(obj, name);
    if (!m || m->is_null()) return true;
    if (m->is_number_integer()) {
        // Unsigned values above LLONG_MAX fail, and so do non-integers: 1.0 is rejected.
        if (m->is_number_unsigned() && m->get<unsigned long long>() > static_cast<unsigned long long>(LLONG_MAX)) return false;
        out = m->get<long long>();
        return true;
    }
    return false;
}

bool readStrings(const Json& obj, std::string_view name, std::vector<std::string>& out) {
    const Json* m = member(obj, name);
    if (!m || m->is_null()) return true;
    if (!m->is_array()) return false;
    std::vector<std::string> v;
    for (const auto& e : *m) {
        // Null elements become empty strings instead of failing the list.
        if (e.is_null()) {
            v.emplace_back();
            continue;
        }
        if (!e.is_string()) return false;
        v.push_back(e.get<std::string>());
    }
    out = std::move(v);
    return true;
}

std::optional<std::string_view> rawMember(std::string_view text, std::string_view name) {
    auto span = firstSpan(text);
    // Only an object has members; any other first value gives nothing.
    if (!span || span->front() != '{') return std::nullopt;
    std::string_view t = *span;
    std::optional<std::string_view> exact, folded;
    // Walks the validated span key by key, so every stringEnd and valueEnd finds an end. An exact
    // key wins over a folded one whatever their order, and a later duplicate replaces an earlier
    // one: {"Data":1,"data":2} gives 2 for "data", and {"DATA":1} gives 1.
    size_t i = skipSpace(t, 1);
    while (i < t.size() && t[i] == '"') {
        size_t kend = stringEnd(t, i);
        std::string key = Json::parse(pairSurrogates(t.substr(i, kend - i))).get<std::string>();
        i = skipSpace(t, kend);
        // Skips the colon and the spaces after it.
        i = skipSpace(t, i + 1);  // the colon
        size_t vend = valueEnd(t, i);
        std::string_view value = t.substr(i, vend - i);
        if (key == name) exact = value;
        else if (foldEqual(key, name)) folded = value;
        i = skipSpace(t, vend);
        if (i < t.size() && t[i] == ',') i = skipSpace(t, i + 1);
    }
    return exact ? exact : folded;
}

std::string escapeAnswer(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 16);
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '<') out += "\\u003c";
        else if (c == '>') out += "\\u003e";
        else if (c == '&') out += "\\u0026";
        else if (c == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::optional<std::string> compact(std::string_view text) {
    // The whole text is validated first, so the loop below never meets an unclosed string.
    if (!Json::accept(pairSurrogates(text))) return std::nullopt;
    std::string out;
    out.reserve(text.size());
    // Strings are copied whole and whitespace outside them is dropped: { "a" : [1, 2] } becomes
    // {"a":[1,2]}.
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (c == '"') {
            size_t e = stringEnd(text, i);
            out.append(text.substr(i, e - i));
            i = e;
        } else {
            if (!isSpace(c)) out += c;
            ++i;
        }
    }
    return escapeAnswer(out);
}

std::string answer(const Json& v) {
    // Invalid UTF-8 becomes U+FFFD instead of throwing.
    return escapeAnswer(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

// One space of indent per level.
std::string indented(const Json& v) { return v.dump(1, ' ', false, Json::error_handler_t::replace); }

}  // namespace app::json
