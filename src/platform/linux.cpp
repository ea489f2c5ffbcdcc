// Desktop operations on Linux: programs are started with an argument vector, never a shell.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

#include "app/appinfo.h"
#include "platform/platform.h"

// The current environment is handed unchanged to each spawned program.
extern char** environ;

namespace platform {

namespace {

// An unset variable and an empty one both give "".
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    // Avoids a doubled slash: "/tmp/" and "x" give "/tmp/x".
    return a.back() == '/' ? a + b : a + "/" + b;
}

bool onPath(const std::string& name) {
    std::string path = env("PATH");
    size_t start = 0;
    // The <= test lets a trailing colon yield a final empty entry, which means the current folder.
    // "/usr/bin:" checks "/usr/bin" and then ".". An unset PATH checks only ".".
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string full = join(dir, name);
        struct stat st;
        // Only a regular file this user may execute counts, so a folder of the same name does not.
        if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(full.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Starts argv[0] (PATH search) with output sent to /dev/null; gives the pid or -1.
pid_t spawn(const std::vector<std::string>& argv, bool ownGroup) {
    if (argv.empty()) return -1;
    // An argument holding a NUL would reach the program cut short: start nothing instead.
    for (const auto& a : argv)
        if (a.find('\0') != std::string::npos) return -1;
    std::vector<char*> args;
    // posix_spawnp takes non-const pointers. The strings in argv outlive the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard input, output and error all go to /dev/null.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    // The listener and connections must not live on in a program that outlives the server.
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child leads a new process group whose id is its own pid. That lets runWait signal it and
    // its descendants at once with -pid.
    if (ownGroup) {
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
    }
    pid_t pid = -1;
    // posix_spawnp searches PATH when args[0] has no slash. It returns an error number instead of
    // setting errno, so only rc is checked.
    int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return rc == 0 ? pid : -1;
}

// Starts a program without waiting for it; a thread reaps it so that no zombie is left.
bool start(const std::vector<std::string>& argv) {
    pid_t pid = spawn(argv, false);
    if (pid < 0) return false;
    // The detached thread blocks in waitpid and retries when a signal interrupts it.
    std::thread([pid] {
        int st;
        while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

bool isRoot() { return geteuid() == 0; }

std::string percentEncodePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        // Unreserved characters and '/' stay; every other byte, UTF-8 bytes included, becomes %XX.
        // A space gives %20, and C3 A9 gives %C3%A9.
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string parentDir(const std::string& path) {
    // "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string edgePath() {
    // The first name found on PATH wins. The bare name is returned, and spawn searches PATH again.
    for (const char* name : {"microsoft-edge", "microsoft-edge-stable", "chromium", "chromium-browser", "google-chrome",
                             "google-chrome-stable"}) {
        if (onPath(name)) return name;
    }
    return {};
}

void openApp(const std::string& url, int width, int height, bool fallback) {
    std::string browser = edgePath();
    if (!browser.empty()) {
        std::vector<std::string> argv = {browser,
                                         "--app=" + url,
                                         "--user-data-dir=" + join(localDir(), "window"),
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-features=Translate",
                                         "--autoplay-policy=no-user-gesture-required",
                                         "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
        // Chromium refuses to start as root without this.
        if (isRoot()) argv.push_back("--no-sandbox");
        // When starting the browser fails, control falls through to the fallback.
        if (start(argv)) return;
    }
    if (fallback) openBrowser(url);
}

void openBrowser(const std::string& url) { start({"xdg-open", url}); }

void openFile(const std::string& path) { start({"xdg-open", path}); }

void selectInFolder(const std::string& path) {
    std::thread([path] {
        // Asks the session's file manager over D-Bus to show the file selected, with five seconds
        // allowed.
        int rc = runWait({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.FileManager1",
                          "--type=method_call", "/org/freedesktop/FileManager1",
                          "org.freedesktop.FileManager1.ShowItems", "array:string:file://" + percentEncodePath(path),
                          "string:"},
                         5000);
        // Any nonzero result, including -1 (not started) and -2 (timed out), opens the parent
        // folder instead.
        if (rc != 0) openFile(parentDir(path));
    }).detach();
}

void messageBox(const std::string& text) {
    const std::string& title = app::App.Title;
    if (onPath("zenity")) {
        // 24 hours in milliseconds is 86,400,000, which fits an int, so the dialog is waited on
        // until dismissed.
        runWait({"zenity", "--info", "--no-markup", "--title=" + title, "--text=" + text}, 24 * 3600 * 1000);
        return;
    }
    if (onPath("kdialog")) {
        runWait({"kdialog", "--title", title, "--msgbox", text}, 24 * 3600 * 1000);
        return;
    }
    std::cerr << title << ": " << text << std::endl;
}

std::string homeDir() {
    std::string h = env("HOME");
    if (!h.empty()) return h;
    // The password database is used only when HOME is unset or empty.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

std::string userConfigDir() {
    std::string x = env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored, as the XDG base directory rules require.
    if (!x.empty() && x[0] == '/') return x;
    std::string h = homeDir();
    return h.empty() ? std::string() : join(h, ".config");
}

std::string tempDir() {
    std::string t = env("TMPDIR");
    return t.empty() ? std::string("/tmp") : t;
}

std::string documentsDir() {
    std::string home = homeDir();
    std::string cfg = userConfigDir();
    if (!cfg.empty()) {
        std::ifstream in(join(cfg, "user-dirs.dirs"));
        std::string line;
        while (std::getline(in, line)) {
            const std::string key = "XDG_DOCUMENTS_DIR=";
            // rfind with position 0 is a prefix test. Lines that are indented or commented out are
            // skipped.
            if (line.rfind(key, 0) != 0) continue;
            std::string v = line.substr(key.size());
            if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
            // Only a leading $HOME is expanded: "$HOME/Docs" becomes home + "/Docs". A result that
            // is still not absolute is skipped, and later lines are tried.
            if (v.rfind("$HOME", 0) == 0) v = home + v.substr(5);
            if (!v.empty() && v[0] == '/') return v;
        }
    }
    return join(home.empty() ? tempDir() : home, "Documents");
}

std::string localDir() {
    std::string x = env("XDG_CACHE_HOME");
    if (x.empty() || x[0] != '/') {
        std::string h = homeDir();
        x = h.empty() ? std::string() : join(h, ".cache");
    }
    // Without a usable cache or home folder, the temporary folder holds the app's data.
    if (x.empty()) x = tempDir();
    return join(x, app::App.ID);
}

bool secureRandom(unsigned char* buf, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        // getrandom may return fewer bytes than asked, so the loop continues from where it stopped
        // until n bytes are filled.
        ssize_t r = getrandom(buf + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

int runWait(const std::vector<std::string>& argv, int timeoutMs) {
    pid_t pid = spawn(argv, true);
    if (pid < 0) return -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The loop polls with WNOHANG every 10 ms so the deadline can be checked. A timeoutMs of zero
    // or less kills the program unless the first poll finds it already finished.
    for (;;) {
        int st = 0;
        pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) {
            if (WIFEXITED(st)) return WEXITSTATUS(st);
            // Death by a signal gives 128 plus its number: SIGKILL (9) gives 137.
            return 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
        }
        // EINTR is retried on the next pass.
        if (r < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The program and everything it started go together.
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
            // The blocking wait reaps the killed program so no zombie is left.
            while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
            }
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> printExtraArgs() {
    std::vector<std::string> a;
    if (isRoot()) a.push_back("--no-sandbox");
    // Printing makes no network requests of its own.
    a.push_back("--disable-background-networking");
    a.push_back("--disable-component-update");
    return a;
}

// _exit skips atexit handlers, static destructors and the flushing of stdio buffers.
void exitNow(int code) { _exit(code); }

}  // namespace platform
