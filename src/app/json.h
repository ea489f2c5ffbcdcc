#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// JSON reading and writing as the server needs it.
namespace app::json {

using Json = nlohmann::json;

// The text every route answers when a body does not decode.
inline const std::string BadData = "המידע שנשלח לא תקין";

// The byte span of the first JSON value in text (leading white space skipped), or nothing
// when the text holds no complete valid value there. What follows the value is not looked at.
std::optional<std::string_view> firstSpan(std::string_view text);

// The first JSON value of text, parsed; nothing as for firstSpan.
std::optional<Json> firstValue(std::string_view text);

// A request body decoded into a record: the first value must be an object (JSON null counts as
// an empty object); anything else is nothing.
std::optional<Json> decodeRecord(std::string_view body);

// A member of an object by name: an exact match is preferred, otherwise letter case is ignored.
// Null when absent (or when obj is not an object).
const Json* member(const Json& obj, std::string_view name);

// Typed field readers over a decoded record. An absent or null member leaves out unchanged
// and succeeds; a member of another type fails. A number with a fraction is not an integer.
bool readString(const Json& obj, std::string_view name, std::string& out);
bool readBool(const Json& obj, std::string_view name, bool& out);
bool readInt(const Json& obj, std::string_view name, long long& out);
bool readStrings(const Json& obj, std::string_view name, std::vector<std::string>& out);

// The raw bytes of a member's value in the first JSON object of text, with the lookup rule of
// member(). Nothing when the text's first value is not an object or has no such member.
std::optional<std::string_view> rawMember(std::string_view text, std::string_view name);

// Valid JSON text written compactly (insignificant white space removed, everything else kept
// byte for byte, then the answer escapes below applied). Nothing when text is not valid JSON.
std::optional<std::string> compact(std::string_view text);

// A value written as an answer: compact, with <, >, &, U+2028 and U+2029 inside strings
// written as \u003c, \u003e, \u0026, \u2028, \u2029. Invalid UTF-8 becomes U+FFFD.
std::string answer(const Json& v);

// Applies the answer escapes to compact JSON text (those characters occur only inside strings).
std::string escapeAnswer(std::string_view compactText);

// A value written in the indented form of the stored files: one space per level.
std::string indented(const Json& v);

}  // namespace app::json
