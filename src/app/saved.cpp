#include "app/saved.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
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
    return json::Json(s).dump(-1, ' ', false, json::Json::error_handler_t::replace);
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
    std::sort(names.begin(), names.end());

    for (const auto& n : names) {
        const std::string path = dir + "/" + n;
        auto text = readFile(path);
        if (!text) continue;
        SavedItem it;
        it.id = n.substr(0, n.size() - 5);
        auto v = json::Json::parse(*text, nullptr, false);
        if (!v.is_discarded() && v.is_object()) {
            if (const auto* t = json::member(v, "title"); t && t->is_string()) it.title = t->get<std::string>();
            if (const auto* s = json::member(v, "_summary"); s && s->is_string()) it.summary = s->get<std::string>();
        }
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            it.updated = st.st_mtim;
            it.timeKnown = true;
        }
        items.push_back(std::move(it));
    }
    std::stable_sort(items.begin(), items.end(), [](const SavedItem& a, const SavedItem& b) {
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
