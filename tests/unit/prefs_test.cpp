/*
 * Tests the preference file: the exact text savePrefs writes, how loadPrefs reads valid, damaged
 * and partial files, that load-change-save cycles held under prefsLock lose no update, and that a
 * failed write leaves the earlier file in place. Each test gets a fresh temporary HOME and
 * XDG_CONFIG_HOME, so configDir and prefs.json resolve inside that folder, which TearDown removes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/prefs.h"
#include "app/storage.h"

namespace fs = std::filesystem;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing X characters in place, so the template must be a writable
        // array and not a string literal.
        char tmpl[] = "/tmp/marlune-prefs-XXXXXX";
        home = mkdtemp(tmpl);
        // The overwrite flag 1 replaces any value from the outer environment; configDir is read
        // only after this, so it lands under the temporary home.
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(home); }
    std::string file() const { return app::configDir() + "/prefs.json"; }
    void put(const std::string& bytes) const {
        fs::create_directories(app::configDir());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    std::string get() const {
        std::ifstream f(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    std::string home;
};

TEST_F(PrefsTest, ExactFileForm) {
    struct Case {
        bool accepted;
        std::set<std::string> seen;
        std::string want;
    } cases[] = {
        {false, {}, "{\n \"accepted\": false\n}"},
        {true, {}, "{\n \"accepted\": true\n}"},
        {true, {"b2", "a1"}, "{\n \"accepted\": true,\n \"seen\": {\n  \"a1\": true,\n  \"b2\": true\n }\n}"},
        {false, {"\xd7\x90"}, "{\n \"accepted\": false,\n \"seen\": {\n  \"\xd7\x90\": true\n }\n}"},
    };
    for (const auto& c : cases) {
        // savePrefs returns a falsy value on success, so ASSERT_FALSE stops at the first failed
        // write. The seen keys follow std::set order, so b2, a1 is written as a1 then b2, and an
        // empty set leaves the seen member out.
        ASSERT_FALSE(app::savePrefs(c.accepted, c.seen));
        EXPECT_EQ(get(), c.want);
    }
}

TEST_F(PrefsTest, LoadTable) {
    struct Case {
        const char* text;  // nullptr: no file
        bool accepted;
        std::set<std::string> seen;
    } cases[] = {
        {nullptr, false, {}},
        {"{\"accepted\": true}", true, {}},
        {"{\"accepted\": \"yes\"}", false, {}},
        {"{\"accepted\": true", false, {}},                        // cut off
        {"", false, {}},
        {"[true]", false, {}},
        {"{\"Accepted\": true}", true, {}},                        // letter case is ignored
        {"{\"accepted\": true, \"seen\": [\"x\"]}", true, {}},     // a wrong member is skipped alone
        {"{\"accepted\": 1, \"seen\": {\"x\": true}}", false, {"x"}},
        {"{\"seen\": {\"x\": true, \"y\": true}, \"other\": 5}", false, {"x", "y"}},
        {"{\"accepted\": true} trailing", false, {}},
    };
    for (const auto& c : cases) {
        // Removing the file first stops one case's file from leaking into the next, and lets the
        // nullptr case test the path with no file.
        fs::remove(file());
        if (c.text) put(c.text);
        auto p = app::loadPrefs();
        EXPECT_EQ(p.accepted, c.accepted) << (c.text ? c.text : "(none)");
        EXPECT_EQ(p.seen, c.seen) << (c.text ? c.text : "(none)");
    }
}

TEST_F(PrefsTest, ReadChangeWriteUnderTheLockLosesNothing) {
    // Acceptance and closed announcements at the same moment all survive.
    std::vector<std::thread> ts;
    for (int i = 0; i < 16; i++)
        ts.emplace_back([i] {
            std::lock_guard g(app::prefsLock());
            auto p = app::loadPrefs();
            if (i == 7) p.accepted = true;
            else p.seen.insert("ad" + std::to_string(i));
            EXPECT_FALSE(app::savePrefs(p.accepted, p.seen));
        });
    for (auto& t : ts) t.join();
    auto p = app::loadPrefs();
    EXPECT_TRUE(p.accepted);
    EXPECT_EQ(p.seen.size(), 15u);
}

TEST_F(PrefsTest, FailedWriteKeepsTheOldFile) {
    ASSERT_FALSE(app::savePrefs(false, {"a"}));
    std::string before = get();
    // A folder at the temporary name makes the write fail, so savePrefs returns a truthy error and
    // the earlier bytes must remain.
    fs::create_directories(file() + ".tmp");  // the temporary name is blocked
    EXPECT_TRUE(app::savePrefs(true, {"a"}));
    EXPECT_EQ(get(), before);
}

}  // namespace
