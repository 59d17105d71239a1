// field_renderer.cpp - one session per process, worker processes for more.
#include "app/field_renderer.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mman.h>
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

// Background colours of the two alpha passes (Y'CbCr words, byte 0 0xFF).
constexpr uint32_t kBlack = 0x008080FFu;
constexpr uint32_t kWhite = 0xFF8080FFu;

// A clip whose every frame is the picture the renderer hands in for the
// field being rendered.
class SlotClip final : public hostsim::ClipSource {
public:
    SlotClip(const hostsim::Picture* const* slot, int width, int height)
        : slot_(slot), width_(width), height_(height) {}
    int frameCount() const override { return 1 << 30; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool frame(uint32_t, hostsim::Picture& out) override {
        if (!*slot_) return false;
        out = **slot_;
        return true;
    }

private:
    const hostsim::Picture* const* slot_;
    int width_, height_;
};

class SessionRenderer final : public FieldRenderer {
public:
    SessionRenderer(const OperatorSetup& setup, int width, int height, uint32_t fieldCount)
        : setup_(setup), session_(*setup.variant, inputs(setup, width, height)) {
        if (setup.preset) loadPreset(session_, *setup.preset);
        session_.apply(setup.settings);
        if (setup.alpha) setBackground(kBlack);
        session_.initialise(fieldCount, setup.command);
    }

    void render(uint32_t count, uint32_t index, const hostsim::Picture& a, const hostsim::Picture& b,
                RenderedField& out) override {
        a_ = &a;
        b_ = &b;
        if (!setup_.alpha) {
            out.picture = session_.renderField(count, index, setup_.command);
        } else {
            setBackground(kBlack);
            overBlack_ = session_.renderField(count, index, setup_.command);
            setBackground(kWhite);
            const hostsim::Picture& overWhite = session_.renderField(count, index, setup_.command);
            solveAlpha(overBlack_, overWhite, out.rgba);
        }
        a_ = b_ = nullptr;
    }

private:
    SessionInputs inputs(const OperatorSetup& setup, int width, int height) {
        SessionInputs in;
        in.a = std::make_unique<SlotClip>(&a_, width, height);
        in.b = std::make_unique<SlotClip>(&b_, width, height);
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

    OperatorSetup setup_;
    const hostsim::Picture* a_ = nullptr;
    const hostsim::Picture* b_ = nullptr;
    Session session_;
    hostsim::Picture overBlack_;
};

// ---- worker processes ----

constexpr size_t kPictureBytes = size_t{4} * vyn::app::media::kMaxWidth * vyn::app::media::kMaxHeight;
constexpr size_t kSharedBytes = 3 * kPictureBytes; // A, B, the result

struct Job {
    uint32_t count, index;
    int32_t width, height;
};

struct Reply {
    int32_t status; // 0 rendered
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

void toShared(const hostsim::Picture& picture, unsigned char* at) {
    std::memcpy(at, picture.pixels.data(), picture.pixels.size() * 4);
}

void fromShared(const unsigned char* at, int width, int height, hostsim::Picture& picture) {
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    std::memcpy(picture.pixels.data(), at, picture.pixels.size() * 4);
}

[[noreturn]] void runWorker(int socket, unsigned char* shared, const OperatorSetup& setup) {
    std::unique_ptr<FieldRenderer> renderer;
    Job current{};
    hostsim::Picture a, b;
    RenderedField field;
    Job job{};
    while (readAll(socket, &job, sizeof job)) {
        Reply reply{};
        try {
            if (!renderer || job.width != current.width || job.height != current.height || job.count != current.count) {
                renderer.reset();
                renderer = inProcessRenderer(setup, job.width, job.height, job.count);
                current = job;
            }
            fromShared(shared, job.width, job.height, a);
            fromShared(shared + kPictureBytes, job.width, job.height, b);
            renderer->render(job.count, job.index, a, b, field);
            unsigned char* out = shared + 2 * kPictureBytes;
            if (setup.alpha) std::memcpy(out, field.rgba.data(), field.rgba.size());
            else toShared(field.picture, out);
        } catch (const std::exception& error) {
            reply.status = 1;
            std::strncpy(reply.message, error.what(), sizeof reply.message - 1);
        }
        if (!writeAll(socket, &reply, sizeof reply)) break;
    }
    ::_exit(0);
}

class WorkerRenderer final : public FieldRenderer {
public:
    WorkerRenderer(const WorkerProcesses::Worker& worker, int width, int height, uint32_t count, bool alpha)
        : worker_(worker), width_(width), height_(height), count_(count), alpha_(alpha) {}

    void render(uint32_t count, uint32_t index, const hostsim::Picture& a, const hostsim::Picture& b,
                RenderedField& out) override {
        toShared(a, worker_.shared);
        toShared(b, worker_.shared + kPictureBytes);
        const Job job{count, index, width_, height_};
        Reply reply{};
        if (!writeAll(worker_.socket, &job, sizeof job) || !readAll(worker_.socket, &reply, sizeof reply))
            throw RunError("a worker process ended unexpectedly");
        if (reply.status != 0) throw RunError(reply.message);
        const unsigned char* result = worker_.shared + 2 * kPictureBytes;
        if (alpha_) {
            out.rgba.assign(result, result + size_t{4} * width_ * height_);
        } else {
            fromShared(result, width_, height_, out.picture);
        }
        (void)count_;
    }

private:
    WorkerProcesses::Worker worker_;
    int32_t width_, height_;
    uint32_t count_;
    bool alpha_;
};

} // namespace

std::unique_ptr<FieldRenderer> inProcessRenderer(const OperatorSetup& setup, int width, int height,
                                                 uint32_t fieldCount) {
    return std::make_unique<SessionRenderer>(setup, width, height, fieldCount);
}

void solveAlpha(const hostsim::Picture& overBlack, const hostsim::Picture& overWhite, std::vector<uint8_t>& rgba) {
    const size_t count = overBlack.pixels.size();
    rgba.resize(count * 4);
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
            std::signal(SIGINT, SIG_IGN);
            std::signal(SIGTERM, SIG_DFL);
            std::signal(SIGHUP, SIG_IGN);
            ::close(sockets[0]);
            for (const Worker& other : workers_) ::close(other.socket);
            runWorker(sockets[1], worker.shared, setup);
        }
        ::close(sockets[1]);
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
