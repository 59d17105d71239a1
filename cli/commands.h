// commands.h - the subcommands of vyn. Each returns the exit status:
// 0 success, 1 a failure while running, 2 a usage error.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/field_renderer.h"
#include "ops/variant.h"

namespace vyn::cli {

// A command ended by a signal (interrupt, termination request) after it
// cleaned up; vyn exits with 128 + the signal's number.
class Interrupted : public std::runtime_error {
public:
    Interrupted(int signal, const std::string& message) : std::runtime_error(message), signal_(signal) {}
    int signal() const { return signal_; }

private:
    int signal_;
};

int renderCommand(int argc, char** argv); // argv[0] is "render"
int infoCommand(int argc, char** argv);   // argv[0] is "info"
int studioCommand(int argc, char** argv); // argv[0] is "studio"
int presetCommand(int argc, char** argv); // argv[0] is "preset"
int joinCommand(int argc, char** argv);   // argv[0] is "join"

// The operator `op` and its setting flags (and --crf, --encoder-preset,
// --format, --alpha), read as vyn render reads them, for commands that bring
// their own clips.
struct RenderFlags {
    app::OperatorSetup setup;
    int crf = -1;
    std::string encoderPreset;
    std::string format;
    std::optional<std::string> texture;
};
RenderFlags parseOperatorFlags(std::string_view op, const std::vector<std::string>& flags);
// -1 when `arg` is not one of those flags, else how many values follow it
// (0 for "--flag=value").
int operatorFlagArity(std::string_view arg);
// The help lines of those flags, with `variant`'s defaults.
void printOperatorFlags(const OperatorVariant& variant);
int checkCommand(int argc, char** argv); // argv[0] is "check"

void printRenderHelp(const OperatorVariant& variant);

} // namespace vyn::cli
