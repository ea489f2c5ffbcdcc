/*
 * Builds finished HTML pages from templates in three replacement passes. The first inserts the
 * frame pieces and core text, the second the footer, and the third this run's values and the job's
 * data. Each pass scans only the text it was given, so placeholders inside inserted frame pieces
 * are filled by a later pass. Values put in by the last pass are never searched. base64, dataURI
 * and scriptSafe prepare the images and the embedded JSON.
 */
#include "app/pages.h"

#include <string_view>
#include <utility>

#include "app/appinfo.h"
#include "app/json.h"
#include "app/resources.h"

namespace app {

namespace {

using Subst = std::pair<std::string_view, std::string_view>;

// One left-to-right pass: every placeholder of the list is replaced where it stands, and the
// text put in is never searched again. No placeholder is the beginning of another.
std::string replacePass(std::string_view text, std::initializer_list<Subst> subs) {
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    // Scanning jumps from one "__" to the next. When no placeholder starts there, the search
    // resumes one byte later. For example, in "___TOKEN__" the match at 0 fails and the one at 1
    // succeeds.
    for (size_t i = text.find("__"); i != std::string_view::npos;) {
        const Subst* hit = nullptr;
        for (const auto& s : subs) {
            if (text.compare(i, s.first.size(), s.first) == 0) {
                hit = &s;
                break;
            }
        }
        if (!hit) {
            i = text.find("__", i + 1);
            continue;
        }
        out.append(text.substr(from, i - from));
        out.append(hit->second);
        // The search continues after the replaced placeholder in the source, so the inserted text
        // is copied but never scanned.
        from = i + hit->first.size();
        i = text.find("__", from);
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace

std::string base64(std::string_view bytes) {
    static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Whole 3-byte groups become 4 characters. The 1 or 2 bytes left over are padded with "==" or
    // "=". For example, "Ma" gives v = 0x4D6100, whose top three 6-bit groups 19, 22, 4 give
    // "TWE=".
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += abc[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += abc[v >> 18];
        out += abc[(v >> 12) & 63];
        out += abc[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string dataURI(std::string_view kind, std::string_view bytes) {
    return "data:" + std::string(kind) + ";base64," + base64(bytes);
}

std::string scriptSafe(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '<') {
            out += "\\u003c";
        } else if (s[i] == '\xE2' && i + 2 < s.size() && s[i + 1] == '\x80' && (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
            out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string fillPage(std::string_view tmpl, std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts) {
    std::string p1 = replacePass(tmpl, {{"__BASEHTML__", res::get("frame.html")},
                                        {"__BASECSS__", res::get("base.css")},
                                        {"__BASEJS__", res::get("base.js")},
                                        {"__CORE__", App.Core}});
    std::string p2 = replacePass(p1, {{"__SIG__", res::get("sig.html")}});

    // Absent data is written as the JSON literal null, so the page always receives a value.
    std::string dataValue = scriptSafe(data ? *data : std::string_view("null"));
    std::string partsValue = "null";
    if (parts) partsValue = scriptSafe(json::answer(json::Json(*parts)));
    std::string emblem = dataURI("image/png", App.Emblem);
    std::string logo = dataURI("image/png", App.Logo);

    return replacePass(p2, {{"__TOKEN__", Token},
                            {"__EMBLEM__", emblem},
                            {"__LOGO__", logo},
                            {"__TITLE__", App.Title},
                            {"__VERSION__", App.Version},
                            {"__APPID__", App.ID},
                            {"__DATA__", dataValue},
                            {"__PARTS__", partsValue}});
}

}  // namespace app
