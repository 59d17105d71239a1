// scene_command.h - the vyn subcommands that author and inspect scene data.
#pragma once

namespace vyn::tools {

// `vyn scene ...` (build, dump); argv[0] is "scene". Returns the exit status.
int sceneCommand(int argc, char** argv);

// `vyn sheet OP -o sheet.png` (tools/contact_sheet.h); argv[0] is "sheet".
// Returns the exit status.
int sheetCommand(int argc, char** argv);

} // namespace vyn::tools
