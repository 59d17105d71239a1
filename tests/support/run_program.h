// run_program.h - a program run as a person runs it, for the tests of the
// commands: in a directory of its own, with HOSTHOME set or unset, standard
// input from a file, standard output and error collected.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vyn::testing {

struct RunResult {
    int status = -1; // exit status; 128 + N after signal N; -1: it hung
    std::string out;
    std::string err;
};

inline std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Starts `program` with `args` in `dir`, with HOSTHOME set to `hostHome`
// (unset when empty) and standard input from `input` (or /dev/null); its
// standard output and error go to dir/.stdout and dir/.stderr.
inline pid_t startProgram(const std::string& program, const TempDir& dir, const std::vector<std::string>& args,
                          const std::string& hostHome, const std::string& input = "") {
    const std::string outPath = dir / ".stdout";
    const std::string errPath = dir / ".stderr";
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(126);
        const int in = ::open(input.empty() ? "/dev/null" : input.c_str(), O_RDONLY);
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (hostHome.empty()) ::unsetenv("HOSTHOME");
        else ::setenv("HOSTHOME", hostHome.c_str(), 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return child;
}

// Waits for a program started by startProgram and collects what it wrote.
// After `seconds` (0: no limit) it is killed, and the status is -1.
inline RunResult finishProgram(const TempDir& dir, pid_t child, int seconds = 0) {
    int status = 0;
    bool hung = false;
    if (seconds > 0) {
        int waited = 0;
        while (::waitpid(child, &status, WNOHANG) == 0) {
            if (++waited > seconds * 100) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                hung = true;
                break;
            }
            ::usleep(10000);
        }
    } else {
        ::waitpid(child, &status, 0);
    }
    RunResult result;
    result.status = hung ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    const std::string outPath = dir / ".stdout";
    const std::string errPath = dir / ".stderr";
    result.out = readText(outPath);
    result.err = readText(errPath);
    ::unlink(outPath.c_str());
    ::unlink(errPath.c_str());
    return result;
}

} // namespace vyn::testing
