#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// A finished page from a template: frame pieces, footer, then the values of this run and the
// job's data and parts, each pass never rescanning what it put in.
std::string fillPage(std::string_view tmpl, std::optional<std::string_view> data,
                     const std::optional<std::vector<std::string>>& parts);

// "data:" + kind + ";base64," + the Base64 of bytes.
std::string dataURI(std::string_view kind, std::string_view bytes);

// JSON text made safe inside a script element: "<", U+2028 and U+2029 as \u escapes.
std::string scriptSafe(std::string_view jsonText);

std::string base64(std::string_view bytes);

}  // namespace app
