// Assembles a page the way the server does and prints it.
// Usage: fillpage_tool TEMPLATE_FILE [DATA_FILE|-] [PARTS_JSON]
// The token is fixed to 48 "e" characters so that callers can look for it.
#include <fstream>
#include <iostream>
#include <sstream>

#include "app/appinfo.h"
#include "app/json.h"
#include "app/pages.h"

static std::string slurp(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    app::loadResources();
    app::Token = std::string(48, 'e');
    std::string tmpl = slurp(argv[1]);
    std::optional<std::string> data;
    if (argc > 2 && std::string(argv[2]) != "-") data = slurp(argv[2]);
    std::optional<std::vector<std::string>> parts;
    if (argc > 3) {
        auto v = app::json::firstValue(argv[3]);
        if (!v || !v->is_array()) return 2;
        parts = v->get<std::vector<std::string>>();
    }
    std::optional<std::string_view> d;
    if (data) d = *data;
    std::cout << app::fillPage(tmpl, d, parts);
    return 0;
}
