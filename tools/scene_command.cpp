// scene_command.cpp - the `scene` and `sheet` subcommands of vyn.
#include "tools/scene_command.h"

#include "tools/scene_build.h"
#include "tools/scene_preview.h"

#include <iostream>
#include <string>

namespace vyn::tools {

int sceneCommand(int argc, char** argv) {
    std::string what = argc > 1 ? argv[1] : "";
    if (what == "build") return sceneBuildCommand(argc - 1, argv + 1, std::cout, std::cerr);
    if (what == "dump") return sceneDumpCommand(argc - 1, argv + 1, std::cout, std::cerr);
    if (what == "preview") return scenePreviewCommand(argc - 1, argv + 1, std::cout, std::cerr);
    std::cerr << "usage: vyn scene build -o HOSTHOME SOURCE...   compile scene sources into an installation tree\n"
                 "       vyn scene build --check SOURCE...       only check the sources\n"
                 "       vyn scene dump FILE...                  print scene and object files as text\n"
                 "       vyn scene preview -o SHEET.png SCENE... draw scenes with test pictures\n";
    return 2;
}

int sheetCommand(int, char**) {
    std::cerr << "vyn sheet: contact sheets are not available in this build yet\n";
    return 2;
}

} // namespace vyn::tools
