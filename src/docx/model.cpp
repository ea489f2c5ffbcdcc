// Reading the document model from JSON, with the strict type rule: one member of the wrong
// type fails the whole document.
#include <array>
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

// The members of obj for a record's fields, in one pass over the object: for each field the
// member of exactly its name, else the first whose name matches ignoring letter case. Null
// members count as absent. One pass keeps decoding linear in the size of the request.
template <std::size_t N>
struct Fields {
    std::array<const Json*, N> m{};

    Fields(const Json& obj, const std::array<std::string_view, N>& names) {
        std::array<bool, N> exact{};
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            const std::string& key = it.key();
            for (std::size_t i = 0; i < N; ++i) {
                if (key == names[i]) {
                    m[i] = &*it;
                    exact[i] = true;
                    break;
                }
                if (!exact[i] && !m[i] && sameFolded(key, names[i])) {
                    m[i] = &*it;
                    break;
                }
            }
        }
        for (auto& p : m)
            if (p && p->is_null()) p = nullptr;
    }
    const Json* operator[](std::size_t i) const { return m[i]; }
};

bool text(const Json* m, std::string& out) {
    if (!m) return true;
    if (!m->is_string()) return false;
    out = m->get_ref<const std::string&>();
    return true;
}

bool flag(const Json* m, bool& out) {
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

bool whole(const Json* m, long long& out) { return !m || wholeValue(*m, out); }

// A list member: absent is fine, anything but an array fails.
bool isList(const Json* m) { return !m || m->is_array(); }

bool decodeRun(const Json& v, DocRun& r) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    Fields<7> f(v, {"text", "img", "w", "h", "b", "color", "size"});
    return text(f[0], r.Text) && text(f[1], r.Img) && whole(f[2], r.W) && whole(f[3], r.H) && flag(f[4], r.B) &&
           text(f[5], r.Color) && whole(f[6], r.Size);
}

bool decodeRuns(const Json* v, std::vector<DocRun>& out) {
    if (!v || v->is_null()) return true;
    if (!v->is_array()) return false;
    out.resize(v->size());
    for (std::size_t i = 0; i < v->size(); ++i)
        if (!decodeRun((*v)[i], out[i])) return false;
    return true;
}

bool decodeCell(const Json& v, DocCell& c) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    Fields<2> f(v, {"paras", "shade"});
    if (!isList(f[0]) || !text(f[1], c.Shade)) return false;
    if (const Json* paras = f[0]) {
        c.Paras.resize(paras->size());
        for (std::size_t i = 0; i < paras->size(); ++i)
            if (!decodeRuns(&(*paras)[i], c.Paras[i])) return false;
    }
    return true;
}

bool decodeBlock(const Json& v, DocBlock& b) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    Fields<11> f(v, {"t", "runs", "align", "rows", "head", "widths", "height", "border", "space", "keep", "center"});
    if (!text(f[0], b.T) || !decodeRuns(f[1], b.Runs) || !text(f[2], b.Align) || !isList(f[3]) || !flag(f[4], b.Head) ||
        !isList(f[5]) || !whole(f[6], b.Height) || !text(f[7], b.Border) || !whole(f[8], b.Space) ||
        !flag(f[9], b.Keep) || !flag(f[10], b.Center))
        return false;
    if (const Json* rows = f[3]) {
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
    if (const Json* widths = f[5]) {
        b.Widths.resize(widths->size());
        for (std::size_t i = 0; i < widths->size(); ++i)
            if (!wholeValue((*widths)[i], b.Widths[i])) return false;
    }
    return true;
}

}  // namespace

std::optional<Doc> decodeDoc(const nlohmann::json& v) {
    Doc d;
    if (v.is_null()) return d;
    if (!v.is_object()) return std::nullopt;
    Fields<3> f(v, {"title", "credit", "blocks"});
    if (!text(f[0], d.Title) || !text(f[1], d.Credit) || !isList(f[2])) return std::nullopt;
    if (const Json* blocks = f[2]) {
        d.Blocks.resize(blocks->size());
        for (std::size_t i = 0; i < blocks->size(); ++i)
            if (!decodeBlock((*blocks)[i], d.Blocks[i])) return std::nullopt;
    }
    return d;
}

}  // namespace docx
