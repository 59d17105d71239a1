// progress.h - what a long command says while it runs, and how it stops.
//
// On a terminal, one line rewritten in place: a bar, frames done of the
// total, frames per second and the time left. Elsewhere (a log, a pipe), one
// line every few seconds. Nothing when quiet.
//
// An interrupt (Ctrl-C), a termination request or a hang-up sets a flag that
// the command polls between frames, so that it stops cleanly and removes its
// partial output; a closed pipe on standard output becomes a write error.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vyn::cli {

void catchInterrupts();
bool interruptRequested();

class Progress {
public:
    // `total` 0: not known yet (no bar, no time left).
    Progress(std::string label, int64_t total, bool quiet);
    ~Progress(); // ends a line left open
    void setTotal(int64_t total) { total_ = total; }
    void update(int64_t done);
    // The last line, then a line end (on a terminal).
    void finish(int64_t done);
    // Ends an open line before something else is said.
    void interrupt();

private:
    std::string line(int64_t done, double seconds) const;

    std::string label_;
    int64_t total_;
    bool quiet_;
    bool terminal_;
    bool open_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

} // namespace vyn::cli
