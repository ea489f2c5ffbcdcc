#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Where files live, and the few file operations every writer uses.
namespace app {

std::string configDir();  // user configuration folder joined with the app id; computed only
std::string savedDir();   // configDir() joined with "saved"; computed only
std::string outputDir();  // Documents joined with the app's folder; created on every call

std::string newID();  // 20 lower-case hex digits from 10 secure random bytes

// A file-name stem made from a user's name; fallback when nothing usable is left.
std::string safeName(std::string_view name, std::string_view fallback);

// A path in dir whose name does not exist yet: stem+ext, then "stem (2)ext", ...
// Nothing (and err set) when the search cannot tell whether a name is free.
std::optional<std::string> freePath(const std::string& dir, const std::string& stem,
                                    const std::string& ext, std::string* err = nullptr);

// Writes a new file in dir under the first free name, created exclusively, so that two outputs
// of one name at one moment never overwrite each other. Gives the path, or nothing with err set.
std::optional<std::string> writeNewFile(const std::string& dir, const std::string& stem,
                                        const std::string& ext, std::string_view bytes,
                                        std::string* err = nullptr);

// Moves the file from into dir under the first free name, as writeNewFile names it, never
// replacing a file that took the name meanwhile. Gives the new path, or nothing with err set.
std::optional<std::string> moveToNewFile(const std::string& from, const std::string& dir,
                                         const std::string& stem, const std::string& ext,
                                         std::string* err = nullptr);

// The longest start of stem, in whole code points, that leaves reserve bytes of a file name
// within the file system's limit (NAME_MAX bytes).
std::string fitStem(std::string_view stem, std::size_t reserve);

// Writes a whole file so that path holds either its old content or all of the new one.
// Gives the platform's error text, or nothing on success.
std::optional<std::string> writeFileSafe(const std::string& path, std::string_view bytes);

// The whole content of a file, or nothing when it cannot be read.
std::optional<std::string> readFile(const std::string& path);

}  // namespace app
