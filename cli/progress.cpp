// progress.cpp - the progress line and the interrupt flag.
#include "cli/progress.h"

#include <csignal>
#include <cstdio>

#include <unistd.h>

namespace vyn::cli {

namespace {

// 0 means no signal yet, as real signal numbers are positive. This type can be written in a
// handler and read by normal code.
volatile std::sig_atomic_t interrupted = 0;

// Only stores the number, since printing or allocating is not allowed in a signal handler; the
// work loop has to poll the flag. A later signal replaces an earlier one.
void onInterrupt(int signal) { interrupted = signal; }

constexpr auto kTerminalInterval = std::chrono::milliseconds(100);
constexpr auto kLogInterval = std::chrono::seconds(5);

} // namespace

void catchInterrupts() {
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // Once caught, these signals no longer end the process by themselves.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
    // A closed pipe on standard output becomes a write error, not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
}

// Nothing here resets the flag, so once true this stays true.
bool interruptRequested() { return interrupted != 0; }

int interruptSignal() { return interrupted; }

// Standard error is tested because the progress goes there. last_ starts at start_, so the first
// line appears only after a full interval.
Progress::Progress(std::string label, int64_t total, bool quiet)
    : label_(std::move(label)), total_(total), quiet_(quiet), terminal_(::isatty(STDERR_FILENO) != 0),
      start_(std::chrono::steady_clock::now()), last_(start_) {}

// Ends a line left open when an exception unwinds, so the error message starts on its own line.
Progress::~Progress() { interrupt(); }

// With total 200, 50 done after 2 seconds gives 25.0 fps, 6 of 24 bar marks and "6 s left".
std::string Progress::line(int64_t done, double seconds) const {
    const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    char text[256];
    std::string bar;
    if (terminal_ && total_ > 0) {
        constexpr int width = 24;
        // The cap at total_ keeps width - filled from going negative, which would become a huge
        // string length.
        const int filled = static_cast<int>(width * std::min<int64_t>(done, total_) / total_);
        bar = "[" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(width - filled), '.') + "] ";
    }
    std::string total = total_ > 0 ? "/" + std::to_string(total_) : "";
    std::string left;
    if (total_ > 0 && fps > 0 && done < total_) {
        const long remaining = static_cast<long>(static_cast<double>(total_ - done) / fps + 0.5);
        left = ", " + std::to_string(remaining) + " s left";
    }
    std::snprintf(text, sizeof text, "%s: %s%lld%s frames, %.1f fps%s", label_.c_str(), bar.c_str(),
                  static_cast<long long>(done), total.c_str(), fps, left.c_str());
    return text;
}

void Progress::update(int64_t done) {
    if (quiet_) return;
    const auto now = std::chrono::steady_clock::now();
    // Early calls return before any formatting, so callers may report after every frame.
    if (now - last_ < (terminal_ ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(kTerminalInterval)
                                 : std::chrono::duration_cast<std::chrono::steady_clock::duration>(kLogInterval)))
        return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    if (terminal_) {
        // The carriage return redraws in place, and the escape sequence erases what a longer
        // previous line left behind.
        std::fprintf(stderr, "\r%s\033[K", line(done, seconds).c_str());
        open_ = true;
    } else {
        std::fprintf(stderr, "%s\n", line(done, seconds).c_str());
    }
}

// Ignores the interval, so the final count is shown even right after an update.
void Progress::finish(int64_t done) {
    if (quiet_) return;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (terminal_) {
        std::fprintf(stderr, "\r%s\033[K\n", line(done, seconds).c_str());
        open_ = false;
    } else {
        std::fprintf(stderr, "%s\n", line(done, seconds).c_str());
    }
}

void Progress::interrupt() {
    if (open_) std::fprintf(stderr, "\n");
    // Cleared so that a second call, such as the destructor's, prints nothing.
    open_ = false;
}

} // namespace vyn::cli
