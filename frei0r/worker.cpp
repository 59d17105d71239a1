// worker.cpp - vyn-frei0r-worker: one frei0r instance's operator, in a process
// of its own.
//
// Started by a VYN frei0r plug-in with the operator number and the frame
// size as arguments, the socket at descriptor 3 and the shared memory at 4
// (frei0r/channel.h). It plays host exactly as the vyn command does: a
// Session with clips A and B that show the pictures in shared memory, the
// settings written from the editor's parameters, the initialise command
// whenever the scene, the background, the texture or the smoothing changed
// (and before the first field), then the render command for the field of
// the current progress. It ends when the plug-in closes the socket.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/arguments.h"
#include "app/operator_library.h"
#include "app/session.h"
#include "colour/ycbcr.h"
#include "frei0r/channel.h"
#include "frei0r/parameters.h"
#include "hostsim/host.h"

namespace vyn::frei0r {
namespace {

using app::RunError;
using app::UsageError;

// Clip A or B: the RGBA picture the plug-in put in shared memory, converted
// to the host's Y'CbCr with the operators' input formula (byte 0 = 0), as the
// host does for PNG pictures.
class SharedPictureClip final : public hostsim::ClipSource {
public:
    // Only the pointer is kept, so the shared memory must stay mapped for as long as the clip can
    // be asked for a frame.
    SharedPictureClip(const uint32_t* pixels, int width, int height)
        : pixels_(pixels), width_(width), height_(height) {}
    int frameCount() const override { return 1; }
    int width() const override { return width_; }
    int height() const override { return height_; }
    // The index is ignored because there is one frame. Each call converts the shared memory
    // afresh, so the same clip object goes on serving later requests although the pixels behind it
    // change.
    bool frame(uint32_t, hostsim::Picture& out) override {
        out.width = width_;
        out.height = height_;
        out.pixels.resize(static_cast<size_t>(width_) * height_);
        for (size_t i = 0; i < out.pixels.size(); ++i) {
            // The lowest byte is red, then green, then blue; the top byte, alpha, is dropped.
            // 0xFF0000FF, an opaque red, reaches the conversion as blue 0, green 0, red 255.
            const uint32_t rgba = pixels_[i];
            out.pixels[i] = bgrToYcbcr(static_cast<uint8_t>(rgba >> 16), static_cast<uint8_t>(rgba >> 8),
                                       static_cast<uint8_t>(rgba));
        }
        return true;
    }

private:
    const uint32_t* pixels_;
    int width_;
    int height_;
};

// Maps 0..1 to 0..255 with rounding, so 0.5 gives 127.5 and then 128. The negated test also sends
// NaN to 0, which a plain "v <= 0" would let through to the rounding.
uint8_t byteOf(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<uint8_t>(std::lround(v * 255.0f));
}

// A colour parameter's Y'CbCr word. The operator's own default stays its
// exact word: the RGB form of a default does not always convert back to it.
uint32_t colourWord(const Colour& colour, const Colour& defaultColour, uint32_t defaultWord) {
    // Exact float comparison is meant here: only a colour equal to the default in all three parts
    // takes the stored word.
    if (colour.r == defaultColour.r && colour.g == defaultColour.g && colour.b == defaultColour.b) return defaultWord;
    // The low byte of the word is forced to 0xFF, unlike picture pixels, whose byte 0 is 0.
    return bgrToYcbcr(byteOf(colour.b), byteOf(colour.g), byteOf(colour.r)) | 0xFFu;
}

// A setting without a default counts as 0.
uint32_t defaultWordOf(const OperatorVariant& v, Setting s) {
    uint32_t value = 0;
    return app::settingDefault(v, s, value) ? value : 0;
}

// Views the first entries of a name table, so that a caller can offer fewer choices than the table
// holds. The count is capped at the table's length.
template <size_t N>
std::span<const char* const> names(const char* const (&list)[N], size_t count = N) {
    return {list, count < N ? count : N};
}

// Keeps what has to survive from one request to the next: the session, the last accepted parameter
// values and the key of the last successful initialise. The variant is held by reference and the
// memory by plain pointer, so both must outlive the worker.
class Worker {
public:
    Worker(const OperatorVariant& variant, int width, int height, unsigned char* memory)
        : variant_(variant), width_(width), height_(height), base_(memory), defaults_(defaultParameters(variant)) {}

    // Answers one request: reads the parameters from shared memory, turns them into settings,
    // initialises if needed, renders one field and writes it to the output picture. The failure
    // paths go through fail(), so the output picture is filled in those cases too.
    Reply handle();

private:
    uint32_t* picture(int n) {
        return reinterpret_cast<uint32_t*>(
            base_ + pictureOffset(n, static_cast<unsigned>(width_), static_cast<unsigned>(height_)));
    }
    // Copies picture A to the output, four bytes for each pixel.
    void passThrough() {
        std::memcpy(picture(kPictureOut), picture(kPictureA), static_cast<size_t>(width_) * height_ * 4);
    }
    // The operator value of each parameter; a refused text keeps the value
    // accepted before and is named in `refused`.
    std::map<Parameter, uint32_t> parse(const RawParameters& raw, std::string& refused);
    Reply fail(Status status, const std::string& message) {
        passThrough();
        Reply reply{};
        reply.status = status;
        // A message longer than the reply's field is cut, and snprintf still ends it with a zero.
        std::snprintf(reply.message, sizeof reply.message, "%s", message.c_str());
        return reply;
    }

    const OperatorVariant& variant_;
    int width_;
    int height_;
    unsigned char* base_;
    RawParameters defaults_;
    // The values of the last parse, used in place of a text that is refused. It is empty before
    // the first request.
    std::map<Parameter, uint32_t> accepted_;
    // Made on the first request that gets as far as rendering, then reused.
    std::unique_ptr<app::Session> session_;
    // Describes what the session was last initialised with. It is empty until an initialise has
    // succeeded, and again after one has thrown.
    std::optional<std::string> initialisedKey_;
};

std::map<Parameter, uint32_t> Worker::parse(const RawParameters& raw, std::string& refused) {
    std::map<Parameter, uint32_t> values;
    // Choices count from 0, so a highest choice of 2 leaves the first three smoothing names valid.
    const int smoothingCount = variant_.highestSmoothingChoice + 1;
    for (const ParameterInfo& info : parametersOf(variant_)) {
        const Parameter p = info.parameter;
        const std::string text = textField(raw, p) ? textField(raw, p) : "";
        try {
            switch (p) {
            case Parameter::scene:
            case Parameter::secondScene:
                // The editor counts scenes from 1 and the setting from 0: the text "1" becomes 0.
                values[p] = app::parseRanged(info.name, text, 1, variant_.sceneCount) - 1;
                break;
            case Parameter::mirror:
            case Parameter::secondMirror: values[p] = app::parseChoice(info.name, text, names(kMirrorNames)); break;
            case Parameter::direction: values[p] = app::parseChoice(info.name, text, names(kDirectionNames)); break;
            case Parameter::lighting: values[p] = app::parseChoice(info.name, text, names(kLightingNames)); break;
            case Parameter::lightPosition: values[p] = app::parseRanged(info.name, text, 0, 8); break;
            case Parameter::background: values[p] = app::parseChoice(info.name, text, names(kBackgroundNames)); break;
            case Parameter::tiling: values[p] = app::parseChoice(info.name, text, names(kTilingNames)); break;
            case Parameter::smoothing:
                values[p] =
                    app::parseChoice(info.name, text, names(kSmoothingNames, static_cast<size_t>(smoothingCount)));
                break;
            case Parameter::lightIntensity: {
                const double v = raw.lightIntensity;
                // Written as a negated range test so that NaN is refused as well.
                if (!(v >= 0.0 && v <= 1.0)) throw UsageError("light intensity must be 0..1, got " + std::to_string(v));
                // The operator takes whole hundredths: 0.25 becomes 25.
                values[p] = static_cast<uint32_t>(std::lround(v * 100.0));
                break;
            }
            default: break; // progress, colours and the texture path are not parsed
            }
        } catch (const UsageError& e) {
            // Only the first refusal is reported, but the loop goes on so that the other
            // parameters still take effect.
            if (refused.empty()) refused = e.what();
            // If nothing was accepted earlier, the parameter stays out of the map. put() in
            // handle() then leaves its setting unwritten, and value() reads it as 0.
            if (const auto kept = accepted_.find(p); kept != accepted_.end()) values[p] = kept->second;
        }
    }
    // Choice 1 is the texture. This check waits until the loop has finished because it needs the
    // parsed background together with the path.
    if (values.count(Parameter::background) && values[Parameter::background] == 1 && raw.texture[0] == '\0') {
        if (refused.empty()) refused = "background texture needs a texture file: the background stays a colour";
        values[Parameter::background] = 0;
    }
    // Stored after the background correction, so a later refused text falls back to the corrected
    // value.
    accepted_ = values;
    return values;
}

Reply Worker::handle() {
    Shared* shared = reinterpret_cast<Shared*>(base_);
    // Work on a copy, so that the parameters cannot change between parsing and rendering. The
    // terminators below are also written to the copy and leave shared memory as it was.
    RawParameters raw = shared->parameters;
    raw.texture[kPathSize - 1] = '\0';
    for (const ParameterInfo& info : parametersOf(variant_))
        if (char* field = textField(raw, info.parameter)) field[textFieldSize(info.parameter) - 1] = '\0';

    const std::string tree = app::hostHome();
    // Tested on every request by way of scene 0's file, so a tree that appears later is picked up
    // without restarting the worker.
    if (::access(app::sceneFile(variant_, 0).c_str(), R_OK) != 0)
        return fail(Status::noTree, "no installation tree at '" + tree +
                                        "' (set HOSTHOME to the tree's directory): picture A passes through");

    std::string refused;
    std::map<Parameter, uint32_t> values = parse(raw, refused);
    auto value = [&](Parameter p) { return values.count(p) ? values[p] : 0u; };

    app::SessionSettings settings;
    auto put = [&](Parameter p, Setting s) {
        // A parameter reaches the session only if it has a value and this operator has the
        // setting.
        if (values.count(p) && app::hasSetting(variant_, s)) settings.words[s] = values[p];
    };
    put(Parameter::scene, Setting::sceneNumber);
    put(Parameter::mirror, Setting::mirrorMode);
    put(Parameter::direction, Setting::reverse);
    put(Parameter::secondScene, Setting::secondSceneNumber);
    put(Parameter::secondMirror, Setting::secondMirrorMode);
    put(Parameter::lighting, Setting::lightingMode);
    put(Parameter::lightPosition, Setting::lightPosition);
    put(Parameter::lightIntensity, Setting::lightIntensity);
    put(Parameter::background, Setting::backgroundMode);
    auto colour = [&](Setting s, const Colour& c, const Colour& d) {
        if (app::hasSetting(variant_, s)) settings.words[s] = colourWord(c, d, defaultWordOf(variant_, s));
    };
    colour(Setting::lightColour, raw.lightColour, defaults_.lightColour);
    colour(Setting::surfaceColour, raw.surfaceColour, defaults_.surfaceColour);
    colour(Setting::backgroundColour, raw.backgroundColour, defaults_.backgroundColour);
    const bool textured = values.count(Parameter::background) && value(Parameter::background) == 1;
    if (textured) {
        settings.texture = std::string(raw.texture);
        settings.tiling = value(Parameter::tiling);
    }
    settings.smoothing = value(Parameter::smoothing);

    // What only a new initialise takes up: the scene files, the background
    // and its texture, the smoothing buffers.
    std::string key = std::to_string(value(Parameter::scene)) + "/" + std::to_string(value(Parameter::secondScene)) +
                      "/" + std::to_string(value(Parameter::background)) + "/" +
                      std::to_string(value(Parameter::smoothing));
    // Tiling and path count only while a texture is shown. With scene "4", no second scene, a
    // plain background and smoothing 0 the key is "3/0/0/0"; colours, mirrors and lighting are
    // left out, so changing them costs no new initialise.
    if (textured) key += "/" + std::to_string(value(Parameter::tiling)) + "/" + raw.texture;

    try {
        if (!session_) {
            app::SessionInputs inputs;
            // The clips point into shared memory, which is why new pictures need no new session.
            inputs.a = std::make_unique<SharedPictureClip>(picture(kPictureA), width_, height_);
            inputs.b = std::make_unique<SharedPictureClip>(picture(kPictureB), width_, height_);
            inputs.width = width_;
            inputs.height = height_;
            session_ = std::make_unique<app::Session>(variant_, std::move(inputs));
        }
        // The settings go in before the initialise, which has to see the new scene and background.
        session_->apply(settings);
        if (!initialisedKey_ || *initialisedKey_ != key) {
            // Cleared first: if the initialise throws, the key stays empty and the next request
            // tries again, even with unchanged parameters.
            initialisedKey_.reset();
            session_->initialise(kFieldCount);
            initialisedKey_ = key;
        }
        // NaN and infinities become 0 before the clamp, since lround has no defined result for
        // them.
        const double progress = std::isfinite(raw.progress) ? std::clamp(raw.progress, 0.0, 1.0) : 0.0;
        // Progress 0 gives the first field and 1 the last, index kFieldCount - 1.
        const auto index = static_cast<uint32_t>(std::lround(progress * (kFieldCount - 1)));
        const hostsim::Picture& field = session_->renderField(kFieldCount, index);
        // The loop below writes as many pixels as the field holds, so another size would overrun
        // or only partly fill the output picture.
        if (field.width != width_ || field.height != height_)
            return fail(Status::failed, "the operator handed back a field of another size");
        uint32_t* out = picture(kPictureOut);
        for (size_t i = 0; i < field.pixels.size(); ++i) {
            const Bgr c = ycbcrToBgr(field.pixels[i]);
            // The same byte order as the input pictures, red lowest, with alpha set to opaque.
            out[i] = uint32_t{c.red} | (uint32_t{c.green} << 8) | (uint32_t{c.blue} << 16) | 0xFF000000u;
        }
    } catch (const std::exception& e) {
        return fail(Status::failed, e.what());
    }
    Reply reply{};
    reply.status = Status::rendered;
    // A refused parameter does not stop the render: the status is still rendered and the message
    // names the refusal. It is empty when nothing was refused.
    std::snprintf(reply.message, sizeof reply.message, "%s", refused.c_str());
    return reply;
}

// Accepts a whole decimal number only: "12x" stops before the end of the text and "" consumes
// nothing, so both are refused. A number too large for long is clamped by strtol and then fails
// the range test.
bool parseNumber(const char* text, long lowest, long highest, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= lowest && value <= highest;
}

// Returns 2 for wrong arguments or unsuitable memory, 1 if the mapping fails, and 0 once the
// request loop has ended.
int run(int argc, char** argv) {
    long number = 0, width = 0, height = 0;
    if (argc != 4 || !parseNumber(argv[1], 1, 5, number) || !parseNumber(argv[2], 1, kMaxWidth, width) ||
        !parseNumber(argv[3], 1, kMaxHeight, height)) {
        std::fprintf(stderr, "vyn-frei0r-worker: started by a VYN frei0r plug-in only (OPERATOR WIDTH HEIGHT)\n");
        return 2;
    }
    const OperatorVariant* variant = app::findVariant("vyn" + std::to_string(number));
    struct stat memoryState {};
    const size_t size = sharedSize(static_cast<unsigned>(width), static_cast<unsigned>(height));
    // The object must be at least as large as the mapping, because touching mapped pages beyond
    // its end would kill the process with SIGBUS.
    if (!variant || ::fstat(kMemoryDescriptor, &memoryState) != 0 || static_cast<size_t>(memoryState.st_size) < size) {
        std::fprintf(stderr, "vyn-frei0r-worker: no shared memory of the frame size at descriptor %d\n",
                     kMemoryDescriptor);
        return 2;
    }
    void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, kMemoryDescriptor, 0);
    if (memory == MAP_FAILED) {
        std::perror("vyn-frei0r-worker: mmap");
        return 1;
    }
    Worker worker(*variant, static_cast<int>(width), static_cast<int>(height), static_cast<unsigned char*>(memory));
    // One request at a time: the field is already in shared memory when the reply goes out, so the
    // reply tells the plug-in that the output can be read.
    for (;;) {
        Request request{};
        const ssize_t got = ::recv(kSocketDescriptor, &request, sizeof request, 0);
        if (got == 0) break; // the plug-in closed the instance
        if (got < 0) {
            // A signal interrupted the wait; nothing was received, so wait again.
            if (errno == EINTR) continue;
            break;
        }
        // A message of another length or with another command is skipped without a reply.
        if (got != sizeof request || request.command != kRender) continue;
        const Reply reply = worker.handle();
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE, and the loop
        // then ends normally.
        if (::send(kSocketDescriptor, &reply, sizeof reply, MSG_NOSIGNAL) != sizeof reply) break;
    }
    ::munmap(memory, size);
    return 0;
}

} // namespace
} // namespace vyn::frei0r

int main(int argc, char** argv) { return vyn::frei0r::run(argc, argv); }
