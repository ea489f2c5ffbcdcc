#pragma once
#include <string_view>

// Files of web/, compiled into the executable.
namespace res {
struct Entry {
    std::string_view name;
    std::string_view data;
};
// The bytes of web/<name>; empty when there is no such file.
std::string_view get(std::string_view name);
}  // namespace res
