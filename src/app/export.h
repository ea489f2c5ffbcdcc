#pragma once
#include <optional>
#include <string>
#include <string_view>

// The caller's screen written as one stand-alone HTML file in the output folder.
namespace app {

// The file-name stem of an export: the safe name of the game, then " - " and the subtitle. The
// game's name gives way, in whole code points, where the whole file name would pass the file
// system's limit, so that the subtitle always stays whole.
std::string exportStem(std::string_view name);

// Assembles the caller's-screen page with data (null when none) and writes it under the first
// free name. Gives the path, or nothing with err set.
std::optional<std::string> exportPlay(std::string_view name, std::optional<std::string_view> data,
                                      std::string* err = nullptr);

}  // namespace app
