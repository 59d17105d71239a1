// vyn-scene-build: the scene compiler on its own, for the build of the
// installation tree (it runs before the vyn command exists).
//   vyn-scene-build -o HOSTHOME [--texts SHARED] SOURCE...   as `vyn scene build`
//   vyn-scene-build dump FILE...                             as `vyn scene dump`
#include "tools/operator_texts.h"
#include "tools/scene_build.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "dump")
        return vyn::tools::sceneDumpCommand(argc - 1, argv + 1, std::cout, std::cerr);
    vyn::tools::setTextsWriter(vyn::tools::writeOperatorTexts);
    return vyn::tools::sceneBuildCommand(argc, argv, std::cout, std::cerr);
}
