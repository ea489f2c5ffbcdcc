/*
 * Tests the storage helpers. safeName turns free text into a file-name stem, and freePath and
 * fitStem pick a name that is free and short enough. writeNewFile and moveToNewFile create files
 * without replacing existing ones, and writeFileSafe replaces a file through a .tmp sibling. The
 * folder functions derive their paths from HOME and the XDG variables. StorageTest points those
 * variables into a fresh temporary folder for each test, and its put creates parent folders before
 * writing. Several tests run many threads against one name to show that creation and replacement
 * never tear or overwrite a file.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "app/appinfo.h"
#include "app/patterns.h"
#include "app/storage.h"

namespace fs = std::filesystem;

namespace {

// Every folder query of the program follows HOME and the XDG values, pointed here.
class StorageTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/marlune-storage-XXXXXX";
        home = mkdtemp(tmpl);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home); }

    static void put(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string home;
};

std::string rep(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

TEST(SafeName, Table) {
    // The fallback is returned whenever nothing remains after cleaning.
    const std::string fb = "Marlune";
    struct Case {
        std::string in, want;
    } cases[] = {
        {"  Bingo <Purim>  ", "Bingo Purim"},
        {"Class 5/6", "Class 5 6"},
        {"two\twords", "two words"},
        {"a\r\n\x0b\x0c b", "a b"},
        {"Hanukkah...", "Hanukkah"},
        {"a. . .", "a"},
        {"...", fb},
        {"???", fb},
        {"", fb},
        {"<>:\"/\\|?*", fb},
        {" . . ", fb},
        {"\xe2\x80\xa8\xe3\x80\x80", fb},                    // line separator, ideographic space
        {".hidden", ".hidden"},                               // leading dots stay
        {"a**b", "a b"},                                      // a run of forbidden characters is one space
        {std::string("a\0b", 3), "a b"},                      // NUL is a control character
        {"a\x01\x1f" "b", "a b"},
        {"\xd7\x90\xc2\xa0\xe2\x80\x83\xd7\x91", "\xd7\x90 \xd7\x91"},  // no-break and em space inside
        {"\xe2\x80\x8f\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d", "\xe2\x80\x8f\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d"},  // RLM is no space
        {"\xe2\x80\x8b", "\xe2\x80\x8b"},                     // zero-width space is no white space either
        {rep("a", 61), rep("a", 60)},
        {rep("\xd7\x90", 70), rep("\xd7\x90", 60)},           // Hebrew letters count one each
        {rep("\xd7\xa9\xd6\xb8", 40), rep("\xd7\xa9\xd6\xb8", 30)},  // a vowel sign is a code point of its own
        {rep("\xf0\x9f\x98\x80", 10000), rep("\xf0\x9f\x98\x80", 60)},
        {rep("a", 59) + " b", rep("a", 59) + " "},            // no trim after the cut
        {rep("a", 59) + ".b", rep("a", 59) + "."},
    };
    // As the table shows, forbidden characters and any run of white space or control characters
    // become one space. Trailing dots and spaces are trimmed, leading dots stay, and the trimmed
    // text is then cut to 60 code points, so a space or dot at the cut stays. For example, 61 a's
    // give 60, and 40 two-code-point pairs give 30 pairs.
    for (const auto& c : cases) EXPECT_EQ(app::safeName(c.in, fb), c.want) << "input: " << c.in;
}

TEST(SafeName, NeverHoldsForbiddenCharactersOrSlashes) {
    // Holds every value from 0 to 127 twice, so all control and forbidden characters appear; the
    // loop checks only what must not remain.
    std::string all;
    for (int c = 0; c < 128; c++) all += static_cast<char>(c);
    std::string got = app::safeName(all + all, "x");
    for (char c : got) {
        EXPECT_GE(static_cast<unsigned char>(c), 0x20);
        EXPECT_EQ(std::string("<>:\"/\\|?*").find(c), std::string::npos) << c;
    }
}

TEST_F(StorageTest, FreePathTable) {
    struct Case {
        const char* name;
        std::vector<std::string> files, dirs;
        std::string want;
    } cases[] = {
        {"empty folder", {}, {}, "Name.pdf"},
        {"first two taken", {"Name.pdf", "Name (2).pdf"}, {}, "Name (3).pdf"},
        {"only the second taken", {"Name (2).pdf"}, {}, "Name.pdf"},
        {"a folder counts as taken", {}, {"Name.pdf"}, "Name (2).pdf"},
        {"other extensions do not count", {"Name.docx", "Name"}, {}, "Name.pdf"},
        {"a gap is used", {"Name.pdf", "Name (2).pdf", "Name (4).pdf"}, {}, "Name (3).pdf"},
    };
    // Each case gets its own folder named after it, so files from one case never count in another.
    // Candidates run Name.pdf, then Name (2).pdf upward, and the first free one is taken, so gaps
    // are reused and only exact .pdf names count.
    for (const auto& c : cases) {
        std::string dir = home + "/" + c.name;
        fs::create_directories(dir);
        for (const auto& f : c.files) put(dir + "/" + f, "x");
        for (const auto& d : c.dirs) fs::create_directories(dir + "/" + d);
        std::string err;
        auto got = app::freePath(dir, "Name", ".pdf", &err);
        ASSERT_TRUE(got) << c.name << ": " << err;
        EXPECT_EQ(*got, dir + "/" + c.want) << c.name;
    }
}

TEST_F(StorageTest, FreePathCountsADanglingLinkAsTaken) {
    // The link leads nowhere but its name exists, so freePath must test the name itself and not
    // its target.
    ASSERT_EQ(symlink("/nonexistent/target", (home + "/Name.pdf").c_str()), 0);
    EXPECT_EQ(app::freePath(home, "Name", ".pdf"), home + "/Name (2).pdf");
}

TEST_F(StorageTest, FreePathStopsWhenTheTestCannotTell) {
    // A file where the folder should be: every test fails with "not a folder", not "absent".
    put(home + "/plain", "x");
    std::string err;
    // freePath returns no path and puts the system's error text in err, instead of reporting
    // Name.pdf as free.
    auto got = app::freePath(home + "/plain", "Name", ".pdf", &err);
    EXPECT_FALSE(got);
    EXPECT_NE(err.find("Not a directory"), std::string::npos) << err;
}

TEST_F(StorageTest, LongNamesStayWithinTheFileNameLimit) {
    // The name written must stay at 255 bytes or less including the separator, App.Subtitle, any
    // (n) suffix and .html, so writeNewFile may have to shorten the 240-byte stem.
    std::string stem = app::safeName(rep("\xf0\x9f\x98\x80", 10000), "x");  // 240 bytes
    for (int i = 0; i < 3; i++) {
        std::string err;
        auto p = app::writeNewFile(home, stem + " - " + app::App.Subtitle, ".html", "x", &err);
        ASSERT_TRUE(p) << err;
        std::string name = fs::path(*p).filename().string();
        EXPECT_LE(name.size(), 255u);
        // The first file gets the plain name; later ones get (2) and (3) before the extension.
        EXPECT_TRUE(name.ends_with(i == 0 ? ".html" : " (" + std::to_string(i + 1) + ").html")) << name;
        // The cut falls between code points: the name is the stem's start, whole emoji only.
        EXPECT_EQ(name.substr(0, 4), "\xf0\x9f\x98\x80");
    }
    // fitStem cuts at whole code points: 200 two-byte characters with 5 bytes reserved keep 125 of
    // them, 250 bytes, so stem plus 5 stays within 255. Text that already fits is returned
    // unchanged.
    EXPECT_EQ(app::fitStem(rep("\xd7\x90", 200), 5), rep("\xd7\x90", 125));
    EXPECT_EQ(app::fitStem("short", 5), "short");
}

TEST_F(StorageTest, WriteNewFileNeverOverwritesUnderRace) {
    const int n = 24;
    std::vector<std::thread> ts;
    std::vector<std::optional<std::string>> paths(n);
    std::atomic<bool> go{false};
    // Every thread spins on go, so all of them race for Same.bingo at once; 24 distinct paths each
    // holding its own body show that no creation replaced another.
    for (int i = 0; i < n; i++)
        ts.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            paths[i] = app::writeNewFile(home + "/out", "Same", ".bingo", "body " + std::to_string(i));
        });
    // Created after the threads start but before go, so no thread writes before the folder exists.
    fs::create_directories(home + "/out");
    go = true;
    for (auto& t : ts) t.join();
    std::set<std::string> distinct;
    for (int i = 0; i < n; i++) {
        ASSERT_TRUE(paths[i]);
        distinct.insert(*paths[i]);
        EXPECT_EQ(get(*paths[i]), "body " + std::to_string(i));
    }
    EXPECT_EQ(distinct.size(), static_cast<size_t>(n));
}

TEST_F(StorageTest, WriteNewFileReportsAnUnwritableFolder) {
    put(home + "/plain", "x");
    std::string err;
    // A plain file stands where the folder should be, so creation fails and writeNewFile returns
    // no path with a non-empty err.
    EXPECT_FALSE(app::writeNewFile(home + "/plain", "A", ".bingo", "x", &err));
    EXPECT_FALSE(err.empty());
}

TEST_F(StorageTest, MoveToNewFileNeverReplaces) {
    put(home + "/Name.pdf", "old");
    put(home + "/part", "new");
    // Name.pdf is taken, so the part moves to Name (2).pdf; the old file keeps its bytes and the
    // source name is gone after the move.
    auto p = app::moveToNewFile(home + "/part", home, "Name", ".pdf");
    ASSERT_TRUE(p);
    EXPECT_EQ(*p, home + "/Name (2).pdf");
    EXPECT_EQ(get(home + "/Name.pdf"), "old");
    EXPECT_EQ(get(*p), "new");
    EXPECT_FALSE(fs::exists(home + "/part"));
}

TEST_F(StorageTest, WriteFileSafeMakesFoldersAndLeavesNoTemporary) {
    std::string path = home + "/a/b/c/draft.json";
    // writeFileSafe returns a falsy value on success and creates the missing parent folders a, b
    // and c.
    EXPECT_FALSE(app::writeFileSafe(path, "{\"x\": 1.50}"));
    EXPECT_EQ(get(path), "{\"x\": 1.50}");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // Created folders are expected to have full owner access and read and search for group and
    // others.
    EXPECT_EQ(fs::status(home + "/a/b").permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    // An empty body is a valid write and replaces the previous content.
    EXPECT_FALSE(app::writeFileSafe(path, ""));
    EXPECT_EQ(get(path), "");
}

TEST_F(StorageTest, WriteFileSafeFailuresKeepTheOldFile) {
    std::string path = home + "/prefs.json";
    put(path, "old");

    // The temporary name is taken by a folder: the write fails before anything moves.
    fs::create_directories(path + ".tmp");
    auto err = app::writeFileSafe(path, "new");
    ASSERT_TRUE(err);
    // The returned error names the .tmp path, so a caller can tell which step failed.
    EXPECT_NE(err->find(path + ".tmp"), std::string::npos) << *err;
    EXPECT_EQ(get(path), "old");
    fs::remove(path + ".tmp");

    // The folder cannot be made.
    put(home + "/file", "x");
    // A file inside the path makes folder creation fail; the error is returned and the file in the
    // way is unchanged.
    EXPECT_TRUE(app::writeFileSafe(home + "/file/sub/prefs.json", "new"));
    EXPECT_EQ(get(home + "/file"), "x");
}

TEST_F(StorageTest, FailedRenameLeavesTargetAndTemporary) {
    // A target that is a folder with something in it cannot be replaced by a rename.
    std::string path = home + "/game.json";
    put(path + "/keep", "kept");
    // The write stops at the rename, so the .tmp file keeps the new bytes while the folder at the
    // target and its contents stay.
    auto err = app::writeFileSafe(path, "new bytes");
    ASSERT_TRUE(err);
    EXPECT_EQ(get(path + "/keep"), "kept");
    EXPECT_EQ(get(path + ".tmp"), "new bytes");
}

TEST_F(StorageTest, ConcurrentWritersOfOneTargetNeverTearIt) {
    // Eight writers share one temporary name; a reader must only ever see whole bodies.
    const std::string path = home + "/saved/one.json";
    std::vector<std::string> bodies;
    // The bodies are 256 KiB plus i times 977 bytes, each in one letter, so all differ and any
    // torn or mixed read matches none of them.
    for (int i = 0; i < 8; i++) bodies.push_back(std::string(256 * 1024 + i * 977, static_cast<char>('a' + i)));
    // Seeding the file first means the reader never starts on a missing file, which would count as
    // bad.
    ASSERT_FALSE(app::writeFileSafe(path, bodies[0]));
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread reader([&] {
        while (!stop) {
            auto t = app::readFile(path);
            // A missing file also counts as bad, so replacement must never leave the target
            // absent, even briefly.
            if (!t || std::find(bodies.begin(), bodies.end(), *t) == bodies.end()) bad++;
            reads++;
        }
    });
    std::vector<std::thread> ws;
    for (int i = 0; i < 8; i++)
        ws.emplace_back([&, i] {
            for (int k = 0; k < 15; k++) EXPECT_FALSE(app::writeFileSafe(path, bodies[i]));
        });
    for (auto& w : ws) w.join();
    stop = true;
    reader.join();
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    // At least one read must happen, or zero bad reads would prove nothing.
    EXPECT_GT(reads, 0);
}

TEST_F(StorageTest, Folders) {
    // configDir and savedDir are derived from XDG_CONFIG_HOME and a fixed app folder name.
    EXPECT_EQ(app::configDir(), home + "/.config/KavlorBingo");
    EXPECT_EQ(app::savedDir(), home + "/.config/KavlorBingo/saved");
    EXPECT_FALSE(fs::exists(app::configDir()));  // computed only
    std::string out = app::outputDir();
    EXPECT_EQ(out, home + "/Documents/" + app::App.Folder);
    // Unlike configDir, outputDir creates its folder; with no user-dirs file it sits under
    // Documents in HOME.
    EXPECT_TRUE(fs::is_directory(out));
}

TEST_F(StorageTest, OutputFolderFollowsUserDirs) {
    // A user-dirs.dirs entry using $HOME is expanded against HOME and replaces Documents.
    put(home + "/.config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
    EXPECT_EQ(app::outputDir(), home + "/Docs/" + app::App.Folder);
}

TEST_F(StorageTest, ReadFile) {
    put(home + "/f", std::string("a\0b", 3));
    EXPECT_EQ(app::readFile(home + "/f"), std::string("a\0b", 3));
    // Embedded NUL bytes survive, so readFile reads raw bytes by length; a folder or a missing
    // path gives no value.
    EXPECT_FALSE(app::readFile(home));  // a folder
    EXPECT_FALSE(app::readFile(home + "/missing"));
}

TEST(NewID, FreshAndWellFormed) {
    std::set<std::string> ids;
    // All 1000 ids must match the id pattern and be distinct.
    for (int i = 0; i < 1000; i++) {
        std::string id = app::newID();
        EXPECT_TRUE(RE2::FullMatch(id, app::patterns().id)) << id;
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
}

}  // namespace
