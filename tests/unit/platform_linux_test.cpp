// The Linux desktop layer: which program each operation starts and with which argument vector,
// as recorded by stand-in programs on PATH; and the folders it derives from HOME and XDG values.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

namespace {

// The recording stand-in that the end-to-end tests share.
const fs::path StubRecorder = fs::path(__FILE__).parent_path().parent_path() / "e2e" / "stubs" / "record.cjs";

// Returns the first executable file named name along the colon-separated path, or an empty string.
// An empty entry, as in a trailing colon, gives a relative name; start <= size lets that last
// empty entry be tried.
std::string findOnPath(const std::string& name, const std::string& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        fs::path p = fs::path(path.substr(start, end - start)) / name;
        if (access(p.c_str(), X_OK) == 0) return p.string();
        start = end + 1;
    }
    return {};
}

// One recorded program start: the name the stub was made under and the arguments it received.
struct Call {
    std::string prog;
    Args args;
    bool operator==(const Call& o) const { return prog == o.prog && args == o.args; }
};

// Lets gtest print a Call in failure messages as its name followed by its arguments as a JSON
// array.
void PrintTo(const Call& c, std::ostream* os) {
    *os << c.prog << nlohmann::json(c.args).dump();
}

// Each test gets a home of its own and a folder of stand-in programs that is the whole PATH, so
// that only the programs a test puts there can be found.
class PlatformLinux : public ::testing::Test {
protected:
    // Runs once before any SetUp replaces PATH, so the real PATH and node are found here.
    static void SetUpTestSuite() {
        const char* p = std::getenv("PATH");
        savedPath = p ? p : "";
        node = findOnPath("node", savedPath);
    }

    // Saves every variable the tests change, then makes a fresh root holding bin, a home whose
    // name has a space, and the call log. XDG folders and the forced exit status are unset, so
    // each test starts from the defaults.
    void SetUp() override {
        ASSERT_FALSE(node.empty()) << "node is needed for the stand-in programs";
        ASSERT_TRUE(fs::exists(StubRecorder)) << StubRecorder;
        for (const char* k : {"PATH", "HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "MARLUNE_STUB_LOG", "MARLUNE_STUB_EXIT", "TMPDIR"}) {
            const char* v = std::getenv(k);
            saved.emplace_back(k, v ? std::optional<std::string>(v) : std::nullopt);
        }
        char tmpl[] = "/tmp/marlune-platform-XXXXXX";
        root = mkdtemp(tmpl);
        bin = root / "bin";
        home = root / "home dir";
        fs::create_directories(bin);
        fs::create_directories(home);
        log = root / "calls.jsonl";
        setenv("PATH", bin.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        unsetenv("XDG_CACHE_HOME");
        unsetenv("MARLUNE_STUB_EXIT");
        setenv("MARLUNE_STUB_LOG", log.c_str(), 1);
    }

    // Restores each saved variable, unsetting those that were unset before, then deletes the root.
    // The error_code overload keeps a failed removal from throwing.
    void TearDown() override {
        // Programs started without waiting may still be writing; give them a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        for (auto& [k, v] : saved) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Puts a stand-in for name on PATH; it records its calls under that name.
    void stub(const std::string& name) {
        fs::path p = bin / name;
        // The script execs node on the recorder with the stub's name first and then "$@", so
        // arguments reach it unchanged. owner_all makes the script executable.
        std::ofstream(p) << "#!/bin/sh\nexec '" << node << "' '" << StubRecorder.string() << "' '" << name << "' \"$@\"\n";
        fs::permissions(p, fs::perms::owner_all);
    }
    void stubs(std::initializer_list<const char*> names) {
        for (const char* n : names) stub(n);
    }

    // Reads the log as one JSON object per line, skipping blank lines. A missing log file gives an
    // empty list.
    std::vector<Call> calls() const {
        std::vector<Call> out;
        std::ifstream in(log);
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            auto j = nlohmann::json::parse(line);
            out.push_back({j.at("prog").get<std::string>(), j.at("args").get<Args>()});
        }
        return out;
    }

    // Waits until n calls are recorded (programs are started without waiting for them), then a
    // little more, so that a call too many shows too.
    std::vector<Call> waitCalls(size_t n, int ms = 30000) const {
        // Polls every 20 ms until n lines exist or ms have passed. Reaching the time limit is not
        // an error, because the caller compares the list it gets back.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (calls().size() < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return calls();
    }

    static inline std::string savedPath, node;
    // Each changed variable with its value before the test, or nullopt if it was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    fs::path root, bin, home, log;
};

// Texts that a shell would split, expand or run, or that a program would take for an option.
std::vector<std::string> awkwardTexts(const fs::path& trap) {
    // Several texts would create the trap file if a shell ran them. The empty text checks that an
    // empty argument is still passed.
    const std::string t = trap.string();
    return {
        "https://kavlor.example/a b c",
        "https://kavlor.example/?q=\"quoted\"&r='single'",
        "https://kavlor.example/$(touch " + t + ")",
        "https://kavlor.example/`touch " + t + "`",
        "https://kavlor.example/; touch " + t,
        "https://kavlor.example/ | touch " + t + " &",
        "--help",
        "-rf /",
        "/tmp/folder with spaces/file \"name\".pdf",
        "/tmp/$HOME/${PATH}/*.pdf",
        "/tmp/line\nbreak\ttab",
        "/tmp/בינגו/משחק.bingo",
        "",
    };
}

// Each text goes to both openBrowser and openFile, and each must reach xdg-open as one unchanged
// argument.
TEST_F(PlatformLinux, OpenBrowserAndOpenFileGiveXdgOpenExactlyOneArgument) {
    stub("xdg-open");
    const fs::path trap = root / "ran";
    const auto texts = awkwardTexts(trap);
    std::vector<Call> expected;
    for (const auto& t : texts) {
        platform::openBrowser(t);
        expected.push_back({"xdg-open", {t}});
        platform::openFile(t);
        expected.push_back({"xdg-open", {t}});
    }
    auto got = waitCalls(expected.size(), 30000);
    // The programs run side by side, so their lines come in any order.
    auto key = [](const Call& c) { return nlohmann::json(c.args).dump(); };
    std::sort(got.begin(), got.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
    std::sort(expected.begin(), expected.end(), [&](auto& a, auto& b) { return key(a) < key(b); });
    EXPECT_EQ(got, expected);
    EXPECT_FALSE(fs::exists(trap)) << "a shell ran part of an argument";
}

TEST_F(PlatformLinux, AnArgumentHoldingANulStartsNothing) {
    // An argument vector cannot carry a NUL: cutting the text there would open another address.
    stubs({"xdg-open", "chromium", "dbus-send", "printer"});
    // The explicit length keeps the NUL and the text after it; a plain char pointer would stop at
    // the NUL.
    const std::string cut("https://kavlor.example/a\0--and-more", 36);
    ASSERT_EQ(cut.size(), 36u);
    platform::openBrowser(cut);
    platform::openFile("/tmp/a" + std::string(1, '\0') + "b.pdf");
    platform::openApp(cut, 1400, 900, true);
    // runWait gives -1, as for a program that cannot start. No stub may record a call within three
    // seconds.
    EXPECT_EQ(platform::runWait({"printer", cut}, 5000), -1);
    EXPECT_EQ(waitCalls(1, 3000), std::vector<Call>{});
}

TEST_F(PlatformLinux, OpenAppStartsTheBrowserWithTheWindowArgumentsInOrder) {
    stubs({"chromium", "xdg-open"});
    // With XDG_CACHE_HOME set, the browser profile folder lies under it.
    setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    const std::string url = "http://127.0.0.1:47842/play?job=0123456789abcdef0123&x=\"a b\"";
    platform::openApp(url, 1280, 800, true);
    // Exact and ordered: the app address, the profile folder, four fixed options, then the window
    // size as width,height.
    Args want = {"--app=" + url,
                 "--user-data-dir=" + (root / "cache" / "KavlorBingo" / "window").string(),
                 "--no-first-run",
                 "--no-default-browser-check",
                 "--disable-features=Translate",
                 "--autoplay-policy=no-user-gesture-required",
                 "--window-size=1280,800"};
    // Chromium refuses to start as root without this.
    if (geteuid() == 0) want.push_back("--no-sandbox");
    EXPECT_EQ(waitCalls(1), (std::vector<Call>{{"chromium", want}})) << "no fallback when the browser starts";
}

TEST_F(PlatformLinux, OpenAppWindowProfileFollowsHomeWithoutXdgCache) {
    stub("chromium");
    platform::openApp("http://127.0.0.1:1/", 1400, 900, false);
    auto got = waitCalls(1);
    ASSERT_EQ(got.size(), 1u);
    // Only the profile (the second argument) and the window size (the seventh) are checked; the
    // profile falls back to HOME/.cache.
    ASSERT_GE(got[0].args.size(), 7u);
    EXPECT_EQ(got[0].args[1], "--user-data-dir=" + (home / ".cache" / "KavlorBingo" / "window").string());
    EXPECT_EQ(got[0].args[6], "--window-size=1400,900");
}

TEST_F(PlatformLinux, OpenAppPicksTheFirstBrowserOfItsList) {
    struct Case {
        std::vector<const char*> present;
        std::string chosen;
    };
    // With all six names present the last one is chosen, and each case removes that name. So each
    // case's expected choice is the last name it still has.
    const std::vector<Case> cases = {
        {{"google-chrome-stable", "google-chrome", "chromium-browser", "chromium", "microsoft-edge-stable", "microsoft-edge"}, "microsoft-edge"},
        {{"google-chrome-stable", "google-chrome", "chromium-browser", "chromium", "microsoft-edge-stable"}, "microsoft-edge-stable"},
        {{"google-chrome-stable", "google-chrome", "chromium-browser", "chromium"}, "chromium"},
        {{"google-chrome-stable", "google-chrome", "chromium-browser"}, "chromium-browser"},
        {{"google-chrome-stable", "google-chrome"}, "google-chrome"},
        {{"google-chrome-stable"}, "google-chrome-stable"},
    };
    for (const auto& c : cases) {
        // bin and the log are rebuilt each round, so only this case's stubs exist and only its
        // call is counted.
        fs::remove_all(bin);
        fs::create_directories(bin);
        fs::remove(log);
        stub("xdg-open");
        for (const char* n : c.present) stub(n);
        EXPECT_EQ(platform::edgePath(), c.chosen);
        platform::openApp("http://127.0.0.1:2/", 1000, 800, true);
        auto got = waitCalls(1);
        ASSERT_EQ(got.size(), 1u) << c.chosen;
        EXPECT_EQ(got[0].prog, c.chosen);
        EXPECT_EQ(got[0].args.at(0), "--app=http://127.0.0.1:2/");
    }
}

TEST_F(PlatformLinux, OpenAppFallsBackToTheDefaultBrowserOnlyWhenAsked) {
    stub("xdg-open");
    // A browser that is not executable does not count as found.
    std::ofstream(bin / "chromium") << "#!/bin/sh\nexit 0\n";
    // Without the execute bit, edgePath must report no browser.
    fs::permissions(bin / "chromium", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(platform::edgePath(), "");
    platform::openApp("http://127.0.0.1:3/ with space", 1400, 900, false);
    // With fallback false nothing starts. With true, the address goes to xdg-open unchanged, space
    // included.
    EXPECT_EQ(waitCalls(1, 3000), std::vector<Call>{}) << "no fallback asked for";
    platform::openApp("http://127.0.0.1:3/ with space", 1400, 900, true);
    EXPECT_EQ(waitCalls(1), (std::vector<Call>{{"xdg-open", {"http://127.0.0.1:3/ with space"}}}));
}

TEST_F(PlatformLinux, OpenAppFallsBackWhenTheBrowserCannotBeStarted) {
    stub("xdg-open");
    // Found on PATH and executable, but its interpreter does not exist.
    std::ofstream(bin / "chromium") << "#!/nonexistent/interpreter\n";
    fs::permissions(bin / "chromium", fs::perms::owner_all);
    EXPECT_EQ(platform::edgePath(), "chromium");
    platform::openApp("http://127.0.0.1:4/", 1400, 900, true);
    EXPECT_EQ(waitCalls(1), (std::vector<Call>{{"xdg-open", {"http://127.0.0.1:4/"}}}));
}

TEST_F(PlatformLinux, SelectInFolderAsksTheFileManagerWithTheEncodedAddress) {
    stubs({"dbus-send", "xdg-open"});
    struct Case {
        std::string path, uri;
    };
    // Spaces, parentheses, commas, quotes, ;, $, %, # and ? are percent-encoded, and so is each
    // non-ASCII byte. Slashes and hyphens stay as they are.
    const std::vector<Case> cases = {
        {"/tmp/out/Purim.bingo", "file:///tmp/out/Purim.bingo"},
        {"/tmp/out dir/My Game (2).html", "file:///tmp/out%20dir/My%20Game%20%282%29.html"},
        // A comma would split dbus-send's array into two items.
        {"/tmp/a,b/c,d.bingo", "file:///tmp/a%2Cb/c%2Cd.bingo"},
        {"/tmp/-dash/\"q\"'s;$(x)", "file:///tmp/-dash/%22q%22%27s%3B%24%28x%29"},
        {"/tmp/בינגו/א.bingo", "file:///tmp/%D7%91%D7%99%D7%A0%D7%92%D7%95/%D7%90.bingo"},
        {"/tmp/100%/x#y?z", "file:///tmp/100%25/x%23y%3Fz"},
    };
    for (const auto& c : cases) {
        fs::remove(log);
        platform::selectInFolder(c.path);
        // The ShowItems method call takes a one-item string array followed by an empty string
        // argument.
        Args want = {"--session",
                     "--print-reply",
                     "--dest=org.freedesktop.FileManager1",
                     "--type=method_call",
                     "/org/freedesktop/FileManager1",
                     "org.freedesktop.FileManager1.ShowItems",
                     "array:string:" + c.uri,
                     "string:"};
        EXPECT_EQ(waitCalls(1), (std::vector<Call>{{"dbus-send", want}})) << c.path;
    }
}

TEST_F(PlatformLinux, SelectInFolderOpensTheFolderWhenTheFileManagerCallFails) {
    stubs({"dbus-send", "xdg-open"});
    setenv("MARLUNE_STUB_EXIT", "1", 1);  // every stand-in fails, dbus-send included
    platform::selectInFolder("/tmp/out dir/My Game.html");
    // After dbus-send fails, xdg-open opens the folder that holds the file, and the two calls are
    // recorded in that order.
    auto got = waitCalls(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].prog, "dbus-send");
    EXPECT_EQ(got[1], (Call{"xdg-open", {"/tmp/out dir"}}));

    // Without dbus-send at all.
    unsetenv("MARLUNE_STUB_EXIT");
    fs::remove(bin / "dbus-send");
    fs::remove(log);
    // Without dbus-send on PATH, xdg-open gets the parent folder directly, even one whose name
    // starts with a hyphen.
    platform::selectInFolder("/tmp/-x/y z.bingo");
    EXPECT_EQ(waitCalls(1), (std::vector<Call>{{"xdg-open", {"/tmp/-x"}}}));
}

TEST_F(PlatformLinux, MessageBoxShowsTheTitleAndTextAndWaits) {
    // A newline, quotes, a command substitution, markup and an option-like word must all arrive
    // inside one argument.
    const std::string text = "התוכנה לא הצליחה להיפתח.\n\"quoted\" $(touch x) <b>bold</b> --help";
    // With both dialog programs present, zenity is the one used.
    stubs({"zenity", "kdialog"});
    platform::messageBox(text);
    // It waited: the call is recorded by the time it returns.
    EXPECT_EQ(calls(), (std::vector<Call>{{"zenity", {"--info", "--no-markup", "--title=Marlune", "--text=" + text}}}));

    // Without zenity, kdialog gets the title and the text as separate arguments.
    fs::remove(bin / "zenity");
    fs::remove(log);
    platform::messageBox(text);
    EXPECT_EQ(calls(), (std::vector<Call>{{"kdialog", {"--title", "Marlune", "--msgbox", text}}}));

    fs::remove(bin / "kdialog");
    fs::remove(log);
    // With neither program, the message goes to standard error after the title, and nothing is
    // started.
    testing::internal::CaptureStderr();
    platform::messageBox(text);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Marlune: " + text + "\n");
    EXPECT_EQ(calls(), std::vector<Call>{});
}

TEST_F(PlatformLinux, RunWaitPassesArgumentsAsIsAndGivesTheStatus) {
    stub("printer");
    const fs::path trap = root / "ran";
    // The space, the shell syntax and the empty string must each reach the program as is, and the
    // trap file must not appear.
    const Args args = {"--print-to-pdf=/tmp/a b.pdf.part.pdf", "$(touch " + trap.string() + ")", "; touch " + trap.string(), ""};
    Args argv = {"printer"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(platform::runWait(argv, 10000), 0);
    EXPECT_EQ(calls(), (std::vector<Call>{{"printer", args}}));
    EXPECT_FALSE(fs::exists(trap));

    setenv("MARLUNE_STUB_EXIT", "7", 1);
    // runWait returns the program's exit status. It returns -1 when the program cannot be found by
    // name or by path.
    EXPECT_EQ(platform::runWait({"printer"}, 10000), 7);
    EXPECT_EQ(platform::runWait({"no-such-program-here"}, 1000), -1);
    EXPECT_EQ(platform::runWait({(root / "nowhere").string()}, 1000), -1);
}

TEST_F(PlatformLinux, RunWaitKillsAProgramThatRunsTooLongWithWhatItStarted) {
    const fs::path pidFile = root / "child.pid";
    // This test needs the real sh and sleep; TearDown puts the saved PATH back.
    setenv("PATH", savedPath.c_str(), 1);
    auto t0 = std::chrono::steady_clock::now();
    // The shell starts sleep in the background, writes its pid and waits. With a 500 ms limit,
    // runWait must give -2 and also end that grandchild.
    int rc = platform::runWait({"sh", "-c", "sleep 30 & echo $! > '" + pidFile.string() + "'; wait"}, 500);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_EQ(rc, -2);
    // The timing shows the limit was reached and the kill did not wait out the 30-second sleep.
    EXPECT_GE(took, 450);
    EXPECT_LT(took, 3000);
    std::string pidText;
    std::ifstream(pidFile) >> pidText;
    ASSERT_FALSE(pidText.empty());
    pid_t child = std::stoi(pidText);
    // The child is gone or a zombie waiting for its new parent; it is not running.
    std::string state;
    // Polls /proc for about two seconds. The state letter is read two characters after the last
    // ')', because the command name in parentheses may hold spaces or parentheses.
    for (int i = 0; i < 100; ++i) {
        std::ifstream stat("/proc/" + pidText + "/stat");
        std::string line;
        if (!std::getline(stat, line)) break;
        state = line.substr(line.rfind(')') + 2, 1);
        if (state == "Z") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(state.empty() || state == "Z") << "the program's own child still runs: state " << state;
    // A sleep that still runs is killed so it does not outlive the test.
    if (!state.empty() && state != "Z") kill(child, SIGKILL);
}

TEST_F(PlatformLinux, DocumentsDirReadsUserDirsElseHomeDocuments) {
    struct Case {
        const char* what;
        std::optional<std::string> file;  // user-dirs.dirs text; nothing: no file
        bool xdgConfig;                   // the file under XDG_CONFIG_HOME rather than ~/.config
        std::string want;                 // "~" stands for HOME
    };
    // Only an XDG_DOCUMENTS_DIR line counts, and its value may start with $HOME or be absolute. A
    // relative value, a missing line or a missing file each give HOME/Documents.
    const std::vector<Case> cases = {
        {"no file", std::nullopt, false, "~/Documents"},
        {"$HOME form", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", false, "~/Docs"},
        {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/shared docs\"\n", false, "/srv/shared docs"},
        {"among comments and other folders",
         "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/מסמכים\"\n"
         "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
         false, "~/מסמכים"},
        {"with spaces", "XDG_DOCUMENTS_DIR=\"$HOME/My Documents\"\n", false, "~/My Documents"},
        {"a relative value is not a folder", "XDG_DOCUMENTS_DIR=\"Docs\"\n", false, "~/Documents"},
        {"another key only", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", false, "~/Documents"},
        {"under XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR=\"$HOME/FromXdg\"\n", true, "~/FromXdg"},
    };
    const fs::path xdg = root / "xdg config";
    for (const auto& c : cases) {
        // Both config folders are cleared and XDG_CONFIG_HOME is unset each round, so nothing
        // carries over between cases.
        fs::remove_all(home / ".config");
        fs::remove_all(xdg);
        unsetenv("XDG_CONFIG_HOME");
        if (c.xdgConfig) setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        if (c.file) {
            fs::path dir = c.xdgConfig ? xdg : home / ".config";
            fs::create_directories(dir);
            std::ofstream(dir / "user-dirs.dirs") << *c.file;
        }
        // A leading ~ is swapped for the test's HOME; for example, ~/Docs becomes root/home
        // dir/Docs.
        std::string want = c.want.rfind("~", 0) == 0 ? home.string() + c.want.substr(1) : c.want;
        EXPECT_EQ(platform::documentsDir(), want) << c.what;
    }
    // A file under ~/.config is not read while XDG_CONFIG_HOME names another folder.
    fs::remove_all(xdg);
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Wrong\"\n";
    fs::create_directories(xdg);
    setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    // XDG_CONFIG_HOME names a folder without the file, so the default is returned.
    EXPECT_EQ(platform::documentsDir(), (home / "Documents").string());
}

TEST_F(PlatformLinux, LocalAndConfigFoldersFollowXdgValuesElseHome) {
    struct Case {
        const char* what;
        std::optional<std::string> cache, config;
        std::string local, userConfig;  // "~" stands for HOME
    };
    // An empty or relative XDG value counts as unset. The local folder adds the app's folder name
    // to the cache folder, while the config folder is the XDG value itself.
    const std::vector<Case> cases = {
        {"unset", std::nullopt, std::nullopt, "~/.cache/KavlorBingo", "~/.config"},
        {"set", "/var/tmp/c dir", "/var/tmp/cfg", "/var/tmp/c dir/KavlorBingo", "/var/tmp/cfg"},
        {"empty", "", "", "~/.cache/KavlorBingo", "~/.config"},
        {"relative values do not count", "rel/cache", "rel/config", "~/.cache/KavlorBingo", "~/.config"},
    };
    auto expand = [&](const std::string& s) { return s.rfind("~", 0) == 0 ? home.string() + s.substr(1) : s; };
    for (const auto& c : cases) {
        if (c.cache) setenv("XDG_CACHE_HOME", c.cache->c_str(), 1);
        else unsetenv("XDG_CACHE_HOME");
        if (c.config) setenv("XDG_CONFIG_HOME", c.config->c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(platform::localDir(), expand(c.local)) << c.what;
        EXPECT_EQ(platform::userConfigDir(), expand(c.userConfig)) << c.what;
        // homeDir follows HOME whatever the XDG values are.
        EXPECT_EQ(platform::homeDir(), home.string()) << c.what;
    }
}

TEST_F(PlatformLinux, SecureRandomFillsEveryByte) {
    // Two fills must differ, and the first must hold all 256 byte values.
    std::vector<unsigned char> a(4096, 0), b(4096, 0);
    ASSERT_TRUE(platform::secureRandom(a.data(), a.size()));
    ASSERT_TRUE(platform::secureRandom(b.data(), b.size()));
    EXPECT_NE(a, b);
    // In 4096 random bytes every byte value turns up, with overwhelming likelihood.
    std::vector<int> seen(256, 0);
    for (unsigned char x : a) seen[x]++;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 0), 0);
}

}  // namespace
