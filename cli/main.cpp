// main.cpp - the vyn command: render transitions, describe operators, and
// author and inspect scene data.
#include <cstdio>
#include <exception>
#include <string_view>

#include "app/arguments.h"
#include "cli/commands.h"
#include "tools/gallery.h"
#include "tools/operator_texts.h"
#include "tools/scene_build.h"
#include "tools/scene_command.h"

namespace {

void printHelp() {
    std::printf(
        "usage: vyn COMMAND [arguments]\n\n"
        "VYN renders video transitions with the operators vyn1..vyn5, each a small\n"
        "animated 3D scene that carries picture A away and brings picture B in.\n\n"
        "commands:\n"
        "  render OP [flags]   render a transition (vyn render --help lists every flag)\n"
        "  join A B -o OUT     join two clips with a transition, sound crossfaded (vyn join --help)\n"
        "  info OP             the operator's tag list, settings, scenes and paths\n"
        "  studio [OP]         tune a transition with its own panels in a browser (vyn studio --help)\n"
        "  preset save|list|delete OP [NAME]  named settings (vyn preset --help)\n"
        "  scene build|dump    compile or print scene files (vyn scene --help)\n"
        "  sheet OP -o FILE    a contact sheet of the operator's scenes (vyn sheet --help)\n"
        "  gallery [OP] -o DIR a web page of looping previews of the scenes (vyn gallery --help)\n"
        "  help                this text\n\n"
        "example:\n"
        "  vyn render vyn4 -o out/vyn4.y4m     A and B generated, 25 fields, 720x576\n");
}

int dispatch(int argc, char** argv) {
    if (argc < 2) {
        printHelp();
        return 2;
    }
    const std::string_view command = argv[1];
    if (command == "--help" || command == "-h" || command == "help") {
        printHelp();
        return 0;
    }
    if (command == "render") return vyn::cli::renderCommand(argc - 1, argv + 1);
    if (command == "join") return vyn::cli::joinCommand(argc - 1, argv + 1);
    if (command == "info") return vyn::cli::infoCommand(argc - 1, argv + 1);
    if (command == "studio") return vyn::cli::studioCommand(argc - 1, argv + 1);
    if (command == "preset") return vyn::cli::presetCommand(argc - 1, argv + 1);
    if (command == "scene") return vyn::tools::sceneCommand(argc - 1, argv + 1);
    if (command == "sheet") return vyn::tools::sheetCommand(argc - 1, argv + 1);
    if (command == "gallery") return vyn::tools::galleryCommand(argc - 1, argv + 1);
    throw vyn::app::UsageError("unknown command '" + std::string(command) + "' (see vyn --help)");
}

} // namespace

int main(int argc, char** argv) {
    vyn::tools::setTextsWriter(vyn::tools::writeOperatorTexts);
    try {
        return dispatch(argc, argv);
    } catch (const vyn::app::UsageError& error) {
        std::fprintf(stderr, "vyn: %s\n", error.what());
        return 2;
    } catch (const vyn::app::RunError& error) {
        std::fprintf(stderr, "vyn: %s\n", error.what());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vyn: %s\n", error.what());
        return 1;
    }
}
