// vyn_soak - a long run of each operator through the host, for memory.
//
//   vyn_soak [--fields N] [--size WxH] [OP...]
//
// Renders fields 0 .. N-1 (default 10,000) of one transition at 720 x 576
// (default) with each operator (default all five) and its default settings
// and scene from the installation tree, the fields handed back and dropped,
// as `vyn render` does without the output. Each operator runs in a process
// of its own; the table gives that process's peak resident set size after
// 100, 1,000, 10,000 ... fields, the host images still handed out, and the
// time per field. Memory that grows with the number of fields shows as a
// rising peak.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/arguments.h"
#include "app/default_pictures.h"
#include "app/media/sequence.h"
#include "app/operator_library.h"
#include "app/session.h"

namespace {

using namespace vyn;

long peakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss; // KiB on Linux
}

// Renders in this process and prints one line per checkpoint.
int soak(const OperatorVariant& variant, int fields, int width, int height) {
    app::SessionInputs inputs{std::make_unique<app::media::PictureClip>(app::defaultPictureA(width, height)),
                              std::make_unique<app::media::PictureClip>(app::defaultPictureB(width, height)), nullptr,
                              width, height};
    app::Session session(variant, std::move(inputs));
    session.setFieldSink([](const hostsim::Picture&) { return 0; });
    session.initialise(static_cast<uint32_t>(fields));
    const auto start = std::chrono::steady_clock::now();
    long checkpoint = 100;
    for (int i = 0; i < fields; ++i) {
        if (session.render(static_cast<uint32_t>(fields), static_cast<uint32_t>(i)) != 0) {
            std::fprintf(stderr, "%s: field %d failed: %s\n", app::commandName(variant).c_str(), i,
                         app::Session::lastLogLine().c_str());
            return 1;
        }
        if (i + 1 == checkpoint || i + 1 == fields) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::printf("%-5s %8d %12ld %12d %10.2f\n", app::commandName(variant).c_str(), i + 1, peakResidentKiB(),
                        hostsim::liveImages(), seconds * 1000.0 / (i + 1));
            std::fflush(stdout);
            checkpoint *= 10;
        }
    }
    session.release();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    int fields = 10000;
    int width = 720;
    int height = 576;
    std::vector<const OperatorVariant*> operators;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "--fields" && i + 1 < argc) {
                fields = static_cast<int>(app::parseRanged("--fields", argv[++i], 1, 10000000));
            } else if (arg == "--size" && i + 1 < argc) {
                app::parseSize("--size", argv[++i], width, height);
            } else if (const OperatorVariant* variant = app::findVariant(arg)) {
                operators.push_back(variant);
            } else {
                std::fprintf(stderr, "usage: vyn_soak [--fields N] [--size WxH] [vyn1..vyn5...]\n");
                return 2;
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vyn_soak: %s\n", error.what());
        return 2;
    }
    if (operators.empty()) operators = {&vyn1Variant(), &vyn2Variant(), &vyn3Variant(), &vyn4Variant(), &vyn5Variant()};

    std::printf("%d fields at %dx%d per operator\n", fields, width, height);
    std::printf("%-5s %8s %12s %12s %10s\n", "op", "fields", "peak KiB", "live images", "ms/field");
    std::fflush(stdout);
    int status = 0;
    for (const OperatorVariant* variant : operators) {
        const pid_t child = fork();
        if (child == 0) {
            try {
                _exit(soak(*variant, fields, width, height));
            } catch (const std::exception& error) {
                std::fprintf(stderr, "vyn_soak: %s\n", error.what());
                _exit(1);
            }
        }
        int result = 0;
        waitpid(child, &result, 0);
        if (!WIFEXITED(result) || WEXITSTATUS(result) != 0) status = 1;
    }
    return status;
}
