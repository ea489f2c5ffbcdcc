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
    size_t j = i;
    while (j < t.size() && (std::isalnum(static_cast<unsigned char>(t[j])) || t[j] == '-' || t[j] == '+' || t[j] == '.')) ++j;
    return j == i ? std::string_view::npos : j;
}

bool foldEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::optional<std::string_view> firstSpan(std::string_view text) {
    size_t start = skipSpace(text, 0);
    size_t end = valueEnd(text, start);
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view span = text.substr(start, end - start);
    if (!Json::accept(span)) return std::nullopt;
    return span;
}

std::optional<Json> firstValue(std::string_view text) {
    auto span = firstSpan(text);
    if (!span) return std::nullopt;
    try {
        return Json::parse(*span);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<Json> decodeRecord(std::string_view body) {
    auto v = firstValue(body);
    if (!v) return std::nullopt;
    if (v->is_null()) return Json::object();
    if (!v->is_object()) return std::nullopt;
    return v;
}

const Json* member(const Json& obj, std::string_view name) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(name);
    if (it != obj.end()) return &*it;
    for (auto i = obj.begin(); i != obj.end(); ++i) {
        if (foldEqual(i.key(), name)) return &*i;
    }
    return nullptr;
}

bool readString(const Json& obj, std::string_view name, std::string& out) {
    const Json* m = member(obj, name);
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
    if (!span || span->front() != '{') return std::nullopt;
    std::string_view t = *span;
    std::optional<std::string_view> exact, folded;
    size_t i = skipSpace(t, 1);
    while (i < t.size() && t[i] == '"') {
        size_t kend = stringEnd(t, i);
        std::string key = Json::parse(t.substr(i, kend - i)).get<std::string>();
        i = skipSpace(t, kend);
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
    if (!Json::accept(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size());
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
    return escapeAnswer(v.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::string indented(const Json& v) { return v.dump(1, ' ', false, Json::error_handler_t::replace); }

}  // namespace app::json
