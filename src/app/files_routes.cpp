// The routes of files and jobs: preferences and the start state, saved games, the draft, game
// files, job windows, PDF output, the stand-alone export and the output folder.
#include <unistd.h>

#include <mutex>
#include <thread>

#include "app/appinfo.h"
#include "app/export.h"
#include "app/jobs.h"
#include "app/pages.h"
#include "app/patterns.h"
#include "app/pdf.h"
#include "app/prefs.h"
#include "app/routes.h"
#include "app/saved.h"
#include "app/storage.h"
#include "platform/platform.h"

namespace app {

namespace {

const std::string NotFound = "לא נמצא";
const std::string SaveFailed = "השמירה לא הצליחה";
const std::string GoneText = "החלון הזה כבר לא פעיל. אפשר לפתוח אותו שוב מהתוכנה.";

std::string jsonText(const std::string& s) {
    return json::Json(s).dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

Reply pathAnswer(const std::string& path) {
    json::Json v = json::Json::object();
    v["path"] = path;
    return Reply::value(v);
}

bool validID(const std::string& id) { return RE2::FullMatch(id, patterns().id); }

// The raw bytes of the request's "data" value; nothing when the member is absent.
std::optional<std::string> rawData(const Request& req) {
    auto raw = json::rawMember(req.body, "data");
    if (!raw) return std::nullopt;
    return std::string(*raw);
}

// The "parts" list: nothing when absent or null; false when it is not a list of texts.
bool readParts(const json::Json& rec, std::optional<std::vector<std::string>>& parts) {
    const auto* m = json::member(rec, "parts");
    if (!m || m->is_null()) return true;
    std::vector<std::string> v;
    if (!json::readStrings(rec, "parts", v)) return false;
    parts = std::move(v);
    return true;
}

// Opens a job window on a short task of its own, so that the answer does not wait for it.
void openWindow(std::string url, int width, int height) {
    std::thread([url = std::move(url), width, height] { platform::openApp(url, width, height, true); }).detach();
}

Reply stateRoute(const Request&) {
    Prefs p;
    {
        std::lock_guard g(prefsLock());
        p = loadPrefs();
    }
    std::string draft = "null";
    if (auto text = readFile(draftPath()))
        if (auto c = json::compact(*text)) draft = std::move(*c);
    std::string out = "{\"draft\":" + draft + ",\"folder\":" + jsonText(App.Folder) +
                      ",\"prefs\":" + prefsJson(p.accepted, p.seen).dump(-1, ' ', false, json::Json::error_handler_t::replace) +
                      ",\"saved\":" + savedJson(listSaved()) + ",\"version\":" + jsonText(App.Version) + "}";
    return Reply::raw(std::move(out));
}

Reply acceptRoute(const Request&) {
    std::optional<std::string> err;
    {
        std::lock_guard g(prefsLock());
        Prefs p = loadPrefs();
        err = savePrefs(true, p.seen);
    }
    if (err) return Reply::fail(*err);
    return Reply::ok();
}

Reply savedRoute(const Request&) { return Reply::raw(savedJson(listSaved())); }

Reply saveRoute(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    std::string id;
    if (!rec || !json::readString(*rec, "id", id)) return Reply::fail(json::BadData);
    if (!validID(id)) id = newID();
    auto data = json::rawMember(req.body, "data");
    if (writeFileSafe(savedPath(id), data ? *data : std::string_view())) return Reply::fail(SaveFailed);
    json::Json v = json::Json::object();
    v["id"] = id;
    return Reply::value(v);
}

// The id of a load or delete request, or nothing when the body or the id is unusable.
std::optional<std::string> requestedID(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    std::string id;
    if (!rec || !json::readString(*rec, "id", id) || !validID(id)) return std::nullopt;
    return id;
}

Reply loadRoute(const Request& req) {
    auto id = requestedID(req);
    if (!id) return Reply::fail(NotFound);
    auto text = readFile(savedPath(*id));
    if (!text) return Reply::fail(NotFound);
    // A damaged file must not reach the editor as an empty answer: it would open a blank game
    // and say that the saved one was opened.
    auto c = json::compact(*text);
    if (!c) return Reply::fail(NotFound);
    return Reply::raw(std::move(*c));
}

Reply deleteRoute(const Request& req) {
    auto id = requestedID(req);
    if (!id) return Reply::fail(NotFound);
    ::unlink(savedPath(*id).c_str());
    return Reply::raw(savedJson(listSaved()));
}

bool jsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

Reply draftRoute(const Request& req) {
    auto span = json::firstSpan(req.body);
    if (!span) return Reply::fail(json::BadData);
    // The body is kept as sent; only text after the value (which decoding never looks at, and
    // which would make the stored draft unreadable) is left out.
    std::string_view body = req.body;
    std::size_t end = static_cast<std::size_t>(span->data() - body.data()) + span->size();
    bool restBlank = true;
    for (std::size_t i = end; i < body.size() && restBlank; i++) restBlank = jsonSpace(body[i]);
    if (auto err = writeFileSafe(draftPath(), restBlank ? body : *span)) return Reply::fail(*err);
    return Reply::ok();
}

Reply itemfileRoute(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    std::string name;
    if (!rec || !json::readString(*rec, "name", name)) return Reply::fail(json::BadData);
    auto data = json::rawMember(req.body, "data");
    auto path = writeNewFile(outputDir(), safeName(name, App.Title), App.Ext, data ? *data : std::string_view());
    if (!path) return Reply::fail(SaveFailed);
    platform::selectInFolder(*path);
    return pathAnswer(*path);
}

Reply playRoute(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    if (!rec) return Reply::fail(json::BadData);
    std::string id = addJob(rawData(req), std::nullopt);
    openWindow("http://" + Address + "/play?job=" + id, 1280, 800);
    return Reply::ok();
}

Reply printRoute(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    std::optional<std::vector<std::string>> parts;
    if (!rec || !readParts(*rec, parts)) return Reply::fail(json::BadData);
    std::string id = addJob(rawData(req), std::move(parts));
    openWindow("http://" + Address + "/kit?auto=1&job=" + id, 1000, 800);
    return Reply::ok();
}

// One print at a time: a second browser on the print profile in use would quit at once, and
// two prints of one name would be given the same free path.
std::mutex pdfMu;

Reply pdfRoute(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    std::string name;
    std::optional<std::vector<std::string>> parts;
    if (!rec || !json::readString(*rec, "name", name) || !readParts(*rec, parts))
        return Reply::fail(json::BadData);

    // Holds the program open while the browser prints; released on every way out.
    setBusy(+1);
    struct Release {
        ~Release() { setBusy(-1); }
    } release;

    std::string id = addJob(rawData(req), std::move(parts));
    std::lock_guard one(pdfMu);
    // A folder whose names cannot be tested (it could not be made, or cannot be read) cannot
    // take the PDF either: the answer is the failed-PDF text with its way out through printing.
    auto path = freePath(outputDir(), safeName(name, App.Title), ".pdf");
    if (!path) return Reply::fail(PdfFailedText);
    if (auto e = printPDF("http://" + Address + "/kit?job=" + id, *path)) return Reply::fail(*e);
    platform::openFile(*path);
    return pathAnswer(*path);
}

Reply exportRoute(const Request& req) {
    auto rec = json::decodeRecord(req.body);
    std::string name;
    if (!rec || !json::readString(*rec, "name", name)) return Reply::fail(json::BadData);
    auto data = json::rawMember(req.body, "data");
    auto path = exportPlay(name, data);
    if (!path) return Reply::fail(SaveFailed);
    platform::selectInFolder(*path);
    return pathAnswer(*path);
}

Reply folderRoute(const Request&) {
    platform::openFile(outputDir());
    return Reply::ok();
}

Answer jobPage(const Request& req, const std::string& tmpl) {
    auto job = getJob(req.param("job"));
    if (!job) return plainAnswer(404, GoneText);
    std::optional<std::string_view> data;
    if (job->data) data = *job->data;
    return pageAnswer(fillPage(tmpl, data, job->parts));
}

}  // namespace

void addFileRoutes(Routes& r) {
    r.pages["/play"] = [](const Request& q) { return jobPage(q, App.PlayPage); };
    r.pages["/kit"] = [](const Request& q) { return jobPage(q, App.KitPage); };
    r.api["/api/state"] = stateRoute;
    r.api["/api/accept"] = acceptRoute;
    r.api["/api/draft"] = draftRoute;
    r.api["/api/saved"] = savedRoute;
    r.api["/api/save"] = saveRoute;
    r.api["/api/load"] = loadRoute;
    r.api["/api/delete"] = deleteRoute;
    r.api["/api/itemfile"] = itemfileRoute;
    r.api["/api/play"] = playRoute;
    r.api["/api/export"] = exportRoute;
    r.api["/api/print"] = printRoute;
    r.api["/api/pdf"] = pdfRoute;
    r.api["/api/folder"] = folderRoute;
}

}  // namespace app
