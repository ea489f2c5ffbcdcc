#pragma once
#include <cstddef>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The Word writer: a small general document model, its body markup, and the Word package.
// The whole document is right to left.
namespace docx {

// One run of text, or a picture when Img is not empty.
struct DocRun {
    std::string Text;
    std::string Img;   // data URI of a PNG or JPEG picture
    long long W = 0;   // picture width in points
    long long H = 0;   // picture height in points
    bool B = false;    // bold
    std::string Color; // six hexadecimal digits
    long long Size = 0;  // points; outside 1..96 the block's default
};

using DocPara = std::vector<DocRun>;

struct DocCell {
    std::vector<DocPara> Paras;
    std::string Shade;  // six hexadecimal digits
};

struct DocBlock {
    std::string T;  // "p", "h1", "h2", "break" or "table"
    std::vector<DocRun> Runs;
    std::string Align;
    std::vector<std::vector<DocCell>> Rows;
    bool Head = false;
    std::vector<long long> Widths;  // percent of the table width
    long long Height = 0;           // least row height in points
    std::string Border;
    long long Space = 0;            // space after in points; 0 is the default
    bool Keep = false;
    bool Center = false;
};

struct Doc {
    std::string Title;
    std::string Credit;
    std::vector<DocBlock> Blocks;
};

// A picture of the document being written.
struct docPic {
    std::string ext;   // "png" or "jpg"
    std::string data;  // the image bytes
};

// ---- reading the model from JSON ----

// Absent and null members take their empty value; a member of the wrong type, or a number
// with a fraction (or out of range) where a whole number belongs, fails the whole value.
// Member names match exactly first, otherwise ignoring letter case.
std::optional<Doc> decodeDoc(const nlohmann::json& v);

// ---- body markup ----

// Text escaped for XML character data; characters XML cannot hold become U+FFFD.
std::string xmlText(std::string_view s);
void xmlTextInto(std::string& out, std::string_view s);  // the same, appended
// Exactly six hexadecimal digits.
bool validColor(std::string_view s);

std::string runXML(long long size, const DocRun& run);
std::string paraXMLKeep(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                        long long size, long long space, bool keep);
std::string paraXML(const std::vector<DocRun>& runs, std::string_view style, std::string_view align,
                    long long size, long long space);
std::string pageBreakXML();
std::string tableXML(const DocBlock& block);
std::string picXML(const DocRun& run);

struct DataURI {
    std::string ext;   // "png" or "jpg"
    std::string data;  // decoded bytes, never empty
};
std::optional<DataURI> dataURI(std::string_view s);

// The body of a document: every block by its kind, in order. Nothing when the markup would
// grow past limit bytes.
inline constexpr std::size_t maxBody = std::size_t(128) << 20;
std::optional<std::string> bodyXML(const std::vector<DocBlock>& blocks, std::size_t limit = maxBody);
// The same appended to out; false when the limit was passed (out then holds a partial body).
bool appendBody(std::string& out, const std::vector<DocBlock>& blocks, std::size_t limit = maxBody);

// ---- the picture list and the package ----

// The picture list of the document being written. Only touch it while holding docLock().
std::vector<docPic>& pictures();
std::mutex& docLock();

// The relationship lines of the pictures in the current picture list.
std::string picRels();

// The core-properties time form: 2026-01-31T09:05:00Z.
std::string w3cTime(std::time_t t);

// The Word package of a document, built in memory. creator goes into the core properties.
// Nothing, with err set, when the body grows too large or the archive cannot be written.
std::optional<std::string> makeDocx(const std::string& title, const std::string& credit,
                                    const std::vector<DocBlock>& blocks, const std::string& creator,
                                    std::string* err = nullptr);
// The same at a given moment.
std::optional<std::string> makeDocxAt(const std::string& title, const std::string& credit,
                                      const std::vector<DocBlock>& blocks, const std::string& creator,
                                      std::time_t now, std::string* err = nullptr);

}  // namespace docx
