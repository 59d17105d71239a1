// server.h - the studio's web server: one page and its requests.
//
// Listens on 127.0.0.1 only. A page on 127.0.0.1 can still be reached from
// any web site the person visits, so every request must carry the session
// token (query "token", or header X-Studio-Token), else 403; the Host header
// must be 127.0.0.1, localhost or [::1] with the server's port (against DNS
// rebinding), else 403; a POST whose Origin is another site is refused (403).
// Bodies are bounded (413). Everything else is the Studio's answer.
#pragma once

#include <memory>
#include <string>

#include "studio/studio.h"

namespace vyn::studio {

// 32 lower-case hex digits from the system's random source.
std::string newSessionToken();

// Whether `host` (a Host header) names this machine's loopback with `port`.
bool loopbackHost(const std::string& host, int port);
// Whether `origin` (an Origin header) is this server's own; an absent
// Origin ("") is not a browser's cross-site request and passes.
bool sameOrigin(const std::string& origin, int port);

inline constexpr size_t kMaxRequestBody = 64 * 1024;

class StudioServer {
public:
    StudioServer(Studio& studio, std::string token);
    ~StudioServer();

    // Binds 127.0.0.1:port (0: a free port); false when it cannot.
    bool bind(int port);
    int port() const { return port_; }
    std::string url() const; // http://127.0.0.1:PORT/?token=...
    // Serves until stop() (from another thread or a signal handler's thread).
    void listen();
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

} // namespace vyn::studio
