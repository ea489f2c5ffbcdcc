// Pictures: data URIs and the picture list of the document being written.
#include <cstdint>

#include "docx/docx.h"

namespace docx {
namespace {

// The value of each Base64 digit, or -1.
struct B64Table {
    signed char v[256];
    constexpr B64Table() : v() {
        for (int i = 0; i < 256; ++i) v[i] = -1;
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(digits[i])] = static_cast<signed char>(i);
    }
};
constexpr B64Table B64;

// Standard Base64 with padding; nothing when the text is not exactly that.
std::optional<std::string> base64(std::string_view s) {
    if (s.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    if (!s.empty() && s.back() == '=') pad = s.size() >= 2 && s[s.size() - 2] == '=' ? 2 : 1;
    const std::size_t full = s.empty() ? 0 : (pad ? s.size() - 4 : s.size());  // quads without padding
    std::string out(s.size() / 4 * 3 - pad, '\0');
    auto* in = reinterpret_cast<const unsigned char*>(s.data());
    char* o = out.data();
    int bad = 0;
    for (std::size_t i = 0; i < full; i += 4) {
        int a = B64.v[in[i]], b = B64.v[in[i + 1]], c = B64.v[in[i + 2]], d = B64.v[in[i + 3]];
        bad |= a | b | c | d;
        std::uint32_t v = std::uint32_t(a & 63) << 18 | std::uint32_t(b & 63) << 12 | std::uint32_t(c & 63) << 6 | std::uint32_t(d & 63);
        *o++ = static_cast<char>(v >> 16);
        *o++ = static_cast<char>(v >> 8);
        *o++ = static_cast<char>(v);
    }
    if (bad < 0) return std::nullopt;
    if (pad) {
        const std::size_t i = full;
        int a = B64.v[in[i]], b = B64.v[in[i + 1]], c = pad == 1 ? B64.v[in[i + 2]] : 0;
        if ((a | b | c) < 0) return std::nullopt;
        std::uint32_t v = std::uint32_t(a) << 18 | std::uint32_t(b) << 12 | std::uint32_t(c) << 6;
        *o++ = static_cast<char>(v >> 16);
        if (pad == 1) *o++ = static_cast<char>(v >> 8);
    }
    return out;
}

}  // namespace

// The whole text must be "data:image/png;base64," or "data:image/jpeg;base64," and a payload
// of at least one character without line feeds. A plain prefix test does this in one pass
// over what can be megabytes.
std::optional<DataURI> dataURI(std::string_view s) {
    static constexpr std::string_view png = "data:image/png;base64,", jpeg = "data:image/jpeg;base64,";
    DataURI r;
    if (s.starts_with(png)) {
        r.ext = "png";
        s.remove_prefix(png.size());
    } else if (s.starts_with(jpeg)) {
        r.ext = "jpg";
        s.remove_prefix(jpeg.size());
    } else {
        return std::nullopt;
    }
    if (s.empty() || s.find('\n') != std::string_view::npos) return std::nullopt;
    auto bytes = base64(s);
    if (!bytes || bytes->empty()) return std::nullopt;
    r.data = std::move(*bytes);
    return r;
}

std::vector<docPic>& pictures() {
    static std::vector<docPic> list;
    return list;
}

std::mutex& docLock() {
    static std::mutex m;
    return m;
}

}  // namespace docx
