// scene_command.cpp - the `scene` and `sheet` subcommands of vyn.
#include "tools/scene_command.h"

#include "tools/scene_build.h"
#include "tools/scene_preview.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>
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

namespace {

// Scene files of each operator; VYN2 plays the scenes of VYN1.
struct OperatorScenes {
    const char* name;
    const char* prefix;
    int count;
};
constexpr OperatorScenes kOperatorScenes[] = {
    {"vyn1", "vyn1", 14}, {"vyn2", "vyn1", 14}, {"vyn3", "vyn3", 10}, {"vyn4", "vyn4", 13}, {"vyn5", "vyn5", 13},
};

std::string installationTree() {
    const char* home = std::getenv("HOSTHOME");
    if (home != nullptr && *home != 0) return home;
    return VYN_TOOLS_BUILT_HOSTHOME;
}

} // namespace

int sheetCommand(int argc, char** argv) {
    std::string op = argc > 1 ? argv[1] : "";
    for (char& c : op) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const OperatorScenes* scenes = nullptr;
    for (const OperatorScenes& o : kOperatorScenes)
        if (op == o.name) scenes = &o;
    if (scenes == nullptr) {
        std::cerr << "usage: vyn sheet OP -o SHEET.png [--frames N] [--size WxH]\n"
                     "  OP is vyn1 .. vyn5; one row per scene of the operator, drawn with test pictures\n"
                     "  (as vyn scene preview) from $HOSTHOME or the tree the build made\n";
        return 2;
    }
    std::string root = installationTree() + "/programs/vyn";
    std::vector<std::string> args{"preview", "--objects", root + "/objects"};
    for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
    for (int n = 1; n <= scenes->count; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/scenes/%s_%02d.sce", scenes->prefix, n);
        args.push_back(root + name);
    }
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    return scenePreviewCommand(static_cast<int>(pointers.size()), pointers.data(), std::cout, std::cerr);
}

} // namespace vyn::tools
