#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/json.h"

namespace app {

// One request as the routes see it.
struct Request {
    std::string method;
    std::string path;   // without the query
    std::string query;  // raw text after '?', may be empty
    std::string body;   // the body, when it stayed within the 40 MiB cap
    bool overCap = false;  // the body ran past the cap: body is empty and no value can be decoded

    // The decoded value of a query parameter (first occurrence), or empty.
    std::string param(std::string_view name) const;
};

// What an API operation gives: an error text, a result, or neither ({"ok":true}).
struct Reply {
    std::optional<std::string> error;  // user-facing Hebrew text, answered with status 400
    std::optional<std::string> json;   // the result as JSON text; written compactly

    static Reply ok() { return {}; }
    static Reply fail(std::string text) { return {std::move(text), std::nullopt}; }
    static Reply value(const json::Json& v) { return {std::nullopt, v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)}; }
    static Reply raw(std::string text) { return {std::nullopt, std::move(text)}; }
};

// A whole HTTP answer, for page and plain routes.
struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<const std::string> shared;  // when set, the body: a text kept by the handler, sent without copying
};

// Page writer: the page text with its three headers.
Answer pageAnswer(std::string html);
// The plain-text refusal: status, text and a line feed.
Answer plainAnswer(int status, std::string_view text);

using ApiOp = std::function<Reply(const Request&)>;
using PageOp = std::function<Answer(const Request&)>;

struct Routes {
    std::map<std::string, ApiOp, std::less<>> api;     // "/api/..." behind the envelope
    std::map<std::string, PageOp, std::less<>> pages;  // "/play", "/kit"
};

// Each subsystem binds its routes here when the handler is built.
void addFileRoutes(Routes& r);  // prefs, saved games, draft, jobs, pages, pdf, export, folder
void addDocxRoutes(Routes& r);  // "/api/docx"

// Lifetime, shared with the routes that hold the process open.
void seen();
void setBusy(int delta);
bool busy();

}  // namespace app
