// The Word package: seven XML parts and the pictures, zipped in memory with Deflate.
#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <memory>
#include <zip.h>
#include <zlib.h>

#include <cstring>

#include "docx/docx.h"

namespace docx {
namespace {

// The XML declaration that starts every part.
constexpr std::string_view Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view NsW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
constexpr std::string_view RelNs = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Content types. Parts ending in rels and xml are matched by extension, png and jpg match the two
// extensions pictures carry, and overrides name the main document, styles, footer and core
// properties parts that makeDocxAt writes.
std::string contentTypes() {
    std::string s(Decl);
    s += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>\n"
         "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>\n"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>\n"
         "<Override PartName=\"/word/styles.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>\n"
         "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>\n"
         "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>\n"
         "</Types>";
    return s;
}

// Package-level relationships, pointing at the main document and the core properties.
std::string packageRels() {
    std::string s(Decl);
    s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
         "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>\n"
         "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>\n"
         "</Relationships>";
    return s;
}

// The main document's relationships: styles, the footer under the id rFoot that the section
// properties name, then one per picture. picRels reads the picture list, so this must be built
// after the body has filled it.
std::string documentRels() {
    std::string s(Decl);
    s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n";
    fmt::format_to(std::back_inserter(s), "<Relationship Id=\"rStyles\" Type=\"{}/styles\" Target=\"styles.xml\"/>\n", RelNs);
    fmt::format_to(std::back_inserter(s), "<Relationship Id=\"rFoot\" Type=\"{}/footer\" Target=\"footer1.xml\"/>\n", RelNs);
    s += picRels();
    s += "</Relationships>";
    return s;
}

// The main document, its body written straight into it. Nothing when the body is too large.
std::optional<std::string> documentXML(const std::vector<DocBlock>& blocks) {
    std::string s(Decl);
    fmt::format_to(std::back_inserter(s),
        "<w:document xmlns:w=\"{}\" xmlns:r=\"{}\" xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"><w:body>",
        NsW, RelNs);
    // Uses appendBody's default maxBody limit, counted after the opening tags.
    if (!appendBody(s, blocks)) return std::nullopt;
    // The section sets page size and margins in twips, a right-to-left section, and the default
    // footer rFoot.
    s += "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rFoot\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/>"
         "<w:pgMar w:top=\"850\" w:right=\"850\" w:bottom=\"850\" w:left=\"850\" w:header=\"400\" w:footer=\"400\" w:gutter=\"0\"/>"
         "<w:bidi/></w:sectPr></w:body></w:document>";
    return s;
}

// Sets document defaults of Arial at 12 points (24 half-points), Hebrew language, right-to-left
// paragraphs, 120 twips after and 276 line spacing. Heading1 and Heading2 are bold at 22 and 15
// points, matching the sizes blockInto gives their runs, and keep with the next paragraph.
std::string stylesXML() {
    std::string s(Decl);
    fmt::format_to(std::back_inserter(s), "<w:styles xmlns:w=\"{}\">\n", NsW);
    s += "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Arial\" w:hAnsi=\"Arial\" w:cs=\"Arial\"/>"
         "<w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/><w:lang w:val=\"he-IL\" w:bidi=\"he-IL\"/></w:rPr></w:rPrDefault>"
         "<w:pPrDefault><w:pPr><w:bidi/><w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/></w:pPr></w:pPrDefault></w:docDefaults>\n"
         "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:pPr><w:bidi/></w:pPr></w:style>\n"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
         "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:bidi/><w:outlineLvl w:val=\"0\"/></w:pPr>"
         "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/></w:rPr></w:style>\n"
         "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/><w:basedOn w:val=\"Normal\"/>"
         "<w:next w:val=\"Normal\"/><w:qFormat/><w:pPr><w:keepNext/><w:bidi/><w:spacing w:before=\"200\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
         "<w:rPr><w:b/><w:bCs/><w:sz w:val=\"30\"/><w:szCs w:val=\"30\"/></w:rPr></w:style>\n"
         "</w:styles>";
    return s;
}

// The footer holds the credit as one centered 9-point gray run with no space after. The text goes
// through runInto, which escapes it; the run has no picture, so the picture list is left alone.
std::string footerXML(const std::string& credit) {
    std::string s(Decl);
    fmt::format_to(std::back_inserter(s), "<w:ftr xmlns:w=\"{}\">", NsW);
    DocRun run;
    run.Text = credit;
    run.Color = "7A7A86";
    run.Size = 9;
    s += paraXML({run}, "", "center", 9, 0);
    s += "</w:ftr>";
    return s;
}

// Title and creator are escaped; created and modified both get the same time.
std::string coreXML(const std::string& title, const std::string& creator, const std::string& when) {
    std::string s(Decl);
    s += "<cp:coreProperties xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
         "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
         "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n";
    fmt::format_to(std::back_inserter(s), "<dc:title>{}</dc:title><dc:creator>{}</dc:creator>\n", xmlText(title), xmlText(creator));
    fmt::format_to(std::back_inserter(s),
        "<dcterms:created xsi:type=\"dcterms:W3CDTF\">{0}</dcterms:created><dcterms:modified xsi:type=\"dcterms:W3CDTF\">{0}</dcterms:modified>\n",
        when);
    s += "</cp:coreProperties>";
    return s;
}

// Entries carry one fixed time, 1980-01-01 00:00 (the first DOS date), so that the same
// document gives the same bytes and no local clock leaks into the file.
constexpr zip_uint16_t DosTime = 0;
// A DOS date packs years since 1980 in bits 9-15, the month in bits 5-8 and the day in bits 0-4.
// So 0, 1, 1 is the first of January 1980, and DosTime 0 is midnight.
constexpr zip_uint16_t DosDate = (0 << 9) | (1 << 5) | 1;

// The message for the archive's last error.
std::string zipError(zip_t* za) { return zip_error_strerror(zip_get_error(za)); }

// One archive entry. bytes only views data the caller owns, which must stay alive until writeZip
// returns, because the archive reads it at close. picture sends the entry through deflatePicture.
struct Entry {
    std::string name;
    std::string_view bytes;
    bool picture = false;
};

// A picture, Deflate-coded here rather than by the archive writer. PNG and JPEG data are already
// compressed, so the search for repeats that the usual levels make costs about a tenth of a
// second per 5 MB and gains nothing; Huffman coding alone keeps the entry Deflate at a third of
// that. The archive writer takes the stream as it is, with its size and CRC.
struct Deflated {
    // The raw Deflate stream.
    std::string data;
    // The length of the uncompressed picture.
    zip_uint64_t size = 0;
    // The CRC-32 of the uncompressed picture, as ZIP stores it.
    zip_uint32_t crc = 0;
    // The read offset used by deflatedSource.
    zip_uint64_t pos = 0;
};

// Takes the CRC of the raw bytes, then codes them as raw Deflate; negative window bits leave out
// the zlib header and trailer, which ZIP entries do not carry. The output buffer is sized by
// deflateBound for the whole input. Any failure gives nothing.
std::optional<Deflated> deflatePicture(std::string_view in) {
    Deflated d;
    d.size = in.size();
    d.crc = static_cast<zip_uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(in.data()), in.size()));
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_HUFFMAN_ONLY) != Z_OK) return std::nullopt;
    d.data.resize(deflateBound(&z, in.size()));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.next_out = reinterpret_cast<Bytef*>(d.data.data());
    // zlib counts in 32 bits: feed and drain in steps.
    std::size_t left = in.size();
    int rc = Z_OK;
    while (rc == Z_OK) {
        if (z.avail_in == 0) {
            // Each step hands zlib at most 1 << 30 bytes of input and of room, so a 3 GiB picture
            // takes three input steps. The call that has taken the last input asks for Z_FINISH.
            // An empty picture finishes on the first call.
            z.avail_in = static_cast<uInt>(std::min<std::size_t>(left, 1u << 30));
            left -= z.avail_in;
        }
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(d.data.size() - z.total_out, 1u << 30));
        rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    }
    std::size_t n = z.total_out;
    deflateEnd(&z);
    // Anything but a finished stream fails, including running out of output room.
    if (rc != Z_STREAM_END) return std::nullopt;
    d.data.resize(n);
    return d;
}

// A libzip source callback that serves the precompressed stream. OPEN rewinds, so a later read
// starts again at the beginning. STAT reports both sizes, Deflate and the CRC, which lets the
// archive store the bytes as they are. Only reading is advertised, and unknown commands return -1.
zip_int64_t deflatedSource(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* d = static_cast<Deflated*>(state);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: d->pos = 0; return 0;
        case ZIP_SOURCE_READ: {
            // Returns 0 once the whole stream has been read.
            zip_uint64_t n = std::min<zip_uint64_t>(len, d->data.size() - d->pos);
            std::memcpy(data, d->data.data() + d->pos, n);
            d->pos += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE: return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = d->size;
            st->comp_size = d->data.size();
            st->comp_method = ZIP_CM_DEFLATE;
            st->crc = d->crc;
            st->encryption_method = ZIP_EM_NONE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR: {  // never called after a success; there is no error to tell
            zip_error_t none;
            zip_error_init(&none);
            return zip_error_to_data(&none, data, len);
        }
        case ZIP_SOURCE_FREE: return 0;
        case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
        default: return -1;
    }
}

// Builds the archive on a growable in-memory buffer source, adds each entry, closes the archive to
// write it, and then reads the buffer back. On every failure err is set (when given), the archive
// is discarded, the kept source reference is dropped, and nothing is returned.
std::optional<std::string> writeZip(const std::vector<Entry>& entries, std::string* err) {
    auto fail = [&](std::string text) -> std::optional<std::string> {
        if (err) *err = std::move(text);
        return std::nullopt;
    };
    zip_error_t ze;
    zip_error_init(&ze);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
    if (!src) {
        std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        return fail(text);
    }
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
    if (!za) {
        std::string text = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        zip_source_free(src);
        return fail(text);
    }
    zip_error_fini(&ze);
    // Without this extra reference, zip_close would free the buffer together with the archive.
    zip_source_keep(src);  // the archive's bytes are read from it after closing

    // Each Deflated lives behind a unique_ptr so its address stays fixed while the vector grows;
    // the source callback holds a raw pointer that is used during zip_close.
    std::vector<std::unique_ptr<Deflated>> deflated;  // alive until the archive is closed
    for (const Entry& e : entries) {
        zip_source_t* part = nullptr;
        if (e.picture) {
            auto d = deflatePicture(e.bytes);
            if (!d) {
                zip_discard(za);
                zip_source_free(src);
                return fail("a picture could not be compressed");
            }
            deflated.push_back(std::make_unique<Deflated>(std::move(*d)));
            part = zip_source_function(za, deflatedSource, deflated.back().get());
        } else {
            // Not copied (freep is 0): the bytes are read from e.bytes when the archive closes.
            part = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
        }
        zip_int64_t idx = part ? zip_file_add(za, e.name.c_str(), part, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            std::string text = zipError(za);
            // A source that zip_file_add refused still has to be freed here; once added, it
            // belongs to the archive.
            if (part) zip_source_free(part);
            zip_discard(za);
            zip_source_free(src);
            return fail(text);
        }
        auto i = static_cast<zip_uint64_t>(idx);
        // A picture arrives Deflate-coded already; asking for Deflate again would code it twice.
        // The XML parts take the fastest level: their markup repeats so much that it still
        // shrinks to a few percent, at a third of the default level's time.
        if ((!e.picture && zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 1) < 0) ||
            zip_file_set_dostime(za, i, DosTime, DosDate, 0) < 0) {
            std::string text = zipError(za);
            zip_discard(za);
            zip_source_free(src);
            return fail(text);
        }
    }
    // All entry data, both the XML parts and the compressed pictures, is actually read and written
    // here.
    if (zip_close(za) < 0) {
        std::string text = zipError(za);
        zip_discard(za);
        zip_source_free(src);
        return fail(text);
    }

    std::string out;
    zip_stat_t st;
    zip_stat_init(&st);
    // The size the buffer source reports is the full archive as written.
    if (zip_source_stat(src, &st) < 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(src) < 0) {
        std::string text = zip_error_strerror(zip_source_error(src));
        zip_source_free(src);
        return fail(text);
    }
    out.resize(st.size);
    zip_int64_t got = zip_source_read(src, out.data(), st.size);
    zip_source_close(src);
    zip_source_free(src);
    // A short read counts as a failure, just like an error.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) return fail("the archive could not be read back");
    return out;
}

}  // namespace

// Writes one image relationship per picture, img1, img2 and so on, pointing at media/pic1.png and
// onward. These match the ids picInto writes and the entry names makeDocxAt gives.
std::string picRels() {
    std::string s;
    const auto& list = pictures();
    for (std::size_t i = 0; i < list.size(); ++i)
        fmt::format_to(std::back_inserter(s), "<Relationship Id=\"img{0}\" Type=\"{1}/image\" Target=\"media/pic{0}.{2}\"/>\n",
                       i + 1, RelNs, list[i].ext);
    return s;
}

// Formats the time as UTC through chrono. Flooring to days keeps times before 1970 correct. 0
// gives 1970-01-01T00:00:00Z, and 90061 gives 1970-01-02T01:01:01Z.
std::string w3cTime(std::time_t t) {
    using namespace std::chrono;
    const sys_seconds at{seconds{t}};
    const auto day = floor<days>(at);
    const year_month_day ymd{day};
    const hh_mm_ss hms{at - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count());
}

// Holds docLock() for the whole build, because the picture list is shared state. The list is
// cleared, the body fills it, the parts that read it are built next, and then everything is
// zipped. A body past maxBody sets err to "the document is too large".
std::optional<std::string> makeDocxAt(const std::string& title, const std::string& credit,
                                      const std::vector<DocBlock>& blocks, const std::string& creator,
                                      std::time_t now, std::string* err) {
    std::lock_guard lock(docLock());
    auto& pics = pictures();
    pics.clear();
    // The pictures' bytes are released on every way out, not kept until the next document.
    struct Release {
        std::vector<docPic>& p;
        // Swapping with an empty vector frees the capacity too, not just the elements.
        ~Release() { std::vector<docPic>().swap(p); }
    } release{pics};

    // This must come first: it fills the picture list that documentRels and the media entries
    // below read.
    const auto document = documentXML(blocks);
    if (!document) {
        if (err) *err = "the document is too large";
        return std::nullopt;
    }
    const std::string footer = footerXML(credit);
    const std::string when = w3cTime(now);
    const std::string rels = documentRels();
    const std::string core = coreXML(title, creator, when);
    const std::string types = contentTypes(), pkgRels = packageRels(), styles = stylesXML();

    // The entries only view these local strings and the picture bytes, all of which live until
    // writeZip returns.
    std::vector<Entry> entries = {
        {"[Content_Types].xml", types},   {"_rels/.rels", pkgRels},   {"word/_rels/document.xml.rels", rels},
        {"word/document.xml", *document}, {"word/styles.xml", styles}, {"word/footer1.xml", footer},
        {"docProps/core.xml", core},
    };
    // Media names are numbered from 1 in list order, the same as picRels' targets.
    for (std::size_t i = 0; i < pics.size(); ++i)
        entries.push_back({fmt::format("word/media/pic{}.{}", i + 1, pics[i].ext), pics[i].data, true});
    return writeZip(entries, err);
}

std::optional<std::string> makeDocx(const std::string& title, const std::string& credit,
                                    const std::vector<DocBlock>& blocks, const std::string& creator,
                                    std::string* err) {
    // Stamps the core properties with the current time.
    return makeDocxAt(title, credit, blocks, creator, std::time(nullptr), err);
}

}  // namespace docx
