/*
 * Runs the local HTTP server: an accept loop starts one session coroutine per connection, and the
 * session reads a header, applies refuseEarly, reads the body, runs dispatch and writes the
 * Answer. Dispatch runs inline when isQuick allows it, and otherwise runs on a pool of 16 threads.
 * The route table and the main page are built once by handler and shared read-only by every
 * session and pool thread through a shared_ptr<const Handler>. API routes give a Reply that
 * envelope turns into JSON, while page routes give an Answer directly. When a connection ends, the
 * session half-closes it and drains the incoming bytes before closing.
 */
#include "app/server.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "app/appinfo.h"
#include "app/pages.h"
#include "platform/platform.h"

namespace app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Checked against the declared length and again while reading. A body past it is not kept, and the
// request still goes to its route with overCap set.
constexpr std::size_t BodyCap = 41943040;  // 40 MiB
// 1 << 20 is 1 MiB for the whole header section; past it the session answers 431 and closes.
constexpr std::size_t HeaderCap = 1 << 20;
// Deadline for reading each header and for writing an early error answer.
constexpr auto HeaderTime = std::chrono::seconds(10);

// Failure text of every API route in ApiPaths that handler does not bind to a real operation.
const std::string NotBuilt = "האפשרות הזאת עדיין לא זמינה בגרסה הזאת";

// ---- answers ----

Answer pageAnswer(std::string html) {
    Answer a;
    a.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}, {"X-Frame-Options", "DENY"}};
    a.body = std::move(html);
    return a;
}

Answer plainAnswer(int status, std::string_view text) {
    Answer a;
    a.status = status;
    a.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
    // The newline is appended, so "forbidden" goes out as 10 bytes.
    a.body = std::string(text) + "\n";
    return a;
}

namespace {

Answer noContent() {
    Answer a;
    a.status = 204;
    return a;
}

Answer jsonAnswer(int status, std::string body) {
    Answer a;
    a.status = status;
    a.headers = {{"Content-Type", "application/json; charset=utf-8"}, {"Cache-Control", "no-store"}};
    a.body = std::move(body);
    return a;
}

// The envelope's second half: the operation's outcome as an HTTP answer.
Answer envelope(const ApiOp& op, const Request& req) {
    Reply r = op(req);
    // An error becomes 400 with {"error": text}; an ok without JSON becomes the fixed {"ok":true}.
    if (r.error) return jsonAnswer(400, json::answer(json::Json{{"error", *r.error}}) + "\n");
    if (!r.json) return jsonAnswer(200, "{\"ok\":true}\n");
    auto text = json::compact(*r.json);
    // A result that is not valid JSON leaves the body empty; the page reads that as {}.
    return jsonAnswer(200, text ? *text + "\n" : std::string());
}

// The value of one hex digit, or -1 for any other character, which unescapeQuery reads as "not an
// escape".
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form-style decoding: '+' is a space, % with two hex digits is one byte, and any other '%' stays
// as it is. For example, "a%2Fb+c%zz" gives "a/b c%zz". The decoded bytes are not checked as
// UTF-8.
std::string unescapeQuery(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

}  // namespace

// Walks the pairs left to right and gives the decoded value of the first pair whose decoded key
// equals name, so "a=1&a=2" gives "1". A key without '=' and an absent key both give an empty
// string.
std::string Request::param(std::string_view name) const {
    std::string_view q = query;
    while (!q.empty()) {
        size_t amp = q.find('&');
        std::string_view pair = q.substr(0, amp);
        // The last pair has no '&' after it, so q becomes empty and the loop ends after that pair.
        q = amp == std::string_view::npos ? std::string_view() : q.substr(amp + 1);
        size_t eq = pair.find('=');
        std::string key = unescapeQuery(pair.substr(0, eq));
        if (key == name) return eq == std::string_view::npos ? std::string() : unescapeQuery(pair.substr(eq + 1));
    }
    return {};
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
    // Texts of different lengths return at once; otherwise every byte is visited and the
    // differences are ORed, so the time depends only on the length.
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// ---- the route table ----

namespace {

Reply linkRoute(const Request& req) {
    // An over-cap request has no body, so it fails as bad data, the same as a body without a
    // string "url".
    auto rec = req.overCap ? std::nullopt : json::decodeRecord(req.body);
    std::string url;
    if (!rec || !json::readString(*rec, "url", url)) return Reply::fail(json::BadData);
    // Only https addresses ever reach the desktop.
    if (url.size() > 7 && url.rfind("https://", 0) == 0) {
        platform::openBrowser(url);
        return Reply::ok();
    }
    return Reply::fail("קישור לא תקין");
}

// Each of these paths gets a stub in handler, so refuseEarly treats it as an API path and demands
// the token even when its subsystem is absent.
const char* const ApiPaths[] = {"/api/ping",   "/api/state",  "/api/accept", "/api/draft",  "/api/saved",
                                "/api/save",   "/api/load",   "/api/delete", "/api/itemfile", "/api/play",
                                "/api/export", "/api/print",  "/api/pdf",    "/api/docx",   "/api/folder",
                                "/api/link",   "/api/news",   "/api/adseen", "/api/quit"};

}  // namespace

std::shared_ptr<const Handler> handler(std::function<void()> quit) {
    auto h = std::make_shared<Handler>();
    h->quit = quit;
    // Routes whose subsystems are not in this build answer with a clear message.
    for (const char* p : ApiPaths) h->routes.api[p] = [](const Request&) { return Reply::fail(NotBuilt); };
    // Listed as page routes with a fixed 404, so they go through the page table and the pool
    // rather than the fallback at the end of dispatch.
    for (const char* p : {"/play", "/kit"})
        h->routes.pages[p] = [](const Request&) { return plainAnswer(404, "404 page not found"); };

    // These assignments replace stubs, so they must come after the loop. addFileRoutes and
    // addDocxRoutes also run after it, so any route they set for a listed path takes that path's
    // place.
    h->routes.api["/api/ping"] = [](const Request&) { return Reply::ok(); };
    h->routes.api["/api/quit"] = [quit](const Request&) {
        // Answer first; the process ends a moment later.
        std::thread([quit] {
            // The 300 ms give the session time to write the ok before quit runs. The thread is
            // detached, so the route returns at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            quit();
        }).detach();
        return Reply::ok();
    };
    h->routes.api["/api/link"] = linkRoute;
    addFileRoutes(h->routes);
    addDocxRoutes(h->routes);
    // Filled once; every answer for "/" points at this string instead of copying it.
    h->mainPage = std::make_shared<const std::string>(fillPage(App.MainPage, std::nullopt, std::nullopt));
    return h;
}

std::optional<Answer> refuseEarly(const Handler& h, std::string_view method, std::string_view path,
                                  std::string_view host, std::string_view token) {
    // The Host header must equal Address exactly. This holds for page paths too, so any other host
    // gets 403 before anything else is checked.
    if (host != Address) return plainAnswer(403, "forbidden");
    if (h.routes.api.find(path) != h.routes.api.end()) {
        // The token test comes before the method test.
        if (!constantTimeEqual(token, Token)) return plainAnswer(403, "forbidden");
        // HEAD and every other method get 405 on API paths; page paths are left to dispatch
        // whatever the method.
        if (method != "GET" && method != "POST") return plainAnswer(405, "method");
    }
    return std::nullopt;
}

bool isQuick(const Handler& h, std::string_view path) {
    // /api/ping is the one API route answered inline. "/", "/alive" and unknown paths are also
    // answered inline. "/gosite" goes to the pool because it opens the browser.
    if (path == "/api/ping") return true;
    return h.routes.api.find(path) == h.routes.api.end() && h.routes.pages.find(path) == h.routes.pages.end() &&
           path != "/gosite";
}

Answer dispatch(const Handler& h, const Request& req) {
    // Order: the API table, the page table, then "/alive", "/gosite" and "/", with a 404 for
    // anything else.
    if (auto it = h.routes.api.find(req.path); it != h.routes.api.end()) return envelope(it->second, req);
    if (auto it = h.routes.pages.find(req.path); it != h.routes.pages.end()) return it->second(req);
    if (req.path == "/alive") return noContent();
    if (req.path == "/gosite") {
        platform::openBrowser(std::string(SiteURL) + "/");
        return noContent();
    }
    if (req.path != "/") return plainAnswer(404, "404 page not found");
    // The body stays empty; writeAnswer sends the shared main page in its place.
    Answer a = pageAnswer({});
    a.shared = h.mainPage;
    return a;
}

// ---- the connection loop ----

namespace {

using Stream = beast::tcp_stream;

asio::awaitable<beast::error_code> writeAnswer(Stream& stream, const Answer& a, unsigned version, bool keepAlive,
                                               bool head) {
    // buffer_body points at the answer's string without copying it, so the Answer must outlive the
    // write.
    http::response<http::buffer_body> res;
    res.version(version);
    res.result(static_cast<unsigned>(a.status));
    for (const auto& [k, v] : a.headers) res.set(k, v);
    const std::string& body = a.shared ? *a.shared : a.body;
    res.keep_alive(keepAlive);
    // Content-Length follows the body even for HEAD, which then sends no body; 204 and 304 carry
    // no length at all.
    if (a.status != 204 && a.status != 304) res.content_length(body.size());
    if (head || a.status == 204 || body.empty()) {
        res.body().data = nullptr;
        res.body().size = 0;
    } else {
        // The serializer only reads this memory; the cast suits buffer_body's non-const pointer.
        res.body().data = const_cast<char*>(body.data());
        res.body().size = body.size();
    }
    res.body().more = false;
    http::response_serializer<http::buffer_body> sr{res};
    auto [ec, n] = co_await http::async_write(stream, sr, asio::as_tuple(asio::use_awaitable));
    (void)n;
    co_return ec;
}

asio::awaitable<void> session(Stream stream, std::shared_ptr<const Handler> h, asio::thread_pool& pool) {
    beast::flat_buffer buffer;
    for (;;) {
        // A parser takes one message, so each request needs a fresh one. The buffer outlives the
        // loop, which keeps the bytes of a pipelined next request.
        http::request_parser<http::string_body> parser;
        parser.body_limit(BodyCap);
        parser.header_limit(HeaderCap);
        stream.expires_after(HeaderTime);
        auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        (void)n;
        bool overCap = false;
        if (ec == http::error::body_limit) {
            // A declared length past the cap: answered as a body that runs past it.
            overCap = true;
        } else if (ec) {
            // The client has left or stayed silent, so the connection closes without an answer.
            if (ec == http::error::end_of_stream || ec == asio::error::eof || ec == beast::error::timeout ||
                ec == asio::error::connection_reset || ec == asio::error::operation_aborted)
                break;
            Answer bad = ec == http::error::header_limit ? plainAnswer(431, "431 Request Header Fields Too Large")
                                                         : plainAnswer(400, "400 Bad Request");
            stream.expires_after(HeaderTime);
            // Version 11 is used because a bad header may carry no usable version. Keep-alive is
            // off because the connection ends here.
            co_await writeAnswer(stream, bad, 11, false, false);
            break;
        }
        // From here on, neither the body read nor the route work has a deadline.
        stream.expires_never();
        auto& hdr = parser.get();
        std::string_view target(hdr.target().data(), hdr.target().size());
        size_t q = target.find('?');
        Request req;
        req.method = std::string(hdr.method_string());
        // For example, "/api/saved?x=1" gives path "/api/saved" and query "x=1"; without a '?',
        // the query stays empty.
        req.path = std::string(target.substr(0, q));
        if (q != std::string_view::npos) req.query = std::string(target.substr(q + 1));
        std::string_view host(hdr[http::field::host].data(), hdr[http::field::host].size());
        std::string_view token(hdr["X-Token"].data(), hdr["X-Token"].size());
        bool head = hdr.method() == http::verb::head;
        unsigned version = hdr.version();

        // Every request that names the right host is a sign of life, refused token or not.
        if (host == Address) seen();
        if (auto refusal = refuseEarly(*h, req.method, req.path, host, token)) {
            // The unread body must not be taken for the next request: close after answering.
            co_await writeAnswer(stream, *refusal, version, false, head);
            break;
        }

        // The rest of the body is read only after refuseEarly has passed, so a refused client is
        // never sent 100 Continue.
        if (!overCap && !parser.is_done()) {
            if (hdr[http::field::expect] == "100-continue") {
                http::response<http::empty_body> cont{http::status::continue_, version};
                auto [wec, wn] = co_await http::async_write(stream, cont, asio::as_tuple(asio::use_awaitable));
                (void)wn;
                if (wec) break;
            }
            auto [bec, bn] = co_await http::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
            (void)bn;
            // A chunked body, or one longer than declared, passed the cap mid-read: the body is
            // dropped and the route still runs with overCap set.
            if (bec == http::error::body_limit) {
                overCap = true;
            } else if (bec == http::error::partial_message || bec == asio::error::eof ||
                       bec == asio::error::connection_reset) {
                // The connection ended mid-body, so there is no one to answer.
                break;
            } else if (bec) {
                // A body that breaks the framing rules (a bad chunk) gets the library's plain refusal.
                co_await writeAnswer(stream, plainAnswer(400, "400 Bad Request"), version, false, false);
                break;
            }
        }
        req.overCap = overCap;
        if (!overCap) req.body = std::move(parser.get().body());
        // An over-cap request leaves unread bytes on the stream, so its connection always closes
        // after the answer.
        bool keepAlive = !overCap && parser.get().keep_alive();

        Answer answer;
        if (isQuick(*h, req.path)) {
            answer = dispatch(*h, req);
        } else {
            // Route work runs on the pool; the connection resumes on its own thread when it is done.
            answer = co_await asio::co_spawn(
                pool,
                [&]() -> asio::awaitable<Answer> {
                    try {
                        // The lambda captures h and req by reference. This holds because the
                        // session waits for the pool work before it goes on.
                        co_return dispatch(*h, req);
                    } catch (const std::exception&) {
                        // A route's exception becomes a 500 answer instead of leaving the pool.
                        co_return plainAnswer(500, "500 Internal Server Error");
                    }
                },
                asio::use_awaitable);
        }
        auto wec = co_await writeAnswer(stream, answer, version, keepAlive, head);
        if (wec || !keepAlive) break;
    }
    // Close gently: a client still sending a body it was refused must get to read the answer,
    // which an abrupt close with unread data would destroy (the kernel answers with a reset).
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    // The drain reads in 64 KiB pieces. It ends at the first error, which may be the client's
    // close or this 3-second deadline, or after 2 × BodyCap = 80 MiB.
    stream.expires_after(std::chrono::seconds(3));
    std::size_t drained = 0;
    std::vector<char> sink(65536);
    while (drained < BodyCap * 2) {
        auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
        if (ec) break;
        drained += n;
    }
    stream.socket().close(ignored);
}

asio::awaitable<void> acceptLoop(tcp::acceptor& acceptor, std::shared_ptr<const Handler> h, asio::thread_pool& pool) {
    auto io = co_await asio::this_coro::executor;
    for (;;) {
        auto [ec, sock] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
        if (ec) {
            // The acceptor was closed or cancelled, so the loop ends and io.run can return once
            // the sessions finish.
            if (ec == asio::error::operation_aborted) co_return;
            // Out of descriptors and the like: wait a moment rather than spin.
            asio::steady_timer t(io, std::chrono::milliseconds(50));
            co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
            continue;
        }
        // Small answers go out without the Nagle delay. A failure to set the option is ignored,
        // because the next accept overwrites ec.
        sock.set_option(tcp::no_delay(true), ec);
        // Each session owns its socket and a copy of the handler pointer; it is detached, so
        // nothing waits for it.
        asio::co_spawn(io, session(Stream(std::move(sock)), h, pool), asio::detached);
    }
}

}  // namespace

void serve(tcp::acceptor& acceptor, std::shared_ptr<const Handler> h) {
    // The acceptor's executor must belong to an io_context; the cast does not check this.
    auto& io = static_cast<asio::io_context&>(acceptor.get_executor().context());
    // The pool lives until serve returns, and its destructor stops and joins its threads.
    asio::thread_pool pool(16);
    asio::co_spawn(io, acceptLoop(acceptor, h, pool), asio::detached);
    // The accept loop and every session run on this thread; run returns once they all end.
    io.run();
}

}  // namespace app
