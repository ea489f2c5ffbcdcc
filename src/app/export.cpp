/*
 * Names and writes the stand-alone caller's-screen page: the stem always keeps the subtitle whole,
 * and the page goes under the first free name in the output folder.
 */
#include "app/export.h"

#include "app/appinfo.h"
#include "app/pages.h"
#include "app/storage.h"

namespace app {

std::string exportStem(std::string_view name) {
    const std::string tail = " - " + App.Subtitle;
    // Room for the tail, a counter such as " (123456)" and ".html".
    const std::size_t reserve = tail.size() + 9 + 5;
    return fitStem(safeName(name, App.Title), reserve) + tail;
}

std::optional<std::string> exportPlay(std::string_view name, std::optional<std::string_view> data,
                                      std::string* err) {
    std::string page = fillPage(App.PlayPage, data, std::nullopt);
    return writeNewFile(outputDir(), exportStem(name), ".html", page, err);
}

}  // namespace app
