/*
 * Lists the saved games and writes the list as JSON. listSaved reads every ".json" file in the
 * saved folder. readListKeys streams each file through a SAX handler and keeps only the top-level
 * text members. The modification time is taken from stat. Items are ordered newest first, and
 * savedJson writes them by hand with each text JSON-escaped.
 */
#include "app/saved.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <cstdio>
#include <cstring>

#include "app/json.h"
#include "app/storage.h"

namespace app {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::string jsonText(const std::string& s) {
    // Invalid UTF-8 becomes U+FFFD instead of throwing.
    return json::Json(s).dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

// The top-level members of a saved game, read without building the whole value: a list of
// hundreds of games must not parse every item of every one into memory. Only text values are
// kept; a later member of the same name replaces an earlier one, as in a full parse.
class TopLevelTexts : public json::Json::json_sax_t {
public:
    std::map<std::string, std::optional<std::string>> members;

    bool null() override { return value(std::nullopt); }
    bool boolean(bool) override { return value(std::nullopt); }
    bool number_integer(number_integer_t) override { return value(std::nullopt); }
    bool number_unsigned(number_unsigned_t) override { return value(std::nullopt); }
    bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
    bool string(string_t& v) override { return value(std::move(v)); }
    bool binary(binary_t&) override { return value(std::nullopt); }
    bool start_object(std::size_t) override {
        // Only the outermost object counts. A top-level array or scalar leaves isObject false, and
        // readListKeys then takes nothing.
        if (depth_ == 0) isObject_ = true;
        else value(std::nullopt);
        depth_++;
        return true;
    }
    bool key(string_t& k) override {
        if (depth_ == 1) key_ = k;
        return true;
    }
    bool end_object() override {
        depth_--;
        return true;
    }
    bool start_array(std::size_t) override {
        // An array as a member value is recorded as non-text, just as a nested object is.
        value(std::nullopt);
        depth_++;
        return true;
    }
    bool end_array() override {
        depth_--;
        return true;
    }
    // Returning false stops the parse, so sax_parse reports failure and no member is taken.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }
    bool isObject() const { return isObject_; }

private:
    bool value(std::optional<std::string> v) {
        if (depth_ == 1) members[key_] = std::move(v);
        return true;
    }
    int depth_ = 0;
    bool isObject_ = false;
    std::string key_;
};

bool foldEqual(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// A member by the lookup rule of decoding: the exact name first, otherwise letter case ignored.
void takeText(const std::map<std::string, std::optional<std::string>>& m, std::string_view name, std::string& out) {
    auto it = m.find(std::string(name));
    if (it == m.end())
        it = std::find_if(m.begin(), m.end(), [&](const auto& e) { return foldEqual(e.first, name); });
    // out changes only for a member with a text value. A missing or non-text member leaves the
    // caller's default.
    if (it != m.end() && it->second) out = *it->second;
}

// The list's two keys of a saved game; nothing is taken when the text is not valid JSON.
void readListKeys(const std::string& text, std::string& title, std::string& summary) {
    TopLevelTexts sax;
    // The final true makes the parse strict, so text after the value fails it.
    if (!json::Json::sax_parse(text, &sax, nlohmann::detail::input_format_t::json, true) || !sax.isObject()) return;
    takeText(sax.members, "title", title);
    takeText(sax.members, "_summary", summary);
}

}  // namespace

std::string draftPath() { return configDir() + "/draft.json"; }
std::string savedPath(const std::string& id) { return savedDir() + "/" + id + ".json"; }

std::string rfc3339Local(const timespec& t) {
    std::tm tm{};
    time_t secs = t.tv_sec;
    localtime_r(&secs, &tm);
    char head[64];
    std::strftime(head, sizeof head, "%Y-%m-%dT%H:%M:%S", &tm);
    std::string out = head;
    // tv_nsec 120000000 prints as "120000000", then trailing zeros are cut, giving ".12". Whole
    // seconds have no fraction.
    if (t.tv_nsec > 0) {
        char frac[32];
        std::snprintf(frac, sizeof frac, "%09ld", static_cast<long>(t.tv_nsec));
        std::string f = frac;
        while (!f.empty() && f.back() == '0') f.pop_back();
        out += '.';
        out += f;
    }
    long off = tm.tm_gmtoff;
    if (off == 0) {
        out += 'Z';
    } else {
        char zone[48];
        long a = off < 0 ? -off : off;
        // An offset of -19800 s gives a = 19800, 19800/3600 = 5 and 19800/60 % 60 = 30, so
        // "-05:30". A zero offset is written as "Z".
        std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", off < 0 ? '-' : '+', a / 3600, a / 60 % 60);
        out += zone;
    }
    return out;
}

std::vector<SavedItem> listSaved() {
    std::vector<SavedItem> items;
    const std::string dir = savedDir();
    DIR* d = ::opendir(dir.c_str());
    if (!d) return items;
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (endsWith(n, ".json")) names.push_back(std::move(n));
    }
    ::closedir(d);
    // Sorting by name first makes stable_sort keep name order among items with equal times.
    std::sort(names.begin(), names.end());

    for (const auto& n : names) {
        const std::string path = dir + "/" + n;
        auto text = readFile(path);
        // An unreadable file is skipped. A file that reads but doesn't parse still appears, with
        // empty title and summary.
        if (!text) continue;
        SavedItem it;
        // The id is the name without its 5-character ".json".
        it.id = n.substr(0, n.size() - 5);
        readListKeys(*text, it.title, it.summary);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            it.updated = st.st_mtim;
            it.timeKnown = true;
        }
        items.push_back(std::move(it));
    }
    std::stable_sort(items.begin(), items.end(), [](const SavedItem& a, const SavedItem& b) {
        // Items with a known time come first, newest first, comparing seconds and then
        // nanoseconds.
        if (a.timeKnown != b.timeKnown) return a.timeKnown;
        if (a.updated.tv_sec != b.updated.tv_sec) return a.updated.tv_sec > b.updated.tv_sec;
        return a.updated.tv_nsec > b.updated.tv_nsec;
    });
    return items;
}

std::string savedJson(const std::vector<SavedItem>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); i++) {
        const auto& it = items[i];
        if (i) out += ',';
        out += "{\"id\":" + jsonText(it.id) + ",\"title\":" + jsonText(it.title) + ",\"summary\":" +
               jsonText(it.summary) + ",\"updated\":" + jsonText(it.timeKnown ? rfc3339Local(it.updated) : std::string("0001-01-01T00:00:00Z")) +
               "}";
    }
    out += ']';
    return out;
}

}  // namespace app
