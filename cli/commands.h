// commands.h - the subcommands of vyn. Each returns the exit status:
// 0 success, 1 a failure while running, 2 a usage error.
#pragma once

#include <stdexcept>
#include <string>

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
int presetCommand(int argc, char** argv); // argv[0] is "preset"

void printRenderHelp(const OperatorVariant& variant);

} // namespace vyn::cli
