// plugin.cpp - a VYN operator as a frei0r transition (a "mixer2" plug-in).
//
// Built once per operator (VYN_FREI0R_OPERATOR is 1..5) as vynN.so, which
// frei0r hosts such as MLT list as frei0r.vynN. The plug-in keeps the
// parameters and hands each frame to the instance's render process
// (vyn-frei0r-worker, frei0r/channel.h), which drives the operator library
// through its C ABI. Calls on one instance are serialised by its mutex;
// instances are independent and may run in parallel.
//
// When the render process cannot be had, or the installation tree is
// missing, the plug-in says so once on standard error and passes picture A
// through unchanged.
extern "C" {
#include <frei0r.h>
}

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "frei0r/channel.h"
#include "frei0r/parameters.h"

#ifndef VYN_FREI0R_OPERATOR
#error "VYN_FREI0R_OPERATOR names the operator (1..5)"
#endif

// Carries a host's frei0r calls to a render process and brings its pictures back. The exported
// functions find the Instance behind the handle; those that set, get or update take its mutex
// first. Setting a parameter only stores it: the first update starts the process, and each update
// copies parameters and both pictures into shared memory, sends a request and waits for the reply.
// If the process cannot be started or ends early, the instance stays broken and passes A through
// for the rest of its life, while a failure it reports in a reply affects that frame alone.
extern char** environ;

namespace vyn::frei0r {
namespace {

constexpr const char* kWorkerName = "vyn-frei0r-worker";

const OperatorVariant& variant() {
    switch (VYN_FREI0R_OPERATOR) {
    case 1: return vyn1Variant();
    case 2: return vyn2Variant();
    case 3: return vyn3Variant();
    case 4: return vyn4Variant();
    default: return vyn5Variant();
    }
}

const char* pluginName() {
    // Static, so that the pointer returned stays valid after the call.
    static const std::string name = "vyn" + std::to_string(VYN_FREI0R_OPERATOR);
    return name.c_str();
}

// Says `text` on standard error once per process.
void sayOnce(std::atomic<bool>& said, const std::string& text) {
    // exchange sets the flag and returns its old value in one step, so of several threads arriving
    // together just one prints.
    if (!said.exchange(true)) std::fprintf(stderr, "%s: %s\n", pluginName(), text.c_str());
}
// These two conditions concern the installation and not one instance, so their flags are shared by
// all instances of this plug-in; other messages go through sayOnceHere.
std::atomic<bool> saidNoWorker{false};
std::atomic<bool> saidNoTree{false};

// "/a/b.so" gives "/a" and a bare "b.so" gives ".". A file directly under the root gives an empty
// text, which still forms an absolute path once findWorker appends "/../vyn/".
std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The render process: in lib/vyn/ beside the lib/frei0r-1/ this plug-in
// lives in (the build makes the same layout), the plug-in's own path taken
// with its links resolved, so that a link to it elsewhere finds it as well.
std::string findWorker() {
    Dl_info info{};
    // dladdr reports which loaded file holds the given address; the address of a function in this
    // library yields the plug-in's own path. It returns 0 on failure.
    if (::dladdr(reinterpret_cast<void*>(&findWorker), &info) == 0 || !info.dli_fname) return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved)) return {};
    // For example, /usr/lib/frei0r-1/vyn1.so leads to /usr/lib/frei0r-1/../vyn/vyn-frei0r-worker.
    const std::string candidate = directoryOf(resolved) + "/../vyn/" + kWorkerName;
    return ::access(candidate.c_str(), X_OK) == 0 ? candidate : std::string();
}

// One transition in the host, with sole ownership of its process, socket and memory mapping; a
// copy would release them twice, so copying is deleted. It does not lock by itself: whoever calls
// update or parameters must hold the mutex.
class Instance {
public:
    Instance(unsigned width, unsigned height)
        : width_(width), height_(height), parameters_(defaultParameters(variant())) {}
    // Blocks until the render process has exited.
    ~Instance() { stop(); }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    std::mutex mutex;
    RawParameters& parameters() { return parameters_; }

    void update(const uint32_t* a, const uint32_t* b, uint32_t* out);

private:
    bool start();
    void stop();
    void passThrough(const uint32_t* a, uint32_t* out) const {
        std::memcpy(out, a, static_cast<size_t>(width_) * height_ * 4);
    }
    // Valid only while memory_ is mapped. The header takes 832 bytes, 792 rounded up to a multiple
    // of 64; at 1920 x 1080 a picture takes 8294400 bytes, so A starts at 832, B at 8295232 and
    // the output at 16589632.
    uint32_t* picture(int n) const {
        return reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(memory_) + pictureOffset(n, width_, height_));
    }
    // The whole text is the key: the same complaint on every frame is printed once, a different
    // one is printed as well.
    void sayOnceHere(const std::string& text) {
        if (said_.insert(text).second) std::fprintf(stderr, "%s: %s\n", pluginName(), text.c_str());
    }

    unsigned width_;
    unsigned height_;
    RawParameters parameters_;
    // True once a start was tried, whether or not it succeeded.
    bool started_ = false;
    bool broken_ = false; // the render process could not be had: pass A through
    pid_t pid_ = -1;
    int socket_ = -1;
    void* memory_ = nullptr;
    std::set<std::string> said_; // messages of this instance already said
};

// Sets up memory, then socket, then process, and gives false at the first step that fails. Local
// descriptors are closed on each of these ways out; a mapping already made stays in memory_ until
// stop releases it.
bool Instance::start() {
    // Set before anything can fail, so that update does not repeat a failed start on each frame.
    started_ = true;
    const std::string worker = findWorker();
    if (worker.empty()) {
        sayOnce(saidNoWorker, std::string(kWorkerName) + " not found in ../vyn beside the plug-in's directory: "
                                                         "picture A passes through");
        return false;
    }
    const size_t size = sharedSize(width_, height_);
    const int memoryFd = ::memfd_create("vyn-frei0r", MFD_CLOEXEC);
    // A new memfd is empty. It must get its full size before use, since touching mapped pages
    // beyond the end of the file raises a bus error.
    if (memoryFd < 0 || ::ftruncate(memoryFd, static_cast<off_t>(size)) != 0) {
        if (memoryFd >= 0) ::close(memoryFd);
        sayOnceHere(std::string("no shared memory for the frame: ") + std::strerror(errno));
        return false;
    }
    // MAP_SHARED makes each side see the other's writes. The mapping lasts after its descriptor is
    // closed.
    memory_ = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, memoryFd, 0);
    if (memory_ == MAP_FAILED) {
        // stop tests for null, so MAP_FAILED must not stay in the member.
        memory_ = nullptr;
        ::close(memoryFd);
        sayOnceHere(std::string("no shared memory for the frame: ") + std::strerror(errno));
        return false;
    }
    int sockets[2];
    // A SOCK_SEQPACKET socket keeps message boundaries, so one recv yields one whole Reply, and it
    // reports the end when the other side closes. Close-on-exec keeps this end out of other
    // processes the host starts; a copy held there would hide the end from the render process, and
    // stop would wait for it in vain.
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) != 0) {
        ::close(memoryFd);
        sayOnceHere(std::string("no socket for the render process: ") + std::strerror(errno));
        return false;
    }
    // Above the numbers the process expects them at, so that moving one
    // into place never overwrites the other.
    const int highMemory = ::fcntl(memoryFd, F_DUPFD_CLOEXEC, 10);
    // F_DUPFD_CLOEXEC takes the lowest free number from 10 up. With the memory at 3 and the socket
    // at 5, moving 5 to 3 directly would close the memory before it reached 4.
    const int highSocket = ::fcntl(sockets[1], F_DUPFD_CLOEXEC, 10);
    ::close(memoryFd);
    ::close(sockets[1]);
    // Both duplications were tried before this test, so either one may be open and need closing.
    if (highMemory < 0 || highSocket < 0) {
        if (highMemory >= 0) ::close(highMemory);
        if (highSocket >= 0) ::close(highSocket);
        ::close(sockets[0]);
        sayOnceHere(std::string("no descriptors for the render process: ") + std::strerror(errno));
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes at 3 and 4 do not carry the close-on-exec flag and survive into the
    // render process; the high-numbered ones close there at exec.
    posix_spawn_file_actions_adddup2(&actions, highSocket, kSocketDescriptor);
    posix_spawn_file_actions_adddup2(&actions, highMemory, kMemoryDescriptor);
    const std::string number = std::to_string(VYN_FREI0R_OPERATOR);
    const std::string w = std::to_string(width_);
    const std::string h = std::to_string(height_);
    char* argv[] = {const_cast<char*>(worker.c_str()), const_cast<char*>(number.c_str()), const_cast<char*>(w.c_str()),
                    const_cast<char*>(h.c_str()), nullptr};
    // posix_spawn returns the error number itself, which is why the message below uses spawned and
    // not errno.
    const int spawned = ::posix_spawn(&pid_, worker.c_str(), &actions, nullptr, argv, environ);
    // The child has its own copies by now. This side's copy of its socket must be closed next:
    // while it stayed open, recv in update would not see the end if the process died.
    posix_spawn_file_actions_destroy(&actions);
    ::close(highSocket);
    ::close(highMemory);
    if (spawned != 0) {
        ::close(sockets[0]);
        pid_ = -1;
        sayOnceHere("cannot start " + worker + ": " + std::strerror(spawned));
        return false;
    }
    socket_ = sockets[0];
    return true;
}

// Closing comes before waiting, because a process still waiting for a request would not exit. The
// members are reset, so the second call, from the destructor after a failed update, finds nothing
// left to do.
void Instance::stop() {
    if (socket_ >= 0) ::close(socket_); // the render process ends when it reads the end
    socket_ = -1;
    if (pid_ > 0) {
        int status = 0;
        // Collects the exit status so that no zombie remains. A signal merely interrupts the wait;
        // other errors end it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    }
    pid_ = -1;
    if (memory_) ::munmap(memory_, sharedSize(width_, height_));
    memory_ = nullptr;
}

// Renders one frame into out while the caller holds the mutex. Without A or out nothing is
// written; without B, A stands in for it.
void Instance::update(const uint32_t* a, const uint32_t* b, uint32_t* out) {
    if (!a || !out) return;
    if (!b) b = a;
    if (!started_ && !start()) broken_ = true;
    if (broken_) {
        passThrough(a, out);
        return;
    }
    const size_t bytes = static_cast<size_t>(width_) * height_ * 4;
    // Header and pictures must be complete before the request is sent, since the request tells the
    // process to read them. The whole block is copied each time, so a changed parameter takes
    // effect with the next frame.
    reinterpret_cast<Shared*>(memory_)->parameters = parameters_;
    std::memcpy(picture(kPictureA), a, bytes);
    std::memcpy(picture(kPictureB), b, bytes);
    const Request request{kRender};
    Reply reply{};
    ssize_t got = -1;
    // MSG_NOSIGNAL turns writing to a dead process into an error; the default SIGPIPE would end
    // the host.
    if (::send(socket_, &request, sizeof request, MSG_NOSIGNAL) == sizeof request) {
        // Waits as long as the rendering takes; a signal restarts the wait.
        do got = ::recv(socket_, &reply, sizeof reply, 0);
        while (got < 0 && errno == EINTR);
    }
    // got stays -1 when the send failed, is 0 when the process closed its end, and is otherwise
    // the length of the message. Only a full Reply, 504 bytes, is accepted.
    if (got != sizeof reply) {
        sayOnceHere("the render process ended: picture A passes through from here on");
        stop();
        // stop has unmapped the shared memory, so no later update may reach picture(); this flag
        // sends them all to passThrough.
        broken_ = true;
        passThrough(a, out);
        return;
    }
    // Ends the text within the array whatever bytes arrived, as it is printed as a C string below.
    reply.message[sizeof reply.message - 1] = '\0';
    switch (reply.status) {
    case Status::rendered:
        std::memcpy(out, picture(kPictureOut), bytes);
        // A rendered frame can still bring a message, such as a refused parameter value.
        if (reply.message[0]) sayOnceHere(reply.message);
        break;
    // Does not mark the instance broken: the next frame asks the process again.
    case Status::noTree:
        sayOnce(saidNoTree, reply.message);
        passThrough(a, out);
        break;
    // Takes Status::failed and any value the enum does not name.
    default:
        sayOnceHere(reply.message);
        passThrough(a, out);
        break;
    }
}

Instance* instanceOf(f0r_instance_t handle) { return static_cast<Instance*>(handle); }

// Null for an index outside the table; the three parameter functions below then return without
// touching the caller's memory.
const ParameterInfo* parameterAt(int index) {
    const auto& table = parametersOf(variant());
    if (index < 0 || static_cast<size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<size_t>(index)];
}

} // namespace
} // namespace vyn::frei0r

using namespace vyn::frei0r;

extern "C" {

__attribute__((visibility("default"))) int f0r_init(void) { return 1; }

__attribute__((visibility("default"))) void f0r_deinit(void) {}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    // The host receives bare pointers to these texts, so they are static and last as long as the
    // library.
    static const std::string name = variant().name;
    static const std::string explanation =
        std::string("VYN transition ") + variant().name + ": an animated 3D scene carries A away and brings B in";
    info->name = name.c_str();
    info->author = "VYN";
    info->plugin_type = F0R_PLUGIN_TYPE_MIXER2;
    // Matches the byte order of the shared pictures, red first and alpha last, so update can copy
    // them unconverted.
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = static_cast<int>(parametersOf(variant()).size());
    info->explanation = explanation.c_str();
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t* info, int index) {
    const ParameterInfo* parameter = parameterAt(index);
    if (!info || !parameter) return;
    info->name = parameter->name;
    info->type = parameter->type;
    info->explanation = parameter->explanation.c_str();
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    // The largest field itself, 3840 x 2160, is accepted; one pixel more in either direction gives
    // null.
    if (width < 1 || height < 1 || width > kMaxWidth || height > kMaxHeight) return nullptr;
    try {
        // No process is started yet. Exceptions, such as a failed allocation, must not leave a C
        // function, so they become null.
        return new Instance(width, height);
    } catch (...) {
        return nullptr;
    }
}

// Takes no lock, as the mutex goes with the instance: the host must have no other call running on
// this handle. Null is accepted.
__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t handle) { delete instanceOf(handle); }

// What value points to depends on the parameter's type: a double, a colour or a pointer to a text.
// Values are stored unchecked; choices are parsed in the render process.
__attribute__((visibility("default"))) void f0r_set_param_value(f0r_instance_t handle, f0r_param_t value, int index) {
    Instance* instance = instanceOf(handle);
    const ParameterInfo* parameter = parameterAt(index);
    if (!instance || !parameter || !value) return;
    const std::lock_guard lock(instance->mutex);
    RawParameters& p = instance->parameters();
    if (double* field = doubleField(p, parameter->parameter)) {
        *field = *static_cast<const double*>(value);
    } else if (Colour* colour = colourField(p, parameter->parameter)) {
        const auto* c = static_cast<const f0r_param_color_t*>(value);
        *colour = {c->r, c->g, c->b};
    } else if (char* text = textField(p, parameter->parameter)) {
        // A null text is stored as an empty one. Longer texts are cut to 99 bytes for the texture
        // path and 63 for the others.
        const char* given = *static_cast<const f0r_param_string*>(value);
        std::snprintf(text, textFieldSize(parameter->parameter), "%s", given ? given : "");
    }
}

// Returns what was last set, or the default, even if the render process refused that text.
__attribute__((visibility("default"))) void f0r_get_param_value(f0r_instance_t handle, f0r_param_t value, int index) {
    Instance* instance = instanceOf(handle);
    const ParameterInfo* parameter = parameterAt(index);
    if (!instance || !parameter || !value) return;
    const std::lock_guard lock(instance->mutex);
    RawParameters& p = instance->parameters();
    if (double* field = doubleField(p, parameter->parameter)) {
        *static_cast<double*>(value) = *field;
    } else if (Colour* colour = colourField(p, parameter->parameter)) {
        *static_cast<f0r_param_color_t*>(value) = {colour->r, colour->g, colour->b};
    } else if (char* text = textField(p, parameter->parameter)) {
        // The text stays the instance's until the parameter is set again.
        *static_cast<f0r_param_string*>(value) = text;
    }
}

// The time and the third picture are ignored: the position comes from the progress parameter. The
// lock is held for the whole rendering, so setting a parameter meanwhile waits for the frame to
// finish.
__attribute__((visibility("default"))) void f0r_update2(f0r_instance_t handle, double, const uint32_t* a,
                                                        const uint32_t* b, const uint32_t*, uint32_t* out) {
    Instance* instance = instanceOf(handle);
    if (!instance) return;
    const std::lock_guard lock(instance->mutex);
    instance->update(a, b, out);
}

// A mixer is called through f0r_update2; a host that calls f0r_update has
// no picture B, and gets the transition of A with itself.
__attribute__((visibility("default"))) void f0r_update(f0r_instance_t handle, double time, const uint32_t* a,
                                                       uint32_t* out) {
    f0r_update2(handle, time, a, a, nullptr, out);
}

} // extern "C"
