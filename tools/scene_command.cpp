// scene_command.cpp - the `scene` subcommand of vyn.
#include "tools/scene_command.h"

#include "tools/scene_build.h"

#include <iostream>
#include <string>

namespace vyn::tools {

int sceneCommand(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "build") return sceneBuildCommand(argc - 1, argv + 1, std::cout, std::cerr);
    if (what == "dump") return sceneDumpCommand(argc - 1, argv + 1, std::cout, std::cerr);
    std::cerr << "usage: vyn scene build -o HOSTHOME SOURCE...   compile scene sources into an installation tree\n"
                 "       vyn scene build --check SOURCE...       only check the sources\n"
                 "       vyn scene dump FILE...                  print scene and object files as text\n"
                 "  (vyn sheet OP draws an installed operator's scenes; HOSTHOME=TREE vyn sheet OP\n"
                 "  draws those of a tree just built)\n";
    return 2;
}

} // namespace vyn::tools
