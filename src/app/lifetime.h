#pragma once
#include <string>

namespace app {

std::string newToken();

// What the probe of an address found: whether a copy of this application answers there,
// and the version and session token its main page reports (empty when absent).
struct Probe {
    bool found = false;
    std::string version;
    std::string token;
};
Probe running(const std::string& address);
// Reads the probe's three answers out of a main page's text.
Probe probeText(std::string_view page);

void askToQuit(const std::string& address, const std::string& token);
void openMain();

// The idle watcher: ends the process after more than 45 s without a sign of life, unless busy.
[[noreturn]] void watchWindows();

// Claims the port, settles the single-instance question, opens the main window and serves.
// Returns only when the process is to end.
int run();

}  // namespace app
