// field_renderer.cpp - one session per process, worker processes for more.
#include "app/field_renderer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <deque>
#include <utility>

#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/arguments.h"
#include "app/media/limits.h"
#include "app/presets.h"
#include "app/video/clip.h"
#include "colour/ycbcr.h"

namespace vyn::app {

namespace {

// How far below this process the workers run (workerNiceness).
constexpr int kWorkerNiceSteps = 8;
// Background colours of the two alpha passes (Y'CbCr words, byte 0 0xFF).
constexpr uint32_t kBlack = 0x008080FFu;
constexpr uint32_t kWhite = 0xFF8080FFu;

// A clip whose every frame is the picture the renderer holds for the field
// being rendered (and no frame outside a render). Where the renderer lends
// memory for it (`lend`, clip A: the slot's result), the first image asked
// for in a render is the picture copied there, so that the operator draws
// the field straight into the result; the slot's picture itself stays as
// it is for any other image of the clip.
class SlotClip final : public hostsim::ClipSource {
public:
    SlotClip(const uint32_t* const* slot, int width, int height, uint32_t** lend = nullptr)
        : slot_(slot), width_(width), height_(height), lend_(lend) {}
    int frameCount() const override { return 1 << 30; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool frame(uint32_t, hostsim::Picture& out) override {
        if (!*slot_) return false;
        out.width = width_;
        out.height = height_;
        out.pixels.assign(*slot_, *slot_ + static_cast<size_t>(width_) * height_);
        return true;
    }
    // The slot's picture stays as it is until the field is rendered.
    const uint32_t* view(uint32_t) override { return *slot_; }
    uint32_t* writableView(uint32_t) override {
        if (!*slot_ || !lend_ || !*lend_) return nullptr;
        uint32_t* words = std::exchange(*lend_, nullptr); // one image a render
        std::copy(*slot_, *slot_ + static_cast<size_t>(width_) * height_, words);
        return words;
    }

private:
    const uint32_t* const* slot_;
    int width_, height_;
    uint32_t** lend_;
};

// Where the pictures of one slot and its result are.
struct SlotMemory {
    uint32_t* a = nullptr;
    uint32_t* b = nullptr;
    unsigned char* result = nullptr; // width * height words, or 4 bytes a pixel with alpha
};

// Renders with its own session from the pictures of a slot into the slot's
// result; the memory is the renderer's own where none is given. As a
// FieldRenderer it renders a field when it is finished.
class SessionRenderer final : public FieldRenderer {
public:
    SessionRenderer(const OperatorSetup& setup, int width, int height, uint32_t fieldCount,
                    const SlotMemory* given = nullptr)
        : setup_(setup), width_(width), height_(height), session_(*setup.variant, inputs(setup, width, height)) {
        const size_t words = static_cast<size_t>(width) * height;
        for (int s = 0; s < kSlots; ++s) {
            if (given) {
                slots_[s] = given[s];
                continue;
            }
            own_[s].a.resize(words);
            own_[s].b.resize(words);
            own_[s].result.resize(words * 4);
            slots_[s] = SlotMemory{own_[s].a.data(), own_[s].b.data(), own_[s].result.data()};
        }
        if (setup.preset) loadPreset(session_, *setup.preset);
        session_.apply(setup.settings);
        if (setup.alpha) setBackground(kBlack);
        session_.initialise(fieldCount, setup.command);
        // The field goes to the slot's result: without alpha the operator
        // has drawn it there as clip A's image, unless it put another image;
        // with alpha the one over black waits for the one over white.
        if (!setup.alpha) {
            session_.setFieldWordsSink([this](const hostsim::FieldWords& field) {
                if (field.width != width_ || field.height != height_) {
                    wrongSize_ = true;
                    return 0;
                }
                unsigned char* result = slots_[current_].result;
                if (reinterpret_cast<const unsigned char*>(field.pixels) != result)
                    std::memcpy(result, field.pixels, static_cast<size_t>(width_) * height_ * 4);
                return 0;
            });
        } else {
            session_.setFieldSink([this](const hostsim::Picture& field) {
                if (field.width != width_ || field.height != height_) {
                    wrongSize_ = true;
                    return 0;
                }
                if (!overWhite_) overBlack_ = field;
                else solveAlpha(overBlack_, field, slots_[current_].result);
                return 0;
            });
        }
    }

    uint32_t* pictureA(int slot) override { return slots_[slot].a; }
    uint32_t* pictureB(int slot) override { return slots_[slot].b; }

    void start(int slot, uint32_t count, uint32_t index) override { started_.push_back({slot, count, index}); }

    RenderedField finish() override {
        if (started_.empty()) throw RunError("no field was started");
        const Started next = started_.front();
        started_.pop_front();
        return render(next.slot, next.count, next.index);
    }

    // Field `index` of `count` from the pictures of `slot`, now.
    RenderedField render(int slot, uint32_t count, uint32_t index) {
        const auto begin = std::chrono::steady_clock::now();
        current_ = slot;
        slotA_ = slots_[slot].a;
        slotB_ = slots_[slot].b;
        struct Clear {
            SessionRenderer& r;
            ~Clear() {
                r.slotA_ = r.slotB_ = nullptr;
                r.lendA_ = nullptr;
            }
        } clear{*this};
        RenderedField out;
        if (!setup_.alpha) {
            lendA_ = reinterpret_cast<uint32_t*>(slots_[slot].result);
            renderOne(count, index);
            out.words = reinterpret_cast<const uint32_t*>(slots_[slot].result);
        } else {
            overWhite_ = false;
            setBackground(kBlack);
            renderOne(count, index);
            overWhite_ = true;
            setBackground(kWhite);
            renderOne(count, index);
            out.rgba = slots_[slot].result;
        }
        out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        return out;
    }

private:
    SessionInputs inputs(const OperatorSetup& setup, int width, int height) {
        SessionInputs in;
        in.a = std::make_unique<SlotClip>(&slotA_, width, height, &lendA_);
        in.b = std::make_unique<SlotClip>(&slotB_, width, height);
        if (setup.backgroundClip) {
            try {
                in.background = video::openInputClip(*setup.backgroundClip, true).clip;
            } catch (const video::MediaError& error) {
                throw RunError(error.what());
            }
        }
        in.width = width;
        in.height = height;
        return in;
    }
    void setBackground(uint32_t colour) {
        SessionSettings background;
        background.words[Setting::backgroundColour] = colour;
        session_.apply(background);
    }
    void renderOne(uint32_t count, uint32_t index) {
        wrongSize_ = false;
        session_.renderField(count, index, setup_.command);
        if (wrongSize_) throw RunError("the operator handed back a field of another size");
    }

    struct Started {
        int slot;
        uint32_t count, index;
    };
    struct OwnMemory {
        std::vector<uint32_t> a, b;
        std::vector<unsigned char> result;
    };

    OperatorSetup setup_;
    int width_, height_;
    const uint32_t* slotA_ = nullptr; // the pictures the clips show, during a render
    const uint32_t* slotB_ = nullptr;
    uint32_t* lendA_ = nullptr; // where clip A's image may be drawn, during a render without alpha
    Session session_;
    OwnMemory own_[kSlots];
    SlotMemory slots_[kSlots];
    int current_ = 0;
    std::deque<Started> started_;
    hostsim::Picture overBlack_;
    bool overWhite_ = false;
    bool wrongSize_ = false;
};

// ---- worker processes ----

// A worker's shared memory: for each slot the pictures of A and B and the result.
constexpr size_t kPictureBytes = size_t{4} * vyn::app::media::kMaxWidth * vyn::app::media::kMaxHeight;
constexpr size_t kSharedBytes = 3 * FieldRenderer::kSlots * kPictureBytes;

SlotMemory sharedSlot(unsigned char* shared, int slot) {
    unsigned char* at = shared + static_cast<size_t>(3 * slot) * kPictureBytes;
    return {reinterpret_cast<uint32_t*>(at), reinterpret_cast<uint32_t*>(at + kPictureBytes), at + 2 * kPictureBytes};
}

// A job with this index sets the operator up for the size and count and
// renders nothing.
constexpr uint32_t kPrepare = UINT32_MAX;

struct Job {
    uint32_t count, index;
    int32_t width, height;
    int32_t slot;
};

struct Reply {
    int32_t status; // 0 done
    double seconds; // the operator's time
    char message[500];
};

bool writeAll(int fd, const void* data, size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// False at the end of the stream (or on an error).
bool readAll(int fd, void* data, size_t size) {
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

[[noreturn]] void runWorker(int socket, unsigned char* shared, const OperatorSetup& setup) {
    const SlotMemory slots[FieldRenderer::kSlots] = {sharedSlot(shared, 0), sharedSlot(shared, 1)};
    std::unique_ptr<SessionRenderer> renderer;
    Job current{};
    Job job{};
    while (readAll(socket, &job, sizeof job)) {
        Reply reply{};
        try {
            if (!vyn::app::media::sizeAllowed(job.width, job.height) || job.slot < 0 || job.slot >= FieldRenderer::kSlots)
                throw RunError("a worker was sent a job it cannot do");
            if (!renderer || job.width != current.width || job.height != current.height || job.count != current.count) {
                renderer.reset();
                renderer = std::make_unique<SessionRenderer>(setup, job.width, job.height, job.count, slots);
                current = job;
            }
            if (job.index != kPrepare) reply.seconds = renderer->render(job.slot, job.count, job.index).seconds;
        } catch (const std::exception& error) {
            reply.status = 1;
            std::strncpy(reply.message, error.what(), sizeof reply.message - 1);
        }
        if (!writeAll(socket, &reply, sizeof reply)) break;
    }
    // The pages of the shared memory are given back here, in every worker at
    // once, rather than one worker after another when the parent unmaps.
    ::madvise(shared, kSharedBytes, MADV_REMOVE);
    ::_exit(0);
}

// Jobs go to the worker in the order they are started; it answers each in
// turn, so the answers come back in that order too.
class WorkerRenderer final : public FieldRenderer {
public:
    WorkerRenderer(const WorkerProcesses::Worker& worker, int width, int height, uint32_t count, bool alpha)
        : worker_(worker), width_(width), height_(height), alpha_(alpha) {
        // Answered before the first field.
        const Job prepare{count, kPrepare, width_, height_, 0};
        send(prepare, -1);
    }
    // No more jobs come: the worker leaves once it has answered those sent,
    // so that its exit overlaps what the caller still does (the encoder's
    // flush) instead of waiting for the workers to be reaped.
    ~WorkerRenderer() override { ::shutdown(worker_.socket, SHUT_WR); }

    uint32_t* pictureA(int slot) override { return sharedSlot(worker_.shared, slot).a; }
    uint32_t* pictureB(int slot) override { return sharedSlot(worker_.shared, slot).b; }

    void start(int slot, uint32_t count, uint32_t index) override {
        send(Job{count, index, width_, height_, slot}, slot);
    }

    RenderedField finish() override {
        for (;;) {
            if (lost_ || waiting_.empty()) throw RunError("a worker process ended unexpectedly");
            const int slot = waiting_.front();
            waiting_.pop_front();
            Reply reply{};
            if (!readAll(worker_.socket, &reply, sizeof reply)) {
                lost_ = true;
                throw RunError("a worker process ended unexpectedly");
            }
            if (reply.status != 0) throw RunError(reply.message);
            if (slot < 0) continue; // set up
            RenderedField out;
            const unsigned char* result = sharedSlot(worker_.shared, slot).result;
            if (alpha_) out.rgba = result;
            else out.words = reinterpret_cast<const uint32_t*>(result);
            out.seconds = reply.seconds;
            return out;
        }
    }

private:
    void send(const Job& job, int slot) {
        if (lost_ || !writeAll(worker_.socket, &job, sizeof job)) lost_ = true;
        else waiting_.push_back(slot);
    }

    WorkerProcesses::Worker worker_;
    int32_t width_, height_;
    bool alpha_;
    std::deque<int> waiting_; // the slot of each job sent and not answered, -1 for the set-up
    bool lost_ = false;
};

} // namespace

// The encoder takes frames in order and its threads are the one stage that
// cannot be spread over more workers: when the workers take every core,
// x264 gets a share of them like any other thread and the whole pipeline
// runs at its pace (15 jobs were no faster than 8). A few steps of nice
// below this process let the encoder, the decoders and the conversions
// take the cores they need first; the workers fill the rest. Nothing else
// changes: with cores to spare the priority makes no difference.
int workerNiceness() { return std::min(19, ::getpriority(PRIO_PROCESS, 0) + kWorkerNiceSteps); }

std::unique_ptr<FieldRenderer> inProcessRenderer(const OperatorSetup& setup, int width, int height,
                                                 uint32_t fieldCount) {
    return std::make_unique<SessionRenderer>(setup, width, height, fieldCount);
}

void solveAlpha(const hostsim::Picture& overBlack, const hostsim::Picture& overWhite, std::vector<uint8_t>& rgba) {
    rgba.resize(overBlack.pixels.size() * 4);
    solveAlpha(overBlack, overWhite, rgba.data());
}

void solveAlpha(const hostsim::Picture& overBlack, const hostsim::Picture& overWhite, uint8_t* rgba) {
    const size_t count = overBlack.pixels.size();
    for (size_t i = 0; i < count; ++i) {
        const Bgr k = ycbcrToBgr(overBlack.pixels[i]);
        const Bgr w = ycbcrToBgr(overWhite.pixels[i]);
        const int k3[3] = {k.red, k.green, k.blue};
        const int w3[3] = {w.red, w.green, w.blue};
        // What the background adds: (1 - alpha) * 255 in every channel.
        int added = 0;
        for (int c = 0; c < 3; ++c) added += std::clamp(w3[c] - k3[c], 0, 255);
        const int alpha = 255 - (added + 1) / 3;
        uint8_t* p = &rgba[i * 4];
        for (int c = 0; c < 3; ++c)
            p[c] = alpha == 0 ? 0 : static_cast<uint8_t>(std::min(255, (k3[c] * 255 + alpha / 2) / alpha));
        p[3] = static_cast<uint8_t>(alpha);
    }
}

WorkerProcesses::WorkerProcesses(int count, const OperatorSetup& setup) : alpha_(setup.alpha) {
    for (int i = 0; i < count; ++i) {
        Worker worker;
        void* shared = ::mmap(nullptr, kSharedBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED)
            throw RunError(std::string("cannot map memory for a worker: ") + std::strerror(errno));
        worker.shared = static_cast<unsigned char*>(shared);
        int sockets[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) {
            ::munmap(shared, kSharedBytes);
            throw RunError(std::string("cannot connect a worker: ") + std::strerror(errno));
        }
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid < 0) {
            ::close(sockets[0]);
            ::close(sockets[1]);
            ::munmap(shared, kSharedBytes);
            throw RunError(std::string("cannot start a worker process: ") + std::strerror(errno));
        }
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::prctl(PR_SET_NAME, "vyn-worker");
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGHUP, SIG_IGN);
            ::close(sockets[0]);
            for (const Worker& other : workers_) ::close(other.socket);
            runWorker(sockets[1], worker.shared, setup);
        }
        ::close(sockets[1]);
        // Set here rather than in the worker, so it holds once this returns.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(pid), workerNiceness());
        worker.pid = pid;
        worker.socket = sockets[0];
        workers_.push_back(worker);
    }
}

WorkerProcesses::~WorkerProcesses() {
    for (Worker& worker : workers_) ::close(worker.socket); // the worker reads the end and leaves
    for (Worker& worker : workers_) {
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {}
        ::munmap(worker.shared, kSharedBytes);
    }
}

std::unique_ptr<FieldRenderer> WorkerProcesses::renderer(int i, int width, int height, uint32_t fieldCount) {
    return std::make_unique<WorkerRenderer>(workers_.at(static_cast<size_t>(i)), width, height, fieldCount, alpha_);
}

} // namespace vyn::app
