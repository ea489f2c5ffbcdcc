// Reading the document model from JSON, with the strict type rule: one member of the wrong
// type fails the whole document.
#include <cstdint>
#include <limits>

#include "docx/docx.h"

namespace docx {
namespace {

using Json = nlohmann::json;

bool sameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}

// The member of obj named name: exact match first, else ignoring letter case. Null members
// count as absent.
const Json* find(const Json& obj, std::string_view name) {
    auto it = obj.find(name);
    const Json* m = nullptr;
    if (it != obj.end()) {
        m = &*it;
    } else {
        for (auto i = obj.begin(); i != obj.end(); ++i) {
            if (sameFolded(i.key(), name)) { m = &*i; break; }
        }
    }
    if (m && m->is_null()) return nullptr;
    return m;
}

bool readText(const Json& obj, std::string_view name, std::string& out) {
    const Json* m = find(obj, name);
    if (!m) return true;
    if (!m->is_string()) return false;
    out = m->get_ref<const std::string&>();
    return true;
}

bool readBool(const Json& obj, std::string_view name, bool& out) {
    const Json* m = find(obj, name);
    if (!m) return true;
    if (!m->is_boolean()) return false;
    out = m->get<bool>();
    return true;
}

// A whole number that fits 64 bits; a number written with a fraction or exponent is not one.
bool wholeValue(const Json& v, long long& out) {
    if (v.is_null()) { out = 0; return true; }
    if (v.is_number_integer() && !v.is_number_unsigned()) { out = v.get<std::int64_t>(); return true; }
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > std::uint64_t(std::numeric_limits<long long>::max())) return false;
        out = static_cast<long long>(u);
        return true;
    }
    return false;
}

bool readWhole(const Json& obj, std::string_view name, long long& out) {
    const Json* m = find(obj, name);
    if (!m) return true;
    return wholeValue(*m, out);
}

// A list member: absent or null is an empty list, anything but an array fails.
const Json* list(const Json& obj, std::string_view name, bool& ok) {
    const Json* m = find(obj, name);
    if (m && !m->is_array()) ok = false;
    return ok ? m : nullptr;
}

bool decodeRun(const Json& v, DocRun& r) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    return readText(v, "text", r.Text) && readText(v, "img", r.Img) && readWhole(v, "w", r.W) &&
           readWhole(v, "h", r.H) && readBool(v, "b", r.B) && readText(v, "color", r.Color) &&
           readWhole(v, "size", r.Size);
}

bool decodeRuns(const Json& v, std::vector<DocRun>& out) {
    if (v.is_null()) return true;
    if (!v.is_array()) return false;
    out.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        if (!decodeRun(v[i], out[i])) return false;
    return true;
}

bool decodeCell(const Json& v, DocCell& c) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    bool ok = true;
    if (const Json* paras = list(v, "paras", ok)) {
        c.Paras.resize(paras->size());
        for (std::size_t i = 0; i < paras->size(); ++i)
            if (!decodeRuns((*paras)[i], c.Paras[i])) return false;
    }
    return ok && readText(v, "shade", c.Shade);
}

bool decodeBlock(const Json& v, DocBlock& b) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    if (!readText(v, "t", b.T)) return false;
    if (const Json* runs = find(v, "runs"); runs && !decodeRuns(*runs, b.Runs)) return false;
    if (!readText(v, "align", b.Align)) return false;
    bool ok = true;
    if (const Json* rows = list(v, "rows", ok)) {
        b.Rows.resize(rows->size());
        for (std::size_t j = 0; j < rows->size(); ++j) {
            const Json& row = (*rows)[j];
            if (row.is_null()) continue;
            if (!row.is_array()) return false;
            b.Rows[j].resize(row.size());
            for (std::size_t k = 0; k < row.size(); ++k)
                if (!decodeCell(row[k], b.Rows[j][k])) return false;
        }
    }
    if (!ok) return false;
    if (!readBool(v, "head", b.Head)) return false;
    if (const Json* widths = list(v, "widths", ok)) {
        b.Widths.resize(widths->size());
        for (std::size_t i = 0; i < widths->size(); ++i)
            if (!wholeValue((*widths)[i], b.Widths[i])) return false;
    }
    return ok && readWhole(v, "height", b.Height) && readText(v, "border", b.Border) &&
           readWhole(v, "space", b.Space) && readBool(v, "keep", b.Keep) &&
           readBool(v, "center", b.Center);
}

}  // namespace

std::optional<Doc> decodeDoc(const nlohmann::json& v) {
    Doc d;
    if (v.is_null()) return d;
    if (!v.is_object()) return std::nullopt;
    if (!readText(v, "title", d.Title) || !readText(v, "credit", d.Credit)) return std::nullopt;
    bool ok = true;
    if (const Json* blocks = list(v, "blocks", ok)) {
        d.Blocks.resize(blocks->size());
        for (std::size_t i = 0; i < blocks->size(); ++i)
            if (!decodeBlock((*blocks)[i], d.Blocks[i])) return std::nullopt;
    }
    if (!ok) return std::nullopt;
    return d;
}

}  // namespace docx
