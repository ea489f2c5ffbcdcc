/*
 * Lets one copy of the application run per loopback port and ends the process once its windows
 * stop showing life. run claims the port; when another copy holds it, running fetches that copy's
 * main page and reads its app id, version and token, then either opens the existing copy or asks
 * it to quit and tries the port again. seen and setBusy update state kept under two mutexes, which
 * the watcher thread reads every 5 s. exchange drives its own io_context to the end for each
 * outgoing request.
 */
#include "app/lifetime.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/appinfo.h"
#include "app/patterns.h"
#include "app/server.h"
#include "platform/platform.h"

namespace app {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

using Clock = std::chrono::steady_clock;

std::mutex lifeLock;
Clock::time_point lastSign = Clock::now();
// busyCount is a sum rather than a flag: overlapping jobs each add and remove their own delta, and
// busy holds while the sum is above zero.
std::mutex busyLock;
int busyCount = 0;

constexpr const char* StartFailed = "התוכנה לא הצליחה להיפתח. נסו להפעיל מחדש את המחשב.";
constexpr std::size_t ProbeCap = 8388608;

}  // namespace

std::string newToken() {
    // 24 random bytes give 48 lowercase hex characters, high nibble first, so byte 0xA7 becomes
    // "a7".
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
        // Checked every 5 s, so the process ends between 45 and about 50 s after the last sign of
        // life. busy is called after lifeLock is released, so the two locks are never held
        // together.
        if (idle > std::chrono::seconds(45) && !busy()) platform::exitNow(0);
    }
}

Probe probeText(std::string_view page) {
    const Patterns& p = patterns();
    Probe r;
    std::string appId;
    // A page without the app id pattern, or with another application's id, leaves found false and
    // version and token empty.
    if (!RE2::PartialMatch(page, p.appId, &appId) || appId != App.ID) return r;
    r.found = true;
    RE2::PartialMatch(page, p.version, &r.version);
    RE2::PartialMatch(page, p.tokenLine, &r.token);
    return r;
}

namespace {

namespace beast = boost::beast;
namespace http = beast::http;

// One HTTP exchange with a copy on loopback, the whole of it limited to 3 seconds.
// Gives the body read (what was read before a failure included); the status is not looked at.
std::string exchange(const std::string& address, http::verb method, const std::string& target,
                     const std::string& token, const std::string& body) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    size_t colon = address.rfind(':');
    boost::system::error_code ec;
    auto ip = asio::ip::make_address(address.substr(0, colon), ec);
    if (ec) return {};
    tcp::endpoint ep(ip, static_cast<unsigned short>(std::stoi(address.substr(colon + 1))));
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, address);
    if (!token.empty()) req.set("X-Token", token);
    if (method == http::verb::post) {
        req.body() = body;
        req.prepare_payload();
    }
    // The whole cap (8 MiB) is allocated up front. The parser writes the body straight into it,
    // and used counts the bytes filled.
    std::string got(ProbeCap, '\0');
    size_t used = 0;
    // One deadline covers connect, write and every read. When it passes, the pending operation
    // fails and the coroutine returns.
    stream.expires_after(std::chrono::seconds(3));
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto t = asio::as_tuple(asio::use_awaitable);
            auto [e1] = co_await stream.async_connect(ep, t);
            if (e1) co_return;
            auto [e2, n2] = co_await http::async_write(stream, req, t);
            if (e2) co_return;
            beast::flat_buffer buffer;
            http::response_parser<http::buffer_body> parser;
            parser.body_limit(boost::none);
            auto [e3, n3] = co_await http::async_read_header(stream, buffer, parser, t);
            if (e3) co_return;
            // Read the body up to the cap; what was read before a failure is kept.
            while (!parser.is_done() && used < got.size()) {
                parser.get().body().data = got.data() + used;
                parser.get().body().size = got.size() - used;
                auto [e4, n4] = co_await http::async_read(stream, buffer, parser, t);
                // The parser shrinks body().size by what it wrote, so the buffer size minus it is
                // the count filled so far.
                used = got.size() - parser.get().body().size;
                // need_buffer only means the span was filled. The loop then ends because used has
                // reached the cap.
                if (e4 && e4 != http::error::need_buffer) co_return;
            }
        },
        asio::detached);
    io.run();
    got.resize(used);
    return got;
}

}  // namespace

Probe running(const std::string& address) { return probeText(exchange(address, http::verb::get, "/", "", "")); }

void askToQuit(const std::string& address, const std::string& token) {
    exchange(address, http::verb::post, "/api/quit", token, "{}");
}

void openMain() { platform::openApp("http://" + Address + "/", 1400, 900, true); }

namespace {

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
        // The same version is already running: its window is opened and this process ends without
        // serving.
        if (p.found && p.version == App.Version) {
            openMain();
            return 0;
        }
        // A different version that shows a token is asked to quit, and the port is retried every
        // 250 ms, 40 times, about 10 s in all. A copy without a token is left alone.
        if (p.found && !p.token.empty()) {
            askToQuit(Address, p.token);
            for (int i = 0; i < 40 && !listening; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                listening = listenOn(acceptor, static_cast<unsigned short>(App.Port));
            }
        }
    }
    // Port 0 lets the system pick any free port. The real port is read back into Address so the
    // window opens on it.
    if (!listening && !listenOn(acceptor, 0)) {
        platform::messageBox(StartFailed);
        return 0;
    }
    Address = "127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());

    // The window opens from its own thread after 150 ms, so serve can start on this thread; the
    // acceptor already listens, so early connections queue.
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
