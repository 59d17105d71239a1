// vyn-scene-build: the scene compiler on its own, for the build of the
// installation tree (it runs before the vyn command exists).
//   vyn-scene-build -o HOSTHOME [--texts SHARED] SOURCE...
//                                           as `vyn scene build`; with --texts
//                                           also the operators' texts
//                                           (programs/vyn/texts/vynN.txt)
//   vyn-scene-build dump FILE...            as `vyn scene dump`
#include "tools/operator_texts.h"
#include "tools/scene_build.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "dump")
        return vyn::tools::sceneDumpCommand(argc - 1, argv + 1, std::cout, std::cerr);
    std::vector<char*> args(argv, argv + argc);
    std::string texts;
    std::string hostHome;
    for (size_t i = 1; i < args.size(); ++i) {
        if (std::string(args[i]) == "--texts" && i + 1 < args.size()) {
            texts = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            --i;
        } else if (std::string(args[i]) == "-o" && i + 1 < args.size()) {
            hostHome = args[i + 1];
        }
    }
    if (texts.empty())
        return vyn::tools::sceneBuildCommand(static_cast<int>(args.size()), args.data(), std::cout, std::cerr);
    vyn::tools::BuildRequest request;
    request.hostHome = hostHome;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string arg = args[i];
        if (arg == "-o") ++i;
        else request.sources.push_back(arg);
    }
    if (hostHome.empty() || request.sources.empty()) {
        std::cerr << "usage: vyn-scene-build -o HOSTHOME [--texts SHARED] SOURCE...\n";
        return 2;
    }
    vyn::tools::SceneTitles titles;
    if (vyn::tools::buildScenes(request, std::cerr, &titles) != 0) return 1;
    return vyn::tools::writeOperatorTexts(hostHome, texts, titles, std::cerr) ? 0 : 1;
}
