#pragma once
#include <cstddef>
#include <string>
#include <vector>

// The one interface of desktop operations. Linux and Windows each implement it.
namespace platform {

// The browser that opens the program's windows and prints PDF files; empty when none.
std::string edgePath();
// Opens url as an application window of the given size in the program's own profile; when no
// browser can be started and fallback is true, opens it in the default browser.
void openApp(const std::string& url, int width, int height, bool fallback);
// Opens an address in the default browser.
void openBrowser(const std::string& url);
// Opens a file with its usual program, or a folder in the file manager.
void openFile(const std::string& path);
// Shows the file manager on the folder of path with that file selected.
void selectInFolder(const std::string& path);
// A modal message with the app's title as caption; returns once dismissed.
void messageBox(const std::string& text);
// The user's Documents folder.
std::string documentsDir();
// The local data folder (browser profiles live here), joined with the app id.
std::string localDir();
// The user's configuration folder, not yet joined with the app id; empty when unknown.
std::string userConfigDir();
// The system's temporary folder.
std::string tempDir();
// The user's home folder; empty when unknown.
std::string homeDir();

// Fills buf with bytes from the secure random source; false when the source failed.
bool secureRandom(unsigned char* buf, std::size_t n);

// Runs a program by name (PATH search) or path with exactly these arguments, no shell, its
// output discarded, and waits at most timeoutMs; on time-out the program is killed.
// Gives its exit status, -1 when it could not be started, -2 on time-out.
int runWait(const std::vector<std::string>& argv, int timeoutMs);

// Arguments this platform adds to a headless print run of the browser.
std::vector<std::string> printExtraArgs();

// Ends the process at once with the given status: no clean-up.
[[noreturn]] void exitNow(int code);

}  // namespace platform
