#include "app/lifetime.h"

#include <curl/curl.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/appinfo.h"
#include "app/patterns.h"
#include "app/server.h"
#include "platform/platform.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

std::mutex lifeLock;
Clock::time_point lastSign = Clock::now();
std::mutex busyLock;
int busyCount = 0;

constexpr const char* StartFailed = "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.";
constexpr std::size_t ProbeCap = 8388608;

size_t collect(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t len = size * n;
    if (body->size() + len > ProbeCap) {
        body->append(data, ProbeCap - body->size());
        return 0;  // enough read: ends the transfer
    }
    body->append(data, len);
    return len;
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

}  // namespace

std::string newToken() {
    unsigned char bytes[24];
    if (!platform::secureRandom(bytes, sizeof bytes)) {
        // Without a secure source no token can be trusted: refuse to start rather than guess.
        platform::messageBox(StartFailed);
        platform::exitNow(1);
    }
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (unsigned char b : bytes) {
        t += hex[b >> 4];
        t += hex[b & 15];
    }
    return t;
}

void seen() {
    std::lock_guard<std::mutex> g(lifeLock);
    lastSign = Clock::now();
}

void setBusy(int delta) {
    std::lock_guard<std::mutex> g(busyLock);
    busyCount += delta;
}

bool busy() {
    std::lock_guard<std::mutex> g(busyLock);
    return busyCount > 0;
}

void watchWindows() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(5));
        Clock::duration idle;
        {
            std::lock_guard<std::mutex> g(lifeLock);
            idle = Clock::now() - lastSign;
        }
        if (idle > std::chrono::seconds(45) && !busy()) platform::exitNow(0);
    }
}

Probe probeText(std::string_view page) {
    const Patterns& p = patterns();
    Probe r;
    std::string appId;
    if (!RE2::PartialMatch(page, p.appId, &appId) || appId != App.ID) return r;
    r.found = true;
    RE2::PartialMatch(page, p.version, &r.version);
    RE2::PartialMatch(page, p.tokenLine, &r.token);
    return r;
}

Probe running(const std::string& address) {
    CURL* c = curl_easy_init();
    if (!c) return {};
    std::string body;
    std::string url = "http://" + address + "/";
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    CURLcode rc = curl_easy_perform(c);
    curl_easy_cleanup(c);
    // A failure while reading keeps what was read; a failure before any answer finds nothing.
    if (rc != CURLE_OK && body.empty()) return {};
    return probeText(body);
}

void askToQuit(const std::string& address, const std::string& token) {
    CURL* c = curl_easy_init();
    if (!c) return;
    std::string url = "http://" + address + "/api/quit";
    std::string header = "X-Token: " + token;
    curl_slist* headers = curl_slist_append(nullptr, header.c_str());
    headers = curl_slist_append(headers, "Content-Type:");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, 3000L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_perform(c);
    curl_slist_free_all(headers);
    curl_easy_cleanup(c);
}

void openMain() { platform::openApp("http://" + Address + "/", 1400, 900, true); }

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

bool listenOn(tcp::acceptor& a, unsigned short port) {
    boost::system::error_code ec;
    if (a.is_open()) a.close(ec);
    tcp::endpoint ep(asio::ip::make_address_v4("127.0.0.1"), port);
    a.open(ep.protocol(), ec);
    if (ec) return false;
    a.set_option(tcp::acceptor::reuse_address(true), ec);
    a.bind(ep, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        a.close(ec);
        return false;
    }
    return true;
}

}  // namespace

int run() {
    asio::io_context io(1);
    tcp::acceptor acceptor(io);
    Address = "127.0.0.1:" + std::to_string(App.Port);
    bool listening = listenOn(acceptor, static_cast<unsigned short>(App.Port));
    if (!listening) {
        Probe p = running(Address);
        if (p.found && p.version == App.Version) {
            openMain();
            return 0;
        }
        if (p.found && !p.token.empty()) {
            askToQuit(Address, p.token);
            for (int i = 0; i < 40 && !listening; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                listening = listenOn(acceptor, static_cast<unsigned short>(App.Port));
            }
        }
    }
    if (!listening && !listenOn(acceptor, 0)) {
        platform::messageBox(StartFailed);
        return 0;
    }
    Address = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());

    std::thread([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        openMain();
    }).detach();
    auto h = handler([] { platform::exitNow(0); });
    std::thread(watchWindows).detach();
    serve(acceptor, h);
    return 0;
}

}  // namespace app
