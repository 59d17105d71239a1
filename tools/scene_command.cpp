// scene_command.cpp - the `scene` subcommand of vyn.
#include "tools/scene_command.h"

#include "tools/scene_build.h"

#include <iostream>
#include <sstream>
#include <string>

#include "hostsim/text.h"

namespace vyn::tools {

namespace {

// Runs `scene` by answering a request for help, passing build or dump on with the arguments
// shifted by one so that the subcommand becomes argv[0], or printing the usage with status 2.
// Results go straight to std::cout, while messages are held in memory and reach std::cerr after
// the subcommand returns. Help flags count at any position and prevent a build, but the bare word
// "help" counts only in first place, as later it may be a file name.
bool asksForHelp(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "help") return true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") return true;
    }
    return false;
}

void printUsage(std::ostream& out) {
    out << "usage: vyn scene build -o HOSTHOME SOURCE...   compile scene sources into an installation tree\n"
           "       vyn scene build -o HOSTHOME --texts data/texts/vyn_ops.txt SOURCE...\n"
           "                                               and the operators' texts with the scene names\n"
           "       vyn scene build --check SOURCE...       only check the sources\n"
           "       vyn scene dump FILE...                  print scene and object files as text\n"
           "  (vyn sheet OP draws an installed operator's scenes; HOSTHOME=TREE vyn sheet OP\n"
           "  draws those of a tree just built)\n";
}

} // namespace

int sceneCommand(int argc, char** argv) {
    if (asksForHelp(argc, argv)) {
        printUsage(std::cout);
        return 0;
    }
    std::string what = argc > 1 ? argv[1] : "";
    // Every error line starts with "vyn: ", like the rest of vyn's; messages
    // quote source files and file names, so they are escaped before they
    // reach the terminal.
    std::ostringstream messages;
    // Stays 2 when the subcommand is missing or unknown; build and dump replace it with their own
    // status.
    int status = 2;
    if (what == "build")
        status = withPrefixedLines("vyn: ", messages, [&](std::ostream& err) {
            return sceneBuildCommand(argc - 1, argv + 1, std::cout, err);
        });
    else if (what == "dump")
        status = withPrefixedLines(
            "vyn: ", messages, [&](std::ostream& err) { return sceneDumpCommand(argc - 1, argv + 1, std::cout, err); });
    else printUsage(messages);
    std::cerr << hostsim::printableLines(messages.str());
    return status;
}

} // namespace vyn::tools
