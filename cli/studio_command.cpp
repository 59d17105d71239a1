// studio_command.cpp - `vyn studio`: choose, tune, preview and export a
// transition in a browser, with the operator's own settings panels.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "app/arguments.h"
#include "app/operator_library.h"
#include "cli/commands.h"
#include "studio/server.h"
#include "studio/studio.h"

// Runs the studio command from arguments to shutdown. studioCommand fills a StudioOptions from the
// command line, builds the Studio from it, binds a StudioServer on top, prints the URL and then
// listens until the server is stopped. SIGINT and SIGTERM reach the server through a file-level
// pointer, which is set just before the handlers are installed. Bad arguments end in UsageError,
// and failures to start in RunError.
extern char** environ;

namespace vyn::cli {

using app::UsageError;

namespace {

constexpr int kDefaultPort = 8422;

void printStudioHelp() {
    std::printf("usage: vyn studio [OP] [flags]\n\n"
                "Serves a page on 127.0.0.1 where a transition of OP (vyn1..vyn5, default vyn4)\n"
                "is chosen, tuned with the operator's own settings panels, scrubbed, played and\n"
                "exported. The URL it prints carries the session token the page needs.\n\n"
                "  --a FILE        clip A (PNG or Y4M); default: the generated picture A\n"
                "  --b FILE        clip B; default: the generated picture B\n"
                "  --media DIR     a folder whose PNG and Y4M files the page may choose (repeatable);\n"
                "                  no other file can be read or listed through the page\n"
                "  --out DIR       where exports are written (default: the current folder)\n"
                "  --size WxH      the field size (default 720x576)\n"
                "  --frames N      fields of the transition (default 25)\n"
                "  --port N        the port (default %d, or a free one when that is taken)\n"
                "  --open          open the page in the default browser\n",
                kDefaultPort);
}

// A signal handler receives only the signal number, so the server it must stop is found here. Null
// means there is nothing to stop.
studio::StudioServer* runningServer = nullptr;

void onSignal(int) {
    if (runningServer) runningServer->stop();
}

void openBrowser(const std::string& url) {
    for (const char* opener : {"/usr/bin/xdg-open", "/usr/bin/sensible-browser"}) {
        if (::access(opener, X_OK) != 0) continue;
        pid_t pid = 0;
        // The URL is passed as its own argument with no shell between, so its characters are not
        // interpreted on the way to the opener.
        char* const argv[] = {const_cast<char*>(opener), const_cast<char*>(url.c_str()), nullptr};
        if (::posix_spawn(&pid, opener, nullptr, nullptr, argv, environ) == 0) return;
    }
    std::fprintf(stderr, "vyn studio: no browser to open; open the URL above\n");
}

} // namespace

int studioCommand(int argc, char** argv) {
    studio::StudioOptions options;
    // -1 means no --port was given; 0 cannot serve for that because the flag accepts it.
    int port = -1;
    bool open = false;
    int i = 1;
    // The operator is recognised only as the first argument; a bare word later on is handled as a
    // flag.
    if (i < argc && argv[i][0] != '-') options.op = argv[i++];
    for (; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--help" || flag == "-h") {
            printStudioHelp();
            return 0;
        }
        if (flag == "--open") {
            open = true;
            continue;
        }
        // Flags that stand alone are handled above, so whatever remains takes the next argument as
        // its value, even one starting with a dash.
        if (i + 1 >= argc) throw UsageError(flag + " needs a value (vyn studio --help)");
        const std::string value = argv[++i];
        if (flag == "--a") options.a = value;
        else if (flag == "--b") options.b = value;
        else if (flag == "--media") options.folders.push_back(value);
        else if (flag == "--out") options.exportDir = value;
        else if (flag == "--size") app::parseSize(flag, value, options.width, options.height);
        else if (flag == "--frames")
            options.fields = static_cast<int>(app::parseRanged(flag, value, 2, studio::kMaxStudioFields));
        else if (flag == "--port") port = static_cast<int>(app::parseRanged(flag, value, 0, 65535));
        else throw UsageError("unknown flag " + flag + " (vyn studio --help)");
    }
    // Checked after the loop, so --help still works beside an unknown operator name.
    if (!app::findVariant(options.op)) throw UsageError("unknown operator '" + options.op + "' (vyn1 .. vyn5)");

    std::unique_ptr<studio::Studio> studio;
    try {
        studio = std::make_unique<studio::Studio>(options);
    } catch (const std::runtime_error& e) {
        throw app::RunError(e.what());
    }
    // Declared after studio, which it is built on, so it is also destroyed first.
    studio::StudioServer server(*studio, studio::newSessionToken());
    // A port the user chose is tried alone; only the default falls back, to port 0, where the
    // system picks a free one.
    const bool bound = port >= 0 ? server.bind(port) : (server.bind(kDefaultPort) || server.bind(0));
    if (!bound) throw app::RunError("cannot listen on 127.0.0.1:" + std::to_string(port));
    std::printf("vyn studio: %s\n", server.url().c_str());
    // Piped output is buffered, so without the flush a reader might not see the URL while the
    // server runs.
    std::fflush(stdout);
    if (open) openBrowser(server.url());
    runningServer = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    // By default, writing to a connection the browser has closed would raise SIGPIPE and end the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    server.listen();
    // The server is a local about to be destroyed, and the handlers stay installed, so the pointer
    // must not outlive it.
    runningServer = nullptr;
    return 0;
}

} // namespace vyn::cli
