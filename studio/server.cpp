// server.cpp - the studio's routes over cpp-httplib.
#include "studio/server.h"

#include <httplib.h>

#include <random>

#include "studio/json.h"
#include "studio/page.h"

namespace vyn::studio {

namespace {

// Parameters beyond this count are dropped by paramsOf before the Studio sees the request.
constexpr size_t kMaxParams = 32;

// Differences are gathered over the whole length with no early exit, so the time taken does not
// tell how many leading characters of a guessed token were right. A different length ends the
// comparison at once.
bool constantTimeEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

void refuse(httplib::Response& res, int status, const std::string& message) {
    res.status = status;
    res.set_content("{\"error\":" + jsonString(message) + "}", "application/json");
}

Params paramsOf(const httplib::Request& req) {
    Params params;
    for (const auto& [name, value] : req.params)
        if (params.size() < kMaxParams) params.emplace(name, value);
    return params;
}

void send(httplib::Response& res, const Reply& reply) {
    res.status = reply.status;
    res.set_content(reply.body, reply.type.c_str());
}

} // namespace

// Eight 32-bit words give four bytes each, and a byte gives two digits, high half first: 8 * 4 * 2
// = 32 digits.
std::string newSessionToken() {
    std::random_device source;
    std::string token;
    static constexpr char kHex[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        const uint32_t word = source();
        for (int k = 0; k < 4; ++k) {
            token += kHex[(word >> (k * 8 + 4)) & 0xF];
            token += kHex[(word >> (k * 8)) & 0xF];
        }
    }
    return token;
}

// An exact comparison, port included: with port 8080, "localhost:8080" passes while "localhost"
// and "localhost:80" do not.
bool loopbackHost(const std::string& host, int port) {
    const std::string suffix = ":" + std::to_string(port);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"})
        if (host == name + suffix) return true;
    return false;
}

bool sameOrigin(const std::string& origin, int port) {
    if (origin.empty()) return true;
    return origin.rfind("http://", 0) == 0 && loopbackHost(origin.substr(7), port);
}

// Keeps httplib out of the header. The Studio is held by reference and must outlive the server;
// port stays 0 until bind() fills it in.
struct StudioServer::Impl {
    Studio& studio;
    std::string token;
    httplib::Server server;
    int port = 0;

    Impl(Studio& s, std::string t) : studio(s), token(std::move(t)) {}
};

StudioServer::StudioServer(Studio& studio, std::string token)
    : impl_(std::make_unique<Impl>(studio, std::move(token))) {
    httplib::Server& server = impl_->server;
    // The handlers capture this raw pointer. The server that holds them is a member of the same
    // Impl, so they cannot outlive it.
    Impl* impl = impl_.get();
    server.set_payload_max_length(kMaxRequestBody);
    server.set_keep_alive_max_count(1000);
    // Runs before any route is looked up: Host first, then the token, then the origin. Returning
    // Handled sends the refusal as it stands and no route sees the request, so a newly added route
    // is covered without doing anything itself.
    server.set_pre_routing_handler([impl](const httplib::Request& req, httplib::Response& res) {
        if (!loopbackHost(req.get_header_value("Host"), impl->port)) {
            refuse(res, 403, "this server answers only to 127.0.0.1, localhost or [::1] with its port");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The query parameter wins; the header is read when the parameter is absent or empty.
        std::string given = req.get_param_value("token");
        if (given.empty()) given = req.get_header_value("X-Studio-Token");
        if (!constantTimeEqual(given, impl->token)) {
            refuse(res, 403, "the session token is missing or wrong: open the URL vyn studio printed");
            return httplib::Server::HandlerResponse::Handled;
        }
        // GET and HEAD skip the origin test, so a route that changes something on behalf of the
        // page belongs under POST.
        if (req.method != "GET" && req.method != "HEAD" && !sameOrigin(req.get_header_value("Origin"), impl->port)) {
            refuse(res, 403, "requests from another site are refused");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The same address gives a different picture or state later, so nothing may be cached. The
        // page's address carries the token, which a Referer header would otherwise pass along.
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Referrer-Policy", "no-referrer");
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Refusals and Studio errors already carry a JSON body, which must stay. This fills in the
    // errors that httplib raises itself with an empty body, such as an unknown path or an
    // oversized request.
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        if (res.status == 413) refuse(res, 413, "the request body is too large");
        else if (res.status == 404) refuse(res, 404, "no such page");
        else refuse(res, res.status, "bad request");
    });
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        // The exception's text is not passed to the page; it gets a fixed message.
        refuse(res, 500, "the request failed");
    });

    server.Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Security-Policy",
                       "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
                       "script-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
        res.set_content(studioPage(), "text/html; charset=utf-8");
    });
    // A request without the parameter yields an empty client name, which Studio::seen ignores and
    // Studio::openPanel refuses.
    const auto client = [](const httplib::Request& req) { return req.get_param_value("client"); };
    server.Get("/api/state", [impl, client](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.state(client(req)));
    });
    server.Post("/api/configure", [impl](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.configure(paramsOf(req)));
    });
    server.Get("/api/frame", [impl](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.frame(paramsOf(req)));
    });
    server.Post("/api/panel/open", [impl, client](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.openPanel(client(req), paramsOf(req)));
    });
    server.Post("/api/panel/action", [impl, client](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.panelAction(client(req), paramsOf(req)));
    });
    server.Post("/api/panel/answer", [impl, client](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.answer(client(req), paramsOf(req)));
    });
    server.Post("/api/leave", [impl, client](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.leave(client(req)));
    });
    server.Post("/api/play",
                [impl](const httplib::Request&, httplib::Response& res) { send(res, impl->studio.play()); });
    server.Get("/api/played", [impl](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.playedFrame(paramsOf(req)));
    });
    server.Post("/api/export", [impl](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.exportTo(paramsOf(req)));
    });
    server.Get("/api/preview",
               [impl](const httplib::Request&, httplib::Response& res) { send(res, impl->studio.preview()); });
    server.Get("/api/picture", [impl](const httplib::Request& req, httplib::Response& res) {
        send(res, impl->studio.picture(paramsOf(req)));
    });
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares that type.
StudioServer::~StudioServer() = default;

// Must succeed before url() and listen() are of use. With port 0 the system picks one and the
// chosen number is kept.
bool StudioServer::bind(int port) {
    if (port == 0) {
        port_ = impl_->server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
    } else {
        if (!impl_->server.bind_to_port("127.0.0.1", port)) return false;
        port_ = port;
    }
    // The pre-routing handler compares the Host header with this copy; left at 0, it would refuse
    // the address that url() gives.
    impl_->port = port_;
    return true;
}

std::string StudioServer::url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?token=" + impl_->token;
}

// Blocks the calling thread until stop(); the socket is the one bind() opened.
void StudioServer::listen() { impl_->server.listen_after_bind(); }

void StudioServer::stop() { impl_->server.stop(); }

} // namespace vyn::studio
