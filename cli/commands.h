// commands.h - the subcommands of vyn. Each returns the exit status:
// 0 success, 1 a failure while running, 2 a usage error.
#pragma once

#include "ops/variant.h"

namespace vyn::cli {

int renderCommand(int argc, char** argv); // argv[0] is "render"
int infoCommand(int argc, char** argv);   // argv[0] is "info"
int studioCommand(int argc, char** argv); // argv[0] is "studio"
int presetCommand(int argc, char** argv); // argv[0] is "preset"

void printRenderHelp(const OperatorVariant& variant);

} // namespace vyn::cli
