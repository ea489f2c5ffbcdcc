// "/api/docx": writes the page's document model as a Word file in the output folder and opens it.
#include <exception>

#include "app/appinfo.h"
#include "app/routes.h"
#include "app/storage.h"
#include "docx/docx.h"
#include "platform/platform.h"

namespace app {
namespace {

const std::string SaveFailed = "שמירת קובץ ה-Word לא הצליחה";
constexpr const char* Maker = "Kavlor";

Reply writeDocx(const Request& req) {
    if (req.overCap) return Reply::fail(json::BadData);
    auto body = json::decodeRecord(req.body);
    if (!body) return Reply::fail(json::BadData);
    std::string name;
    if (!json::readString(*body, "name", name)) return Reply::fail(json::BadData);
    static const json::Json none;
    const json::Json* docValue = json::member(*body, "doc");
    auto doc = docx::decodeDoc(docValue ? *docValue : none);
    if (!doc) return Reply::fail(json::BadData);
    body.reset();

    auto bytes = docx::makeDocx(doc->Title, doc->Credit, doc->Blocks, App.Title + " · " + Maker);
    if (!bytes) return Reply::fail(SaveFailed);
    doc.reset();

    // The free name is chosen and the file created exclusively in one step, so two requests of
    // one name at one moment never write into the same file.
    auto path = writeNewFile(outputDir(), safeName(name, App.Title), ".docx", *bytes);
    if (!path) return Reply::fail(SaveFailed);
    platform::openFile(*path);
    return Reply::value(json::Json{{"path", *path}});
}

Reply docxRoute(const Request& req) {
    try {
        return writeDocx(req);
    } catch (const std::exception&) {
        // Memory ran out on a huge document: this request fails, the server stays up.
        return Reply::fail(SaveFailed);
    }
}

}  // namespace

void addDocxRoutes(Routes& r) { r.api["/api/docx"] = docxRoute; }

}  // namespace app
