/*
 * Tests the saved-games listing. rfc3339Local formats a timespec in the local zone. listSaved
 * reads the top-level title and _summary of each .json file in savedDir and returns the rows
 * newest first. savedJson turns those rows into a JSON array. The TZ helper swaps the TZ variable
 * for one object's lifetime, so time formatting can be checked in fixed zones.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <filesystem>
#include <fstream>

#include "app/saved.h"
#include "app/storage.h"

namespace fs = std::filesystem;

namespace {

// The constructor records whether TZ was set and its old value, and the destructor restores that
// value or unsets TZ. tzset after each change makes the C library read TZ again; without it local
// time would keep using the previous zone.
class TZ {
public:
    explicit TZ(const char* zone) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TZ() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool had_ = false;
    std::string old_;
};

// POSIX TZ offsets are inverted: XST-2 is two hours east, so 05:06:40Z shows as 07:06:40+02:00,
// while YST+5:30 is five and a half hours west. Trailing zeros of the fraction are dropped:
// 123450000 ns prints .12345, 1 ns keeps nine digits, and zero prints no fraction.
TEST(Rfc3339, Table) {
    struct Case {
        const char* zone;
        long long secs;
        long nanos;
        std::string want;
    } cases[] = {
        {"UTC0", 0, 0, "1970-01-01T00:00:00Z"},
        {"UTC0", 1781500000, 123450000, "2026-06-15T05:06:40.12345Z"},
        {"UTC0", 1781500000, 1, "2026-06-15T05:06:40.000000001Z"},
        {"UTC0", 1781500000, 999999999, "2026-06-15T05:06:40.999999999Z"},
        {"XST-2", 1781500000, 500000000, "2026-06-15T07:06:40.5+02:00"},
        {"YST+5:30", 1781500000, 0, "2026-06-14T23:36:40-05:30"},
        {"IST-5:30", 1781500000, 0, "2026-06-15T10:36:40+05:30"},
    };
    for (const auto& c : cases) {
        // Declared inside the loop so each case restores the zone before the next one sets its
        // own.
        TZ tz(c.zone);
        timespec t{static_cast<time_t>(c.secs), c.nanos};
        EXPECT_EQ(app::rfc3339Local(t), c.want) << c.zone;
    }
}

class SavedTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/marlune-saved-XXXXXX";
        home = mkdtemp(tmpl);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home); }
    // Sets both access and modification time to mtime seconds; listSaved orders rows by this time,
    // so each test controls the order through it.
    void put(const std::string& name, const std::string& bytes, long long mtime) {
        fs::create_directories(app::savedDir());
        std::string p = app::savedDir() + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        timespec ts[2] = {{static_cast<time_t>(mtime), 0}, {static_cast<time_t>(mtime), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
    }
    std::string home;
};

TEST_F(SavedTest, MissingFolderIsAnEmptyList) {
    EXPECT_TRUE(app::listSaved().empty());
    EXPECT_EQ(app::savedJson(app::listSaved()), "[]");
}

TEST_F(SavedTest, RowsNewestFirstWithTheirKeys) {
    TZ tz("UTC0");
    put("aaaaaaaaaaaaaaaaaaaa.json", R"({"title":"פורים","_summary":"24 כרטיסים","items":[1,2]})", 1000);
    put("bbbbbbbbbbbbbbbbbbbb.json", R"({"title":5,"_summary":"s"})", 3000);
    put("cccccccccccccccccccc.json", "{\"title\":\"cut", 2000);
    put("notes.json", "", 4000);
    put("readme.txt", R"({"title":"x"})", 5000);
    fs::create_directories(app::savedDir() + "/folder.json");

    // Only the four .json files are listed: readme.txt is excluded by its extension and
    // folder.json is excluded as a directory. The mtimes 4000, 3000, 2000 and 1000 order the rows,
    // so the empty notes.json comes first; the id is the file name without .json.
    auto rows = app::listSaved();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].id, "notes");
    EXPECT_EQ(rows[1].id, "bbbbbbbbbbbbbbbbbbbb");
    EXPECT_EQ(rows[1].title, "");  // not a text
    EXPECT_EQ(rows[1].summary, "s");
    EXPECT_EQ(rows[2].id, "cccccccccccccccccccc");
    EXPECT_EQ(rows[2].title, "");  // damaged file, still listed
    EXPECT_EQ(rows[3].title, "פורים");
    EXPECT_EQ(rows[3].summary, "24 כרטיסים");

    // updated is the mtime in RFC 3339 under the UTC0 zone set above: 1000 seconds gives
    // 00:16:40Z.
    EXPECT_EQ(app::savedJson({rows[3]}),
              R"([{"id":"aaaaaaaaaaaaaaaaaaaa","title":"פורים","summary":"24 כרטיסים","updated":"1970-01-01T00:16:40Z"}])");
}

TEST_F(SavedTest, ListKeysTable) {
    struct Case {
        std::string text, title, summary;
    } cases[] = {
        {R"({"TITLE":"a","_Summary":"b"})", "a", "b"},
        {R"({"title":"a","title":"b"})", "b", ""},                // the later one, as a full parse keeps
        {R"({"Title":"x","title":5})", "", ""},                   // the exact name wins though not a text
        {R"({"x":{"title":"n"},"l":[{"title":"m"}]})", "", ""},   // nested members are not the game's
        {R"({"items":[1,{"a":[]}],"title":"after"})", "after", ""},
        {R"(["title","x"])", "", ""},
        {R"({"title":"ok"} junk)", "", ""},
        {R"({"title":"\u05d0\n"})", "\xd7\x90\n", ""},
    };
    // Each case is written as k followed by its index, with its own mtime, so the row id maps each
    // row back to its case whatever order listSaved returns.
    for (std::size_t i = 0; i < std::size(cases); i++) put("k" + std::to_string(i) + ".json", cases[i].text, 1000 + i);
    auto rows = app::listSaved();
    ASSERT_EQ(rows.size(), std::size(cases));
    for (const auto& r : rows) {
        const auto& c = cases[std::stoi(r.id.substr(1))];
        EXPECT_EQ(r.title, c.title) << c.text;
        EXPECT_EQ(r.summary, c.summary) << c.text;
    }
}

TEST_F(SavedTest, TextsAreWrittenAsJsonStrings) {
    app::SavedItem it{"id", "a\"b\\c\n<d>", "\x01", {5, 0}, true};
    TZ tz("UTC0");
    EXPECT_EQ(app::savedJson({it}),
              "[{\"id\":\"id\",\"title\":\"a\\\"b\\\\c\\n<d>\",\"summary\":\"\\u0001\",\"updated\":\"1970-01-01T00:00:05Z\"}]");
    // With timeKnown false, updated becomes a fixed placeholder instead of the stored 5 seconds.
    it.timeKnown = false;
    EXPECT_NE(app::savedJson({it}).find("\"updated\":\"0001-01-01T00:00:00Z\""), std::string::npos);
}

}  // namespace
