#pragma once
#include <string>

namespace app {

// The application identity record. The constants come first; main fills the pages,
// scripts and images before anything else runs, and nothing writes it afterwards.
struct AppInfo {
    std::string ID = "KavlorBingo";
    std::string Slug = "bingo";
    std::string Title = "Marlune";
    std::string Version = "1.0.0";
    int Port = 47842;
    std::string Folder = "בינגו";
    std::string Ext = ".bingo";
    std::string Subtitle = "מכריז וכרטיסים";
    std::string MainPage, PlayPage, KitPage, Core;
    std::string Emblem, Logo;  // PNG bytes
};

extern AppInfo App;
// Made once at start, read-only while serving.
extern std::string Token;    // session token, 48 lower-case hex digits
extern std::string Address;  // "127.0.0.1:" + port listened on

// The maker's site base URL (scheme and host, no trailing slash).
inline constexpr const char* SiteURL = MARLUNE_SITE_URL;

// Fills the pages, scripts and images of App from the built-in resources.
void loadResources();

}  // namespace app
