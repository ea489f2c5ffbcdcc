#pragma once
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/routes.h"

namespace app {

// The request handler: the route table with the main page assembled once.
struct Handler {
    Routes routes;
    std::shared_ptr<const std::string> mainPage;
    std::function<void()> quit;
};

// Builds the handler: binds every route and assembles the main page.
std::shared_ptr<const Handler> handler(std::function<void()> quit);

// The refusals made from the header alone, before any body is read: a foreign host, then for
// API routes a wrong token and a method other than GET and POST. Nothing when the request goes on.
std::optional<Answer> refuseEarly(const Handler& h, std::string_view method, std::string_view path,
                                  std::string_view host, std::string_view token);

// The answer of the route of req.path, once the request passed refuseEarly.
Answer dispatch(const Handler& h, const Request& req);

// Whether the route of path is cheap enough to answer on the connection's own thread.
bool isQuick(const Handler& h, std::string_view path);

// Serves HTTP on an open listener until serving fails. Route operations run on a pool of
// worker threads, so a long route never stalls other connections.
void serve(boost::asio::ip::tcp::acceptor& acceptor, std::shared_ptr<const Handler> h);

// Compares two texts in time that does not depend on where they first differ.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace app
