// main.cpp - the vyn command: render transitions, describe operators, and
// author and inspect scene data.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/arguments.h"
#include "app/operator_library.h"
#include "cli/commands.h"
#include "hostsim/text.h"
#include "tools/gallery.h"
#include "tools/operator_texts.h"
#include "tools/scene_build.h"
#include "tools/scene_command.h"

namespace {

// Goes to standard output both for a request such as `vyn --help` and for a bare `vyn`; only the
// exit status that dispatch() returns differs.
void printHelp() {
    // The whole text is one printf format string, so a percent sign added to it must be written
    // twice.
    std::printf("usage: vyn COMMAND [arguments]\n\n"
                "VYN renders video transitions with the operators vyn1..vyn5, each a small\n"
                "animated 3D scene that carries picture A away and brings picture B in.\n\n"
                "commands:\n"
                "  render OP [flags]   render a transition (vyn help render lists every flag)\n"
                "  join A B -o OUT     join two clips with a transition, sound crossfaded (vyn help join)\n"
                "  info [OP]           the five operators, or one: scenes, settings, files\n"
                "  studio [OP]         tune a transition with its own panels in a browser (vyn help studio)\n"
                "  preset save|list|delete OP [NAME]  named settings (vyn help preset)\n"
                "  check [HOSTHOME]    every scene and object file of an installation, as the operators read them\n"
                "  scene build|dump    compile or print scene files (vyn help scene)\n"
                "  sheet OP -o FILE    a contact sheet of the operator's scenes (vyn help sheet)\n"
                "  gallery [OP] -o DIR a web page of looping previews of the scenes (vyn help gallery)\n"
                "  help [COMMAND]      this text, or a command's own\n"
                "  --version           the version of vyn and of each operator\n\n"
                "Scenes count from 1, as the scene files do, and can be named. Errors are\n"
                "one line starting with \"vyn: \"; exit status 0 success, 1 failure, 2 usage\n"
                "error, 128 + N after signal N (130 Ctrl-C, 143 termination).\n\n"
                "example:\n"
                "  vyn render vyn4 -o out/vyn4.y4m     A and B generated, 25 fields, 720x576\n");
}

// vyn's own version, then each operator's version text as its library
// reports it (or why it could not be asked).
void printVersion() {
    // Printed before any operator library is opened, so vyn's own version comes out whatever the
    // operators do.
    std::printf("vyn %s\n", VYN_VERSION);
    vyn::app::exportHostHome();
    for (const vyn::OperatorVariant& variant : vyn::allVariants()) {
        const std::string name = vyn::app::commandName(variant);
        // The try sits inside the loop: an operator that fails gets its reason in brackets on its
        // own line, the next ones are still asked, and the exit status stays 0.
        try {
            vyn::app::OperatorLibrary library(variant);
            bool found = false;
            // A missing tag and a tag with a null value both end as "(no version text)", hence the
            // two tests below. The text is printed while library is still in scope.
            const auto text = vyn::app::OperatorLibrary::tagValue(library.info(), 16, &found);
            std::printf("%s  %s\n", name.c_str(),
                        found && text ? reinterpret_cast<const char*>(text) : "(no version text)");
        } catch (const std::exception& error) {
            std::printf("%s  (%s)\n", name.c_str(), error.what());
        }
    }
}

// `vyn help COMMAND` runs the command's own --help.
int helpOf(std::string_view command, int argc, char** argv) {
    // dispatch() passes argv + 2, so args[0] is the command's name. For `vyn help render` argc is
    // 1 here and args becomes {"render", "--help"}, the same as for `vyn render --help`.
    std::vector<char*> args(argv, argv + argc);
    // An array, because the commands take char** and a string literal does not convert to char*.
    static char flag[] = "--help";
    // Added last, so further words stay in front of it: `vyn help scene build` runs scene with
    // "scene build --help".
    args.push_back(flag);
    // Counted after the push, so that the flag is included. No null pointer follows the last
    // entry, so count is the only bound.
    const int count = static_cast<int>(args.size());
    if (command == "render") return vyn::cli::renderCommand(count, args.data());
    if (command == "join") return vyn::cli::joinCommand(count, args.data());
    if (command == "info") return vyn::cli::infoCommand(count, args.data());
    if (command == "preset") return vyn::cli::presetCommand(count, args.data());
    if (command == "scene") return vyn::tools::sceneCommand(count, args.data());
    if (command == "sheet") return vyn::tools::sheetCommand(count, args.data());
    if (command == "gallery") return vyn::tools::galleryCommand(count, args.data());
    // The list in this message is kept by hand and has to follow the tests above.
    throw vyn::app::UsageError("no help on '" + std::string(command) +
                               "': commands are render, join, info, preset, scene, sheet, gallery");
}

// Returns the exit status; errors leave as exceptions that main() turns into a message and a
// status.
int dispatch(int argc, char** argv) {
    if (argc < 2) {
        printHelp();
        // No command at all counts as a usage error, so a script that lost its arguments does not
        // look successful.
        return 2;
    }
    const std::string_view command = argv[1];
    // Has to come before the next test, which also matches "help" and would print the general text
    // for `vyn help render`.
    if (command == "help" && argc > 2) return helpOf(argv[2], argc - 2, argv + 2);
    if (command == "--help" || command == "-h" || command == "help") {
        printHelp();
        return 0;
    }
    if (command == "--version" || command == "-V" || command == "version") {
        printVersion();
        return 0;
    }
    // Each command gets argv moved on by one, so its argv[0] is its own name: `vyn render vyn4`
    // arrives as argc 2, {"render", "vyn4"}.
    if (command == "render") return vyn::cli::renderCommand(argc - 1, argv + 1);
    if (command == "join") return vyn::cli::joinCommand(argc - 1, argv + 1);
    if (command == "info") return vyn::cli::infoCommand(argc - 1, argv + 1);
    if (command == "studio") return vyn::cli::studioCommand(argc - 1, argv + 1);
    if (command == "preset") return vyn::cli::presetCommand(argc - 1, argv + 1);
    if (command == "check") return vyn::cli::checkCommand(argc - 1, argv + 1);
    if (command == "scene") return vyn::tools::sceneCommand(argc - 1, argv + 1);
    if (command == "sheet") return vyn::tools::sheetCommand(argc - 1, argv + 1);
    if (command == "gallery") return vyn::tools::galleryCommand(argc - 1, argv + 1);
    throw vyn::app::UsageError("unknown command '" + std::string(command) + "' (see vyn --help)");
}

// Messages quote file names, flag values and what files hold: every control
// byte in them is escaped, so that the message stays one line and nothing
// reaches the terminal as a control sequence.
// Details below the message (a list of choices) keep their line feeds.
void printFailure(const char* message, const std::string& details = {}) {
    // The message is an argument and not the format, so a percent sign in a file name prints as it
    // is.
    std::fprintf(stderr, "vyn: %s\n", hostsim::printableText(message).c_str());
    // No line feed is added after the details; they must bring their own.
    if (!details.empty()) std::fprintf(stderr, "%s", hostsim::printableLines(details).c_str());
}

} // namespace

int main(int argc, char** argv) {
    // Set before dispatch(), so the writer is in place whichever command runs.
    vyn::tools::setTextsWriter(vyn::tools::writeOperatorTexts);
    try {
        return dispatch(argc, argv);
    } catch (const vyn::cli::Interrupted& error) {
        std::fprintf(stderr, "vyn: %s\n", error.what());
        // For example, SIGHUP is signal 1 and gives 129.
        return 128 + error.signal();
    } catch (const vyn::app::UsageError& error) {
        // The only handler that passes details on, such as a list of valid choices.
        printFailure(error.what(), error.details());
        return 2;
    } catch (const vyn::app::RunError& error) {
        printFailure(error.what());
        return 1;
    } catch (const std::exception& error) {
        // Handlers are tried in order, so this general one must stay last, or it would take the
        // exceptions above that derive from std::exception and lose their own statuses.
        printFailure(error.what());
        return 1;
    }
}
