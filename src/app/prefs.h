#pragma once
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "app/json.h"

// The one file of user preferences, "prefs.json" in the configuration folder.
namespace app {

struct Prefs {
    bool accepted = false;       // the terms of use were accepted
    std::set<std::string> seen;  // ids of the announcements the user closed
};

// Guards every reading of the file by a route and every read-change-write of it. Callers hold
// it around loadPrefs and around each load-change-save; the two functions do not take it.
std::mutex& prefsLock();

// The preferences as stored; the defaults where the file is missing, unreadable or damaged.
// A member of the wrong kind is skipped, the others still taken. Never fails.
Prefs loadPrefs();

// Writes the whole file through the safe write. Gives the error text, or nothing.
std::optional<std::string> savePrefs(bool accepted, const std::set<std::string>& seen);

// The record as JSON: "accepted", then "seen" only when it is not empty.
json::Json prefsJson(bool accepted, const std::set<std::string>& seen);

// The file's text: one space of indent per level, no line break after the last brace.
std::string prefsText(bool accepted, const std::set<std::string>& seen);

}  // namespace app
