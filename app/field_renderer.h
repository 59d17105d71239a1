// field_renderer.h - transition fields rendered from pictures handed in,
// in this process or in worker processes.
//
// The operators are single-threaded and keep module state, and so does the
// stand-in host; one process holds one instance of each. Rendering on many
// cores therefore uses worker processes, each with its own operator library
// and stand-in host, forked before the parent starts any thread. A worker
// gets the pictures of A and B through shared memory and a short job record
// through a socket, renders the field with its own session and puts the
// result back into shared memory. The pictures are converted straight into
// that memory and the result converted straight out of it. Every field is rendered independently from
// the same settings, so the fields do not depend on which worker drew them.
//
// With alpha, each field is rendered twice, over black and over white, and
// the straight colour and alpha of every pixel are solved from the two.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "app/session.h"

namespace vyn::app {

// Everything a worker needs to set up the operator as the command asked.
struct OperatorSetup {
    const OperatorVariant* variant = nullptr;
    std::optional<std::string> preset; // saved settings to start from (vyn preset save)
    SessionSettings settings;          // flags that change them
    CommandOptions command;
    std::optional<std::string> backgroundClip;
    bool alpha = false;
};

// Where a rendered field is: the host's words (width * height), or with
// alpha straight R, G, B, A bytes per pixel. `seconds` is the time the
// operator took.
struct RenderedField {
    const uint32_t* words = nullptr;
    const uint8_t* rgba = nullptr;
    double seconds = 0;
};

// Renders fields from pictures in one of two slots, so that the caller
// converts the pictures of the next field, and the result of the last, while
// a worker renders: start a field in one slot, then finish the one before.
class FieldRenderer {
public:
    static constexpr int kSlots = 2;
    virtual ~FieldRenderer() = default;
    // Where the caller puts the pictures of A and B of a field in `slot`:
    // width * height words each, rows top to bottom (in a worker's shared
    // memory, so that they are not copied again on the way).
    virtual uint32_t* pictureA(int slot) = 0;
    virtual uint32_t* pictureB(int slot) = 0;
    // Field `index` of `count` from the pictures in `slot`, which stay in
    // use until the field is finished; at most one field a slot.
    virtual void start(int slot, uint32_t count, uint32_t index) = 0;
    // Waits for the earliest field started and not finished. Its result
    // stays valid until its slot is started again. Throws RunError when the
    // operator fails.
    virtual RenderedField finish() = 0;
};

// In this process (at most one at a time: the stand-in host is one per process).
std::unique_ptr<FieldRenderer> inProcessRenderer(const OperatorSetup& setup, int width, int height,
                                                 uint32_t fieldCount);

// Straight colour and alpha from a field over black and the same over
// white: alpha = 255 - (white - black), colour = black * 255 / alpha.
void solveAlpha(const hostsim::Picture& overBlack, const hostsim::Picture& overWhite, std::vector<uint8_t>& rgba);
// The same into `rgba`, 4 bytes for each pixel of the pictures.
void solveAlpha(const hostsim::Picture& overBlack, const hostsim::Picture& overWhite, uint8_t* rgba);

// The nice value workers run at: a few steps below this process's.
int workerNiceness();

class WorkerProcesses {
public:
    // Starts `count` workers. Call before the process starts any thread.
    WorkerProcesses(int count, const OperatorSetup& setup);
    ~WorkerProcesses(); // ends and reaps the workers
    WorkerProcesses(const WorkerProcesses&) = delete;
    WorkerProcesses& operator=(const WorkerProcesses&) = delete;

    int size() const { return static_cast<int>(workers_.size()); }
    pid_t pid(int i) const { return workers_.at(static_cast<size_t>(i)).pid; }
    // The renderer of worker `i`, for use by one thread at a time; one
    // renderer per worker. The worker starts setting up the operator at
    // once, while the caller goes on, and ends once the renderer is gone
    // and the fields started are answered.
    std::unique_ptr<FieldRenderer> renderer(int i, int width, int height, uint32_t fieldCount);

    struct Worker {
        pid_t pid = -1;
        int socket = -1;
        unsigned char* shared = nullptr;
    };

private:
    std::vector<Worker> workers_;
    bool alpha_ = false;
};

} // namespace vyn::app
