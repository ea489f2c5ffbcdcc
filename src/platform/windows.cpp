// Desktop operations on Windows. Programs get a command line quoted by the Windows rules, so
// every argument arrives as one argument; no shell is involved.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>

#include <cwchar>
#include <string>
#include <vector>

#include "app/appinfo.h"
#include "platform/platform.h"
#include "platform/winquote.h"

namespace platform {

namespace {

// MB_OK | MB_ICONINFORMATION | MB_RIGHT | MB_RTLREADING: the information icon, one OK button,
// text aligned right and read right to left.
constexpr UINT kMessageStyle = 1572928;
static_assert(kMessageStyle == (MB_OK | MB_ICONINFORMATION | MB_RIGHT | MB_RTLREADING));

// FOLDERID_Documents, {FDD39AD0-238F-46AF-ADB4-6C85480369C7}; spelled out so that no GUID
// library has to be linked.
constexpr GUID kDocumentsFolder = {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}};

// The longest path text read from the known-folder answer, in UTF-16 units.
constexpr std::size_t kMaxPathUnits = 32768;

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const wchar_t* w, std::size_t len) {
    if (len == 0) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string s(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), s.data(), n, nullptr, nullptr);
    return s;
}

std::string narrow(const std::wstring& w) { return narrow(w.data(), w.size()); }

// An environment value as UTF-16; empty when it is not set.
std::wstring envW(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring v(n, L'\0');
    DWORD got = GetEnvironmentVariableW(name, v.data(), n);
    if (got == 0 || got >= n) return {};
    v.resize(got);
    return v;
}

std::string join(const std::string& a, const std::string& b) {
    if (a.empty()) return b;
    char last = a.back();
    return (last == '\\' || last == '/') ? a + b : a + "\\" + b;
}

// A function of a system library, looked up by name on first use.
template <class Fn>
Fn systemFunction(const wchar_t* library, const char* name) {
    HMODULE lib = LoadLibraryW(library);
    if (!lib) return nullptr;
    FARPROC p = GetProcAddress(lib, name);
    // Through the generic function type, which converts to any other without a warning.
    return p ? reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(p)) : nullptr;
}

using MessageBoxWFn = int(WINAPI*)(HWND, LPCWSTR, LPCWSTR, UINT);
using SHGetKnownFolderPathFn = HRESULT(WINAPI*)(const GUID&, DWORD, HANDLE, PWSTR*);
using CoTaskMemFreeFn = void(WINAPI*)(LPVOID);

MessageBoxWFn messageBoxW() {
    static const MessageBoxWFn fn = systemFunction<MessageBoxWFn>(L"user32.dll", "MessageBoxW");
    return fn;
}

SHGetKnownFolderPathFn knownFolderPath() {
    static const SHGetKnownFolderPathFn fn =
        systemFunction<SHGetKnownFolderPathFn>(L"shell32.dll", "SHGetKnownFolderPath");
    return fn;
}

CoTaskMemFreeFn coTaskMemFree() {
    static const CoTaskMemFreeFn fn = systemFunction<CoTaskMemFreeFn>(L"ole32.dll", "CoTaskMemFree");
    return fn;
}

// Starts a program with its output sent to NUL; only that one handle is inherited, so the
// child never holds the server's sockets or files. With a job, the program runs inside it from
// its first instruction, and so do the processes it starts. Gives the process handle, or null.
HANDLE startProcess(const std::vector<std::string>& argv, bool hidden, HANDLE job = nullptr) {
    if (argv.empty()) return nullptr;
    // An argument holding a NUL would reach the program cut short: start nothing instead.
    for (const auto& a : argv)
        if (a.find('\0') != std::string::npos) return nullptr;
    std::vector<std::wstring> wargs;
    wargs.reserve(argv.size());
    for (const auto& a : argv) wargs.push_back(widen(a));
    std::wstring line = commandLine(wargs);

    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                             OPEN_EXISTING, 0, nullptr);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    if (hidden) {
        si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
        si.StartupInfo.wShowWindow = SW_HIDE;
    }
    std::vector<unsigned char> attrBuf;
    bool inherit = false;
    if (nul != INVALID_HANDLE_VALUE) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        attrBuf.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
        if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul, sizeof nul, nullptr, nullptr)) {
            si.lpAttributeList = list;
            si.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
            si.StartupInfo.hStdInput = nul;
            si.StartupInfo.hStdOutput = nul;
            si.StartupInfo.hStdError = nul;
            inherit = true;
        }
    }

    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (si.lpAttributeList ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // A console program started by this windowless process would otherwise get a console window.
    if (hidden) flags |= CREATE_NO_WINDOW;
    if (job) flags |= CREATE_SUSPENDED;
    PROCESS_INFORMATION pi{};
    BOOL ok = CreateProcessW(nullptr, line.data(), nullptr, nullptr, inherit ? TRUE : FALSE, flags, nullptr, nullptr,
                             &si.StartupInfo, &pi);
    if (si.lpAttributeList) DeleteProcThreadAttributeList(si.lpAttributeList);
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) return nullptr;
    if (job) {
        if (!AssignProcessToJobObject(job, pi.hProcess)) {
            TerminateProcess(pi.hProcess, 1);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            return nullptr;
        }
        ResumeThread(pi.hThread);
    }
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Starts a program without waiting for it.
bool start(const std::vector<std::string>& argv, bool hidden) {
    HANDLE h = startProcess(argv, hidden);
    if (!h) return false;
    CloseHandle(h);
    return true;
}

}  // namespace

std::string edgePath() {
    for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LocalAppData"}) {
        std::wstring base = envW(var);
        if (base.empty()) continue;
        std::wstring path = base + L"\\Microsoft\\Edge\\Application\\msedge.exe";
        if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return narrow(path);
    }
    return {};
}

void openApp(const std::string& url, int width, int height, bool fallback) {
    std::string edge = edgePath();
    if (!edge.empty()) {
        std::vector<std::string> argv = {edge,
                                         "--app=" + url,
                                         "--user-data-dir=" + join(localDir(), "window"),
                                         "--no-first-run",
                                         "--no-default-browser-check",
                                         "--disable-features=Translate",
                                         "--autoplay-policy=no-user-gesture-required",
                                         "--window-size=" + std::to_string(width) + "," + std::to_string(height)};
        if (start(argv, false)) return;
    }
    if (fallback) openBrowser(url);
}

void openBrowser(const std::string& url) { start({"rundll32.exe", "url.dll,FileProtocolHandler", url}, true); }

void openFile(const std::string& path) { start({"rundll32.exe", "url.dll,FileProtocolHandler", path}, true); }

void selectInFolder(const std::string& path) { start({"explorer.exe", "/select,", path}, false); }

void messageBox(const std::string& text) {
    MessageBoxWFn fn = messageBoxW();
    if (!fn) return;
    std::wstring body = widen(text), caption = widen(app::App.Title);
    fn(nullptr, body.c_str(), caption.c_str(), kMessageStyle);
}

std::string documentsDir() {
    SHGetKnownFolderPathFn get = knownFolderPath();
    if (get) {
        PWSTR p = nullptr;
        HRESULT hr = get(kDocumentsFolder, 0, nullptr, &p);
        std::string path;
        if (hr == 0 && p) path = narrow(p, wcsnlen(p, kMaxPathUnits));
        // The buffer is the caller's to release whether or not the call succeeded.
        if (p) {
            if (CoTaskMemFreeFn release = coTaskMemFree()) release(p);
        }
        if (!path.empty()) return path;
    }
    return join(homeDir(), "Documents");
}

std::string localDir() {
    std::string base = narrow(envW(L"LocalAppData"));
    if (base.empty()) base = tempDir();
    return join(base, app::App.ID);
}

std::string userConfigDir() { return narrow(envW(L"AppData")); }

std::string tempDir() {
    wchar_t buf[MAX_PATH + 2];
    DWORD n = GetTempPathW(MAX_PATH + 2, buf);
    if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp";
    std::wstring w(buf, n);
    while (w.size() > 3 && (w.back() == L'\\' || w.back() == L'/')) w.pop_back();
    return narrow(w);
}

std::string homeDir() { return narrow(envW(L"USERPROFILE")); }

bool secureRandom(unsigned char* buf, std::size_t n) {
    while (n > 0) {
        ULONG chunk = n > 0x10000000 ? 0x10000000UL : static_cast<ULONG>(n);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, buf, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return false;
        buf += chunk;
        n -= chunk;
    }
    return true;
}

int runWait(const std::vector<std::string>& argv, int timeoutMs) {
    // A browser starts helper processes of its own; the job lets a time-out end all of them,
    // and closing it ends any helper left behind after a normal exit.
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    }
    HANDLE h = startProcess(argv, true, job);
    if (!h) {
        if (job) CloseHandle(job);
        return -1;
    }
    DWORD waited = WaitForSingleObject(h, timeoutMs < 0 ? 0 : static_cast<DWORD>(timeoutMs));
    int result = -2;
    if (waited == WAIT_OBJECT_0) {
        DWORD code = 0;
        result = GetExitCodeProcess(h, &code) ? static_cast<int>(code) : -1;
    } else {
        if (job) TerminateJobObject(job, 1);
        TerminateProcess(h, 1);
        WaitForSingleObject(h, 5000);
    }
    CloseHandle(h);
    if (job) CloseHandle(job);
    return result;
}

// The print arguments of the browser are complete on Windows.
std::vector<std::string> printExtraArgs() { return {}; }

void exitNow(int code) { ExitProcess(static_cast<UINT>(code)); }

}  // namespace platform
