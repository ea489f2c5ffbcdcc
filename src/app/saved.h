#pragma once
#include <ctime>
#include <string>
#include <vector>

// The saved-games list, the draft and game files.
namespace app {

// One row of the saved-games list.
struct SavedItem {
    std::string id;       // the file name without ".json"
    std::string title;    // the file's "title", empty when missing
    std::string summary;  // the file's "_summary", empty when missing
    timespec updated{};   // last modification
    bool timeKnown = false;  // false: the time could not be read, so it is the zero time
};

// The rows of the saved-games folder, newest first; empty when the folder cannot be listed.
std::vector<SavedItem> listSaved();

// The list as a JSON array text, each row {"id","title","summary","updated"} in that order.
std::string savedJson(const std::vector<SavedItem>& items);

// A point in time as an RFC 3339 date-time in local time: the local offset ("Z" for zero) and
// the fraction of a second without trailing zeros (none when it is zero).
std::string rfc3339Local(const timespec& t);

std::string draftPath();                      // "draft.json" in the configuration folder
std::string savedPath(const std::string& id);  // the saved-game file of an id

}  // namespace app
