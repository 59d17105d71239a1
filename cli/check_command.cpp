// check_command.cpp - `vyn check [HOSTHOME]`: every scene of every operator
// in an installation tree, and every object they name, read with the
// operators' own readers; each problem is listed.
#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include <sys/stat.h>

#include "app/arguments.h"
#include "app/installation_check.h"
#include "app/operator_library.h"
#include "cli/commands.h"
#include "hostsim/text.h"

namespace vyn::cli {

using namespace vyn::app;

// Gathers the scene file paths of all operators into a set, passes each path to checkSceneFile
// with the tree's objects directory, and prints every distinct problem text once before a summary
// line. The arguments are settled first, then the directory is tested, so nothing is read for a
// bad call. Usage errors and a missing directory leave as exceptions; the return value only tells
// whether problems were found.
int checkCommand(int argc, char** argv) {
    std::string home;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::printf("usage: vyn check [HOSTHOME]\n\n"
                        "Reads every scene file of vyn1..vyn5 in the installation tree (default: %s)\n"
                        "and every object file they name, as the operators read them, and lists each\n"
                        "file that does not read and why. Exit status 0 when all read, 1 otherwise.\n",
                        hostHome().c_str());
            return 0;
        }
        // The empty test guards arg[0]. A directory whose name starts with a dash has to be given
        // as ./-name.
        if (!arg.empty() && arg[0] == '-')
            throw UsageError("unknown flag " + std::string(arg) + " (see vyn check --help)");
        if (!home.empty()) throw UsageError("check takes one installation tree, got '" + std::string(arg) + "' too");
        // Refusing an empty argument lets an empty `home` mean "none given yet", both in the test
        // above and for the default below.
        if (arg.empty()) throw UsageError("check needs an installation tree, got ''");
        home = arg;
    }
    if (home.empty()) home = hostHome();
    // stat follows symbolic links, so a link to a directory is accepted.
    struct stat st {};
    if (::stat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw RunError("'" + home + "' is not a directory");

    // VYN2 plays the scene files of VYN1: each file is read once.
    std::set<std::string> files;
    for (const OperatorVariant& variant : allVariants())
        for (int number = 0; number < variant.sceneCount; ++number) files.insert(sceneFilePath(home, variant, number));
    // Holds the raw texts, so a problem met through several scenes is printed and counted once.
    std::set<std::string> reported;
    for (const std::string& file : files)
        for (const InstallationProblem& problem : checkSceneFile(file, objectsDirectory(home)))
            if (reported.insert(problem.text()).second)
                std::printf("%s\n", hostsim::printableText(problem.text()).c_str());
    std::printf("%zu scene files checked in %s: %s\n", files.size(), hostsim::printableText(home).c_str(),
                reported.empty()
                    ? "every file reads"
                    : (std::to_string(reported.size()) + (reported.size() == 1 ? " problem" : " problems")).c_str());
    return reported.empty() ? 0 : 1;
}

} // namespace vyn::cli
