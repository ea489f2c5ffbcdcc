/*
 * Tests placePDF, which moves a printed .part.pdf file to its final name, and printArgs, which
 * builds the headless print command line. The PlacePdf fixture makes a temporary folder for each
 * test, and its put writes a file of n percent bytes. placePDF takes the final path by reference
 * and rewrites it when that name is already taken.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "app/pdf.h"

namespace fs = std::filesystem;

namespace {

class PlacePdf : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/marlune-pdf-XXXXXX";
        dir = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir); }
    void put(const std::string& p, size_t n) { std::ofstream(p, std::ios::binary) << std::string(n, '%'); }
    std::string dir;
};

TEST_F(PlacePdf, SizeRule) {
    struct Case {
        long long size;  // -1: no file at all
        bool ok;
    } cases[] = {{-1, false}, {0, false}, {499, false}, {500, true}, {100000, true}};
    // A part file that is missing, empty or under 500 bytes counts as a failed print: placePDF
    // returns PdfFailedText and creates no final file. At 500 bytes or more the file is moved into
    // place. In every case the part file is gone afterwards.
    for (const auto& c : cases) {
        std::string path = dir + "/Purim " + std::to_string(c.size) + ".pdf";
        std::string part = path + ".part.pdf";
        if (c.size >= 0) put(part, static_cast<size_t>(c.size));
        std::string placed = path;
        auto err = app::placePDF(part, placed);
        EXPECT_EQ(!err, c.ok) << c.size;
        EXPECT_FALSE(fs::exists(part)) << c.size;
        EXPECT_EQ(fs::exists(path), c.ok) << c.size;
        if (err) {
            EXPECT_EQ(*err, app::PdfFailedText);
        } else {
            EXPECT_EQ(placed, path);
        }
    }
}

TEST_F(PlacePdf, NameTakenWhilePrintingMovesOn) {
    std::string path = dir + "/Purim.pdf";
    put(path + ".part.pdf", 600);
    // A file that appears under the final name during printing keeps its 7 bytes, and the 600-byte
    // part goes to the next free name, with (2) before .pdf.
    put(path, 7);  // arrived while the browser printed
    std::string placed = path;
    ASSERT_FALSE(app::placePDF(path + ".part.pdf", placed));
    EXPECT_EQ(placed, dir + "/Purim (2).pdf");
    EXPECT_EQ(fs::file_size(path), 7u);
    EXPECT_EQ(fs::file_size(placed), 600u);
}

TEST(PrintArgs, OrderAndLinuxAdditions) {
    // The arguments start with the executable and fixed flags in this order, print-to-pdf names
    // the part file, and the URL comes last. Further flags in between are checked only for
    // presence, and --no-sandbox appears only when the effective user id is 0.
    auto a = app::printArgs("chromium", "/c/print", "/d/P.pdf.part.pdf", "http://127.0.0.1:1/kit?job=x");
    std::vector<std::string> head = {"chromium", "--headless=new", "--disable-gpu", "--no-first-run",
                                     "--no-pdf-header-footer", "--user-data-dir=/c/print",
                                     "--run-all-compositor-stages-before-draw", "--virtual-time-budget=8000",
                                     "--print-to-pdf=/d/P.pdf.part.pdf"};
    ASSERT_GT(a.size(), head.size());
    EXPECT_EQ(std::vector<std::string>(a.begin(), a.begin() + head.size()), head);
    EXPECT_EQ(a.back(), "http://127.0.0.1:1/kit?job=x");
    auto has = [&](const char* s) { return std::find(a.begin(), a.end(), s) != a.end(); };
    EXPECT_TRUE(has("--disable-background-networking"));
    EXPECT_TRUE(has("--disable-component-update"));
    EXPECT_EQ(has("--no-sandbox"), geteuid() == 0);
}

}  // namespace
