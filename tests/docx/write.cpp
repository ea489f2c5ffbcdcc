// Writes a Word file from a JSON document model: docx_write IN.json OUT.docx
#include <fstream>
#include <iostream>
#include <sstream>

#include "docx/docx.h"

// Reads the JSON file named by the first argument, decodes it into a document model and writes the
// finished package bytes to the second path. Exit code 2 means a wrong argument count. Exit code 1
// means unreadable or non-JSON input, a rejected model, a failed build (reported with makeDocx's
// error text) or a failed write. Otherwise the code is 0.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: docx_write IN.json OUT.docx\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto v = nlohmann::json::parse(text.str(), nullptr, false);
    if (!in || v.is_discarded()) {
        std::cerr << argv[1] << ": not JSON\n";
        return 1;
    }
    auto doc = docx::decodeDoc(v);
    if (!doc) {
        std::cerr << argv[1] << ": not a document model\n";
        return 1;
    }
    std::string err;
    auto bytes = docx::makeDocx(doc->Title, doc->Credit, doc->Blocks, "Marlune · Kavlor", &err);
    if (!bytes) {
        std::cerr << argv[1] << ": " << err << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
    if (!out.flush()) {
        std::cerr << argv[2] << ": cannot write\n";
        return 1;
    }
    return 0;
}
