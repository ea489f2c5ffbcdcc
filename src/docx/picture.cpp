// Pictures: data URIs and the picture list of the document being written.
#include "docx/docx.h"

namespace docx {
namespace {

int b64value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Standard Base64 with padding; nothing when the text is not exactly that.
std::optional<std::string> base64(std::string_view s) {
    if (s.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    if (!s.empty() && s.back() == '=') pad = s.size() >= 2 && s[s.size() - 2] == '=' ? 2 : 1;
    std::string out;
    out.reserve(s.size() / 4 * 3);
    for (std::size_t i = 0; i < s.size(); i += 4) {
        const bool last = i + 4 == s.size();
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int d;
            if (last && k >= 4 - pad) d = 0;
            else if ((d = b64value(static_cast<unsigned char>(s[i + k]))) < 0) return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>(v >> 16);
        if (!(last && pad == 2)) out += static_cast<char>((v >> 8) & 0xFF);
        if (!(last && pad >= 1)) out += static_cast<char>(v & 0xFF);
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
