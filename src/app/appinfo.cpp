/*
 * Loads the built-in pages, scripts and images into the shared App record; Token and Address are
 * defined here and are filled once at start.
 */
#include "app/appinfo.h"

#include "app/resources.h"

namespace app {

AppInfo App;
std::string Token;
std::string Address;

void loadResources() {
    App.MainPage = std::string(res::get("editor.html"));
    App.PlayPage = std::string(res::get("play.html"));
    App.KitPage = std::string(res::get("kit.html"));
    // The newline keeps the last line of common.js from running into the first line of core.js.
    App.Core = std::string(res::get("common.js")) + "\n" + std::string(res::get("core.js"));
    App.Emblem = std::string(res::get("emblem.png"));
    App.Logo = std::string(res::get("logo.png"));
}

}  // namespace app
