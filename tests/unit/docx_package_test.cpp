// The Word package: entries, parts, pictures, dates and the document lock.
#include <gtest/gtest.h>
#include <zip.h>

#include <map>
#include <thread>

#include "docx/docx.h"

namespace {

using docx::DocBlock;
using docx::DocRun;

// One archive entry as read back: its stored name, uncompressed bytes, compression method and
// modification time.
struct ZipEntry {
    std::string name;
    std::string data;
    zip_uint16_t method = 0;
    time_t mtime = 0;
};

// The entries of an archive in memory, in their stored order.
std::vector<ZipEntry> unzip(const std::string& bytes) {
    std::vector<ZipEntry> out;
    zip_error_t ze;
    zip_error_init(&ze);
    // With freep set to 0 the source reads bytes in place and never frees them, so bytes must
    // outlive the archive, which it does until zip_close.
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &ze);
    // ZIP_CHECKCONS makes the open also check the archive's internal consistency, so a malformed
    // package fails here.
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze) : nullptr;
    zip_error_fini(&ze);
    if (!za) {
        // After a failed zip_open_from_source the source still belongs to the caller, so it is
        // freed here.
        if (src) zip_source_free(src);
        ADD_FAILURE() << "not a readable archive";
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, i, 0, &st);
        // The string is sized from the stat before reading. A short read or an entry that cannot
        // be opened is recorded as a test failure, and the loop goes on.
        ZipEntry e{st.name, std::string(st.size, '\0'), st.comp_method, st.mtime};
        zip_file_t* f = zip_fopen_index(za, i, 0);
        if (!f || zip_fread(f, e.data.data(), st.size) != zip_int64_t(st.size)) ADD_FAILURE() << "cannot read " << st.name;
        if (f) zip_fclose(f);
        out.push_back(std::move(e));
    }
    zip_close(za);
    return out;
}

// Keys the entries by name for direct lookup. The stored order is lost, so tests that need it use
// unzip instead.
std::map<std::string, std::string> parts(const std::string& bytes) {
    std::map<std::string, std::string> m;
    for (auto& e : unzip(bytes)) m[e.name] = e.data;
    return m;
}

// Builds a package at a fixed moment so the output depends only on the arguments. A failed build
// is reported and becomes an empty string, which unzip then flags.
std::string make(const std::vector<DocBlock>& blocks, const std::string& title = "t", const std::string& credit = "c",
                 std::time_t when = 1700000000) {
    std::string err;
    auto bytes = docx::makeDocxAt(title, credit, blocks, "Marlune · Kavlor", when, &err);
    EXPECT_TRUE(bytes.has_value()) << err;
    return bytes.value_or("");
}

// The seven XML parts, in the stored order every package begins with; any pictures come after
// them.
const std::vector<std::string> XmlEntries = {
    "[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/document.xml",
    "word/styles.xml", "word/footer1.xml", "docProps/core.xml",
};
const std::string Decl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
const std::string PngPayload =
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";

DocBlock picPara(const std::string& uri) {
    DocBlock b;
    b.T = "p";
    DocRun r;
    r.Img = uri;
    b.Runs = {r};
    return b;
}

// Even with no blocks and an empty title, the package has all seven XML parts, each deflated and
// starting with the declaration. The body holds only the section properties, with the footer
// reference and page size first and bidi last. The credit goes to the centred footer, and no image
// relationship is written.
TEST(DocxPackage, EmptyDocumentHasTheSevenPartsAndOnlySectionProperties) {
    auto entries = unzip(make({}, "", "קרדיט הערכה"));
    ASSERT_EQ(entries.size(), XmlEntries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, XmlEntries[i]);
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE) << entries[i].name;
        EXPECT_TRUE(entries[i].data.starts_with(Decl)) << entries[i].name;
    }
    auto p = parts(make({}, "", "קרדיט הערכה"));
    const std::string& doc = p["word/document.xml"];
    std::string body = doc.substr(doc.find("<w:body>") + 8);
    EXPECT_TRUE(body.starts_with("<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rFoot\"/>"
                                 "<w:pgSz w:w=\"11906\" w:h=\"16838\"/>"));
    EXPECT_TRUE(body.ends_with("<w:bidi/></w:sectPr></w:body></w:document>"));
    EXPECT_NE(p["word/footer1.xml"].find("<w:t xml:space=\"preserve\">קרדיט הערכה</w:t>"), std::string::npos);
    EXPECT_NE(p["word/footer1.xml"].find("<w:color w:val=\"7A7A86\"/><w:sz w:val=\"18\"/>"), std::string::npos);
    EXPECT_NE(p["word/footer1.xml"].find("<w:jc w:val=\"center\"/>"), std::string::npos);
    EXPECT_EQ(p["word/_rels/document.xml.rels"].find("Id=\"img"), std::string::npos);
}

// Every entry carries 1980-01-01 00:00, whatever moment makeDocxAt was given, and the check reads
// the local calendar fields. Because the date never comes from the clock, two builds of one
// document at one moment give identical bytes.
TEST(DocxPackage, EntriesCarryOneFixedTime) {
    for (const auto& e : unzip(make({picPara("data:image/png;base64," + PngPayload)}))) {
        std::tm tm{};
        localtime_r(&e.mtime, &tm);
        EXPECT_EQ(tm.tm_year + 1900, 1980) << e.name;
        EXPECT_EQ(tm.tm_mon, 0) << e.name;
        EXPECT_EQ(tm.tm_mday, 1) << e.name;
        EXPECT_EQ(tm.tm_hour * 60 + tm.tm_min, 0) << e.name;
    }
    // Same document, same moment: same bytes.
    EXPECT_EQ(make({picPara("data:image/png;base64," + PngPayload)}), make({picPara("data:image/png;base64," + PngPayload)}));
}

// The title is escaped, with a double quote becoming &#34;. Created and modified carry the same
// UTC moment in W3CDTF form, and the two direct w3cTime checks cover the epoch and a leap day.
TEST(DocxPackage, CorePropertiesEscapeTheTitleAndShareOneUtcMoment) {
    auto p = parts(make({}, "Tom & Jerry <3> \"q\"", "c", 1767225599));  // 2025-12-31 23:59:59 UTC
    const std::string& core = p["docProps/core.xml"];
    EXPECT_NE(core.find("<dc:title>Tom &amp; Jerry &lt;3&gt; &#34;q&#34;</dc:title>"), std::string::npos);
    EXPECT_NE(core.find("<dc:creator>Marlune · Kavlor</dc:creator>"), std::string::npos);
    EXPECT_NE(core.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2025-12-31T23:59:59Z</dcterms:created>"), std::string::npos);
    EXPECT_NE(core.find("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">2025-12-31T23:59:59Z</dcterms:modified>"), std::string::npos);
    EXPECT_EQ(docx::w3cTime(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(docx::w3cTime(951782400), "2000-02-29T00:00:00Z");
}

// Media entries follow the seven XML parts in the order their pictures appear. The refused GIF
// takes no number, so the JPEG becomes pic2, and the relationships list img1 and img2 in that
// order with their media targets.
TEST(DocxPackage, PicturesFollowTheXmlPartsAndNumberingRestarts) {
    const std::string jpeg = "/9j/4AAQSkZJRgABAQ==";
    auto entries = unzip(make({picPara("data:image/png;base64," + PngPayload),
                               picPara("data:image/gif;base64," + PngPayload),  // refused, takes no number
                               picPara("data:image/jpeg;base64," + jpeg)}));
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[7].name, "word/media/pic1.png");
    EXPECT_EQ(entries[8].name, "word/media/pic2.jpg");
    EXPECT_EQ(entries[7].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries[7].data.substr(0, 4), "\x89PNG");
    EXPECT_EQ(entries[8].data.substr(0, 3), "\xFF\xD8\xFF");
    std::string rels = entries[2].data;
    EXPECT_NE(rels.find("<Relationship Id=\"img1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                        "Target=\"media/pic1.png\"/>\n<Relationship Id=\"img2\" Type=\"http://schemas.openxmlformats.org/"
                        "officeDocument/2006/relationships/image\" Target=\"media/pic2.jpg\"/>\n</Relationships>"),
              std::string::npos);
    std::string doc = entries[3].data;
    EXPECT_NE(doc.find("r:embed=\"img1\""), std::string::npos);
    EXPECT_NE(doc.find("r:embed=\"img2\""), std::string::npos);

    // The next document starts again at 1, with its own picture only.
    auto next = unzip(make({picPara("data:image/jpeg;base64," + jpeg)}));
    // Eight entries means the seven parts plus this document's one picture, so none of the
    // previous document's pictures carried over.
    ASSERT_EQ(next.size(), 8u);
    EXPECT_EQ(next[7].name, "word/media/pic1.jpg");
    EXPECT_NE(next[2].data.find("Id=\"img1\""), std::string::npos);
    EXPECT_EQ(next[2].data.find("Id=\"img2\""), std::string::npos);
}

TEST(DocxPackage, LargePicturesComeBackByteForByte) {
    // Megabytes of incompressible bytes, as in a real photograph; the reader checks size and CRC.
    std::string bytes(3 << 20, '\0');
    // Each step is a linear congruential update. x >> 23 keeps the top nine bits, and the char
    // cast keeps the low eight of those.
    std::uint32_t x = 12345;
    for (char& c : bytes) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 23);
    }
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    // 3 << 20 is a multiple of 3, so every group is whole, i + 2 stays in range and the encoding
    // needs no padding.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16 |
                          std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8 | static_cast<unsigned char>(bytes[i + 2]);
        // Each 24-bit group becomes four 6-bit digits, most significant first.
        b64 += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    auto entries = unzip(make({picPara("data:image/jpeg;base64," + b64), picPara("data:image/png;base64," + PngPayload)}));
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[7].name, "word/media/pic1.jpg");
    EXPECT_EQ(entries[7].method, ZIP_CM_DEFLATE);
    // EXPECT_TRUE is used instead of EXPECT_EQ so that a failure does not print megabytes of data.
    EXPECT_TRUE(entries[7].data == bytes);
    EXPECT_EQ(entries[8].data, docx::dataURI("data:image/png;base64," + PngPayload)->data);
}

// The package relationships are compared whole. The content types and styles are only searched for
// key lines: the image defaults, the footer and core overrides, the he-IL language, the default
// paragraph spacing and the heading sizes of 44 and 30 half-points.
TEST(DocxPackage, FixedPartsAreAsDefined) {
    auto p = parts(make({}));
    EXPECT_EQ(p["_rels/.rels"],
              Decl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                     "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" Target=\"word/document.xml\"/>\n"
                     "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" Target=\"docProps/core.xml\"/>\n"
                     "</Relationships>");
    const std::string& types = p["[Content_Types].xml"];
    for (const char* line : {
             "<Default Extension=\"png\" ContentType=\"image/png\"/>\n",
             "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>\n",
             "<Override PartName=\"/word/footer1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>\n",
             "<Override PartName=\"/docProps/core.xml\" ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>\n"})
        EXPECT_NE(types.find(line), std::string::npos) << line;
    const std::string& styles = p["word/styles.xml"];
    for (const char* piece : {"<w:lang w:val=\"he-IL\" w:bidi=\"he-IL\"/>", "<w:spacing w:after=\"120\" w:line=\"276\" w:lineRule=\"auto\"/>",
                              "w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>", "<w:sz w:val=\"44\"/><w:szCs w:val=\"44\"/>",
                              "<w:spacing w:before=\"200\"/><w:outlineLvl w:val=\"1\"/>", "<w:sz w:val=\"30\"/><w:szCs w:val=\"30\"/>"})
        EXPECT_NE(styles.find(piece), std::string::npos) << piece;
}

// 30000 x 30000 padded cells make a body far past any limit. makeDocx must return no value, fill
// in the error, and leave the document lock free, which try_to_lock confirms by taking it.
TEST(DocxPackage, TooLargeBodyFailsAndReleasesTheLock) {
    DocBlock t;
    t.T = "table";
    t.Rows.assign(30000, {});
    t.Rows[0].assign(30000, docx::DocCell{});  // 900 million padded cells
    std::string err;
    EXPECT_FALSE(docx::makeDocx("t", "c", {t}, "x", &err).has_value());
    EXPECT_FALSE(err.empty());
    std::unique_lock lock(docx::docLock(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

// After a normal build that includes a picture, try_to_lock must find the document lock free
// again.
TEST(DocxPackage, LockIsFreeAfterEveryDocument) {
    make({picPara("data:image/png;base64," + PngPayload)});
    std::unique_lock lock(docx::docLock(), std::try_to_lock);
    EXPECT_TRUE(lock.owns_lock());
}

// Four threads each build twenty documents of five pictures at the same time. Every package must
// have 12 entries (seven parts plus five pictures), and each picture must decode to the thread's
// own tag. Each thread writes only its own slot of wrong, so the counts need no locking.
TEST(DocxPackage, ConcurrentDocumentsKeepTheirOwnPictures) {
    // Each thread's documents carry a picture that names the thread; none may see another's.
    std::vector<std::thread> threads;
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            const std::string tag[] = {"AAAA", "BBBB", "CCCC", "DDDD"};  // base64 of distinct bytes
            std::vector<DocBlock> blocks(5, picPara("data:image/png;base64," + tag[t]));
            for (int i = 0; i < 20; ++i) {
                auto bytes = docx::makeDocx("t", "c", blocks, "x");
                if (!bytes) { ++wrong[t]; continue; }
                auto entries = unzip(*bytes);
                if (entries.size() != 12) { ++wrong[t]; continue; }
                for (std::size_t k = 7; k < 12; ++k)
                    if (entries[k].data != docx::dataURI("data:image/png;base64," + tag[t])->data) ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
