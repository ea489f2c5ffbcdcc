// libFuzzer target of the Word writer: the model's decoding, the body markup and the package.
// The first input byte picks the road: odd, the rest is raw text and a picture URI for single
// runs; even, the rest is a JSON document model written as a whole package. Every XML part
// must be well-formed (libxml2 reads it), every package must open again, and the document lock
// must be free afterwards.
#include <libxml/parser.h>
#include <zip.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "docx/docx.h"

namespace {

constexpr const char* Root =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\">";

void wellFormed(const std::string& xml) {
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "part.xml", "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE);
    if (!d) {
        std::fprintf(stderr, "not well-formed: %.300s\n", xml.c_str());
        std::abort();
    }
    xmlFreeDoc(d);
}

void lockIsFree() {
    if (!docx::docLock().try_lock()) {
        std::fprintf(stderr, "document lock held after return\n");
        std::abort();
    }
    docx::docLock().unlock();
}

void runs(std::string_view in) {
    docx::DocRun r;
    r.Text = std::string(in);
    r.Color = std::string(in.substr(0, 6));
    r.B = in.size() % 2;
    r.Size = static_cast<long long>(in.size()) - 3;
    wellFormed(std::string(Root) + docx::paraXML({r}, "", "center", 12, 4) + "</w:document>");

    std::lock_guard lock(docx::docLock());
    docx::pictures().clear();
    docx::DocRun pic;
    pic.Img = std::string(in);
    pic.W = static_cast<long long>(in.size());
    std::string xml = docx::picXML(pic);
    if (xml.empty() != docx::pictures().empty()) std::abort();  // a picture is written iff it is numbered
    if (!xml.empty()) wellFormed(std::string(Root) + "<w:p>" + xml + "</w:p></w:document>");
    docx::pictures().clear();
}

void package(std::string_view in) {
    auto v = nlohmann::json::parse(in, nullptr, false);
    if (v.is_discarded()) return;
    auto doc = docx::decodeDoc(v);
    if (!doc) return;
    {
        // Skip what would only grow into the size limit: slow, and the limit has its own tests.
        std::lock_guard lock(docx::docLock());
        docx::pictures().clear();
        bool small = docx::bodyXML(doc->Blocks, 4 << 20).has_value();
        docx::pictures().clear();
        if (!small) return;
    }
    std::string err;
    auto bytes = docx::makeDocx(doc->Title, doc->Credit, doc->Blocks, "Marlune · Kavlor", &err);
    lockIsFree();
    if (!bytes) {
        std::fprintf(stderr, "no package: %s\n", err.c_str());
        std::abort();
    }
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(bytes->data(), bytes->size(), 0, &ze);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
    zip_error_fini(&ze);
    if (!za) std::abort();
    zip_int64_t n = zip_get_num_entries(za, 0);
    if (n < 7) std::abort();
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        std::string data(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, i, 0);
        if (!f || zip_fread(f, data.data(), st.size) != static_cast<zip_int64_t>(st.size)) std::abort();
        zip_fclose(f);
        if (i < 7) wellFormed(data);
        else if (std::strncmp(st.name, "word/media/pic", 14) != 0 || data.empty()) std::abort();
    }
    zip_close(za);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) runs(in);
    else package(in);
    return 0;
}
