// vyn-scene-build: the scene compiler on its own, for the build of the
// installation tree (it runs before the vyn command exists).
//   vyn-scene-build -o HOSTHOME SOURCE...   as `vyn scene build`
//   vyn-scene-build dump FILE...            as `vyn scene dump`
//   vyn-scene-build preview ...             as `vyn scene preview`
#include "tools/scene_build.h"
#include "tools/scene_preview.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "dump")
        return vyn::tools::sceneDumpCommand(argc - 1, argv + 1, std::cout, std::cerr);
    if (argc > 1 && std::string(argv[1]) == "preview")
        return vyn::tools::scenePreviewCommand(argc - 1, argv + 1, std::cout, std::cerr);
    return vyn::tools::sceneBuildCommand(argc, argv, std::cout, std::cerr);
}
