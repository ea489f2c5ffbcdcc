#include "app/storage.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <system_error>
#include <variant>

#include "app/appinfo.h"
#include "app/patterns.h"
#include "platform/platform.h"

namespace app {

namespace {

std::string errText(int err) { return std::error_code(err, std::generic_category()).message(); }

std::string sysError(std::string_view op, const std::string& path, int err) {
    std::string s(op);
    s += ' ';
    s += path;
    s += ": ";
    s += errText(err);
    return s;
}

// One code point of UTF-8 at s[i]: its value and its length in bytes. A byte that does not
// begin a well-formed sequence counts as one code point of its own.
std::pair<char32_t, std::size_t> decodeAt(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) return {b, 1};
    std::size_t len = b >= 0xF0 && b <= 0xF4 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return {0xFFFD, 1};
    char32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    for (std::size_t k = 1; k < len; k++) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not code points.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return {0xFFFD, 1};
    return {cp, len};
}

bool isSpace(char32_t c) {
    switch (c) {
        case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string join(const std::string& dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    std::string p = dir;
    if (p.back() != '/') p += '/';
    p += name;
    return p;
}

std::string parentOf(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes dir and its missing parents with mode 0755; the error text, or nothing.
std::optional<std::string> makeDirs(const std::string& dir) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::nullopt;
        return sysError("mkdir", dir, ENOTDIR);
    }
    for (std::size_t pos = 1; pos <= dir.size(); pos++) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        std::string part = dir.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return sysError("mkdir", part, errno);
    }
    if (::stat(dir.c_str(), &st) != 0) return sysError("mkdir", dir, errno);
    if (!S_ISDIR(st.st_mode)) return sysError("mkdir", dir, ENOTDIR);
    return std::nullopt;
}

bool writeAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes to one target are taken one at a time: two writers share the one temporary name, and
// without this one could rename the other's half-written file into place.
struct TargetLock {
    std::mutex m;
    int users = 0;
};
std::mutex targetsMu;
std::map<std::string, std::unique_ptr<TargetLock>, std::less<>> targets;

class TargetGuard {
public:
    explicit TargetGuard(const std::string& path) : path_(path) {
        {
            std::lock_guard g(targetsMu);
            auto& slot = targets[path];
            if (!slot) slot = std::make_unique<TargetLock>();
            slot->users++;
            lock_ = slot.get();
        }
        lock_->m.lock();
    }
    ~TargetGuard() {
        lock_->m.unlock();
        std::lock_guard g(targetsMu);
        if (--lock_->users == 0) targets.erase(path_);
    }
    TargetGuard(const TargetGuard&) = delete;
    TargetGuard& operator=(const TargetGuard&) = delete;

private:
    std::string path_;
    TargetLock* lock_;
};

// A candidate file name: stem + ext, or "stem (n)ext" from n = 2 on. The stem is cut, in whole
// code points, where the name would pass the file system's limit of NAME_MAX bytes.
std::string candidate(const std::string& stem, const std::string& ext, long long n) {
    std::string tail = n < 2 ? ext : " (" + std::to_string(n) + ")" + ext;
    return fitStem(stem, tail.size()) + tail;
}

// Whether path exists (as anything, a dangling link included): 1 yes, 0 no, -1 the test failed
// for another reason (errno tells which).
int exists(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return 1;
    return errno == ENOENT ? 0 : -1;
}

}  // namespace

std::string configDir() {
    std::string base = platform::userConfigDir();
    if (base.empty()) base = platform::tempDir();
    return join(base, App.ID);
}

std::string savedDir() { return join(configDir(), "saved"); }

std::string outputDir() {
    std::string dir = join(platform::documentsDir(), App.Folder);
    // A failure shows up in the write that follows, which reports it in its own words.
    (void)makeDirs(dir);
    return dir;
}

std::string newID() {
    unsigned char b[10];
    if (!platform::secureRandom(b, sizeof b)) {
        std::random_device rd;
        for (auto& c : b) c = static_cast<unsigned char>(rd());
    }
    static const char* hex = "0123456789abcdef";
    std::string id;
    for (unsigned char c : b) {
        id += hex[c >> 4];
        id += hex[c & 15];
    }
    return id;
}

std::string safeName(std::string_view name, std::string_view fallback) {
    std::string s(name);
    RE2::GlobalReplace(&s, patterns().badName, " ");

    // Runs of white space of any kind become one plain space; the ends lose theirs.
    std::string joined;
    bool pendingSpace = false;
    for (std::size_t i = 0; i < s.size();) {
        auto [cp, len] = decodeAt(s, i);
        if (isSpace(cp)) {
            pendingSpace = !joined.empty();
        } else {
            if (pendingSpace) joined += ' ';
            pendingSpace = false;
            joined.append(s, i, len);
        }
        i += len;
    }

    // Windows drops trailing dots and spaces from file names, so they never stay.
    while (!joined.empty() && (joined.back() == '.' || joined.back() == ' ')) joined.pop_back();

    std::size_t end = 0;
    for (int count = 0; end < joined.size() && count < 60; count++) end += decodeAt(joined, end).second;
    joined.resize(end);

    if (joined.empty()) return std::string(fallback);
    return joined;
}

std::string fitStem(std::string_view stem, std::size_t reserve) {
    const std::size_t limit = NAME_MAX > reserve ? NAME_MAX - reserve : 0;
    std::size_t end = 0;
    while (end < stem.size()) {
        std::size_t len = decodeAt(stem, end).second;
        if (end + len > limit) break;
        end += len;
    }
    return std::string(stem.substr(0, end));
}

std::optional<std::string> freePath(const std::string& dir, const std::string& stem,
                                    const std::string& ext, std::string* err) {
    for (long long n = 1;; n++) {
        std::string path = join(dir, candidate(stem, ext, n));
        int e = exists(path);
        if (e == 0) return path;
        if (e < 0) {
            // The test cannot say whether the name is free (no access, a name the file system
            // rejects): counting on would never end, so the search stops with that error.
            if (err) *err = sysError("stat", path, errno);
            return std::nullopt;
        }
    }
}

namespace {

// Walks the free names of dir (stem+ext, "stem (2)ext", ...) and hands each to place, which
// gives nothing on success, EEXIST when the name was taken meanwhile (the walk moves on), or
// the error text that ends the walk.
template <class Place>
std::optional<std::string> claimFreeName(const std::string& dir, const std::string& stem, const std::string& ext,
                                         std::string* err, Place place) {
    for (long long n = 1;; n++) {
        std::string path = join(dir, candidate(stem, ext, n));
        int e = exists(path);
        if (e > 0) continue;
        if (e < 0) {
            if (err) *err = sysError("stat", path, errno);
            return std::nullopt;
        }
        std::variant<std::monostate, int, std::string> r = place(path);
        if (std::holds_alternative<std::monostate>(r)) return path;
        if (std::holds_alternative<int>(r)) continue;
        if (err) *err = std::get<std::string>(r);
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> writeNewFile(const std::string& dir, const std::string& stem,
                                        const std::string& ext, std::string_view bytes,
                                        std::string* err) {
    return claimFreeName(dir, stem, ext, err, [&](const std::string& path) -> std::variant<std::monostate, int, std::string> {
        // Exclusive creation: a name taken since the test moves us on to the next one.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) return EEXIST;
            return sysError("open", path, errno);
        }
        bool ok = writeAll(fd, bytes);
        int werr = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            werr = errno;
        }
        if (!ok) {
            // A half-written output would pass for a finished one.
            ::unlink(path.c_str());
            return sysError("write", path, werr);
        }
        return std::monostate{};
    });
}

std::optional<std::string> moveToNewFile(const std::string& from, const std::string& dir,
                                         const std::string& stem, const std::string& ext,
                                         std::string* err) {
    return claimFreeName(dir, stem, ext, err, [&](const std::string& path) -> std::variant<std::monostate, int, std::string> {
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return std::monostate{};
        if (errno == EEXIST) return EEXIST;
        if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
            // File systems without the no-replace rename: a hard link also refuses to replace.
            if (::link(from.c_str(), path.c_str()) == 0) {
                ::unlink(from.c_str());
                return std::monostate{};
            }
            if (errno == EEXIST) return EEXIST;
        }
        return sysError("rename", from, errno);
    });
}

std::optional<std::string> writeFileSafe(const std::string& path, std::string_view bytes) {
    TargetGuard guard(path);

    const std::string dir = parentOf(path);
    if (auto e = makeDirs(dir)) return e;

    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return sysError("open", tmp, errno);
    // The bytes reach the disk before the rename, so that a power cut leaves the old file or
    // the new one, never an empty one in its place.
    if (!writeAll(fd, bytes)) {
        int e = errno;
        ::close(fd);
        return sysError("write", tmp, e);
    }
    if (::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return sysError("sync", tmp, e);
    }
    if (::close(fd) != 0) return sysError("close", tmp, errno);

    if (::rename(tmp.c_str(), path.c_str()) != 0) return sysError("rename", tmp, errno);

    // The rename itself lives in the folder; a failure here leaves the new file in place.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    if (S_ISREG(st.st_mode) && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace app
