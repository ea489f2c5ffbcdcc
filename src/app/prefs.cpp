/*
 * Reads and writes prefs.json. Loading never fails and falls back to the defaults. Saving builds
 * the record with prefsJson, indents it and writes it through writeFileSafe.
 */
#include "app/prefs.h"

#include "app/storage.h"

namespace app {

namespace {
std::string prefsPath() { return configDir() + "/prefs.json"; }
}  // namespace

std::mutex& prefsLock() {
    static std::mutex m;
    return m;
}

Prefs loadPrefs() {
    Prefs p;
    auto text = readFile(prefsPath());
    if (!text) return p;
    // Parsing without exceptions: bad text yields a discarded value, which gives the defaults.
    auto v = json::Json::parse(*text, nullptr, false);
    if (v.is_discarded() || !v.is_object()) return p;
    if (const auto* a = json::member(v, "accepted"); a && a->is_boolean()) p.accepted = a->get<bool>();
    if (const auto* s = json::member(v, "seen"); s && s->is_object()) {
        for (const auto& [id, flag] : s->items())
            if (flag.is_boolean() && flag.get<bool>()) p.seen.insert(id);
    }
    return p;
}

json::Json prefsJson(bool accepted, const std::set<std::string>& seen) {
    json::Json v = json::Json::object();
    // The object's keys are kept sorted, so "accepted" is always written before "seen".
    v["accepted"] = accepted;
    if (!seen.empty()) {
        json::Json s = json::Json::object();
        for (const auto& id : seen) s[id] = true;
        v["seen"] = std::move(s);
    }
    return v;
}

std::string prefsText(bool accepted, const std::set<std::string>& seen) {
    return json::indented(prefsJson(accepted, seen));
}

std::optional<std::string> savePrefs(bool accepted, const std::set<std::string>& seen) {
    return writeFileSafe(prefsPath(), prefsText(accepted, seen));
}

}  // namespace app
