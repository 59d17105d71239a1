// output.cpp - the outputs behind one interface.
#include "app/video/output.h"

#include <png.h>

#include <cctype>

#include <unistd.h>

#include "app/media/atomic_file.h"
#include "app/media/sequence.h"

namespace vyn::video {

namespace {

// Chooses one of three writers from a request's name, format and alpha flag, and puts them behind
// one interface that reports failure as false or null with a reason. openOutput first runs the
// name and format checks, then the alpha check, and only then builds a writer: PNG with alpha, the
// host's own writers, or the encoder. Pictures then go in through writePicture or writeRgba, and
// finish must come last. The writers differ in how they fail: the encoder's MediaError is caught
// here, while the others hand back their reason directly.
bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

class EncodedWriter final : public OutputWriter {
public:
    explicit EncodedWriter(const WriterOptions& options) : writer_(options), convert_(writer_.converter()) {}
    bool writePicture(const hostsim::Picture& picture, std::string& why) override {
        return guarded(why, [&] { writer_.writeVideo(convert_.convert(picture)); });
    }
    bool writeRgba(const uint8_t* rgba, std::string& why) override {
        return guarded(why, [&] { writer_.writeVideo(convert_.convertRgba(rgba)); });
    }
    bool finish(std::string& why) override {
        return guarded(why, [&] { writer_.finish(); });
    }
    MediaWriter* media() override { return &writer_; }

private:
    // Runs one step of the encoder and turns a MediaError into false with its text. Other
    // exceptions, such as std::bad_alloc, pass through to the caller.
    template <class F>
    bool guarded(std::string& why, F&& f) {
        try {
            f();
            return true;
        } catch (const MediaError& error) {
            why = error.what();
            return false;
        }
    }
    // Must stay declared before convert_: members are built in declaration order, and convert_ is
    // made from writer_.converter().
    MediaWriter writer_;
    FromPicture convert_;
};

// The host's Y4M and PNG writers.
class HostWriter final : public OutputWriter {
public:
    explicit HostWriter(std::unique_ptr<vyn::app::media::FrameWriter> writer) : writer_(std::move(writer)) {}
    bool writePicture(const hostsim::Picture& picture, std::string& why) override {
        return writer_->writeFrame(picture, why);
    }
    bool writeRgba(const uint8_t*, std::string& why) override {
        why = "this output carries no alpha";
        return false;
    }
    bool finish(std::string& why) override { return writer_->finish(why); }

private:
    std::unique_ptr<vyn::app::media::FrameWriter> writer_;
};

// PNG pictures with alpha: one file, or one per frame by a pattern; every
// file written atomically, and all removed unless the output is finished.
class RgbaPngWriter final : public OutputWriter {
public:
    RgbaPngWriter(const OutputRequest& request, vyn::app::media::FramePattern pattern, bool sequence)
        : request_(request), pattern_(std::move(pattern)), sequence_(sequence) {}
    // Only names whose write succeeded are in written_, so a file that could not be written is not
    // unlinked here.
    ~RgbaPngWriter() override {
        if (!finished_)
            for (const std::string& name : written_) ::unlink(name.c_str());
    }
    bool writePicture(const hostsim::Picture&, std::string& why) override {
        why = "an alpha output takes pictures with alpha";
        return false;
    }
    bool writeRgba(const uint8_t* rgba, std::string& why) override {
        // written_ fills only after a success, so a single-file output whose first write failed
        // may be tried again, while a second picture after a good one is refused.
        if (!sequence_ && !written_.empty()) {
            why = "'" + request_.path + "' holds one frame; use a %04d pattern for more";
            return false;
        }
        // Numbers passed to the pattern start at 0 and advance even when the write then fails, so
        // a retry takes the next name.
        const std::string name = sequence_ ? pattern_.name(frame_++) : request_.path;
        if (!writeRgbaPng(name, request_.width, request_.height, rgba, why)) return false;
        written_.push_back(name);
        return true;
    }
    // The files already stand under their final names; this only stops the destructor from
    // removing them.
    bool finish(std::string&) override {
        finished_ = true;
        return true;
    }

private:
    // A copy, so the path and size stay valid after the caller's request is gone.
    OutputRequest request_;
    vyn::app::media::FramePattern pattern_;
    bool sequence_;
    int frame_ = 0;
    bool finished_ = false;
    std::vector<std::string> written_;
};

} // namespace

// The .png test looks at the name alone and is case-sensitive; `format` matters only to
// MediaWriter.
bool outputCarriesAlpha(const std::string& path, const std::string& format) {
    return MediaWriter::carriesAlpha(path, format) || endsWith(path, ".png");
}

bool outputCarriesSound(const std::string& path, const std::string& format) {
    return MediaWriter::handles(path, format);
}

bool writeRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba, std::string& why) {
    // Zeroed because libpng's simplified API requires its opaque pointer to be null before the
    // first call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    // With a null buffer libpng only reports the size needed. The row stride of 0 means tightly
    // packed rows, so `rgba` must hold width * height * 4 bytes.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr)) {
        why = std::string("cannot encode '") + path + "': " + image.message;
        return false;
    }
    std::vector<unsigned char> bytes(size);
    if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba, 0, nullptr)) {
        why = std::string("cannot encode '") + path + "': " + image.message;
        return false;
    }
    // The second call sets size to the bytes really written, and the buffer is cut to that so no
    // tail reaches the file.
    bytes.resize(size);
    return vyn::app::media::writeFileAtomically(path, bytes, why);
}

namespace {

// The lower-case extension of a name ("" without one).
std::string extensionOf(const std::string& path) {
    const auto dot = path.rfind('.');
    // A slash after the last dot means the dot belongs to a directory: "out.d/clip" has no
    // extension.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "clip.M4V" gives "mp4", so it agrees with --format mp4.
    return ext == "m4v" ? "mp4" : ext;
}

bool checkFormat(const std::string& path, const std::string& format, std::string& why) {
    if (format.empty()) return true;
    // The empty path asks MediaWriter about the format alone; y4m is let through separately
    // because the host's writer makes it.
    if (format != "y4m" && !MediaWriter::handles("", format)) {
        why = "--format takes mp4, mov, mkv, webm or y4m, not '" + format + "'";
        return false;
    }
    // Standard output has no extension to contradict the format. A named file must agree:
    // "clip.mkv" with mp4 is refused.
    if (path == "-" || extensionOf(path) == format) return true;
    why = "--format " + format + " does not match '" + path + "' (it names the format of -o -)";
    return false;
}

} // namespace

// A name MediaWriter handles is accepted at once, whatever `frames` is. The rest must be .y4m,
// .png, "-" or a character device, and the host's own check then has the last word on them and on
// an empty path.
bool checkOutputName(const std::string& path, int frames, std::string& why, const std::string& format) {
    if (!checkFormat(path, format, why)) return false;
    if (!path.empty() && MediaWriter::handles(path, format)) return true;
    // A character device (/dev/null) is a sink for a Y4M clip.
    if (!path.empty() && path != "-" && !endsWith(path, ".y4m") && !endsWith(path, ".png") &&
        !vyn::app::media::isCharacterDevice(path)) {
        why = "cannot tell the output format of '" + path + "' (use .mp4, .mov, .mkv, .webm, .y4m, .png or -)";
        return false;
    }
    return vyn::app::media::checkOutputName(path, frames, why);
}

std::unique_ptr<OutputWriter> openOutput(const OutputRequest& request, std::string& why) {
    const bool png = endsWith(request.path, ".png");
    if (!checkOutputName(request.path, request.frames, why, request.format)) return nullptr;
    if (request.alpha && !outputCarriesAlpha(request.path, request.format)) {
        why = "'" + request.path +
              "' carries no alpha; --alpha writes .png, .mov (ProRes 4444), .webm (VP9) or .mkv (FFV1)";
        return nullptr;
    }
    // Taken before the host's writers, whose PNG output refuses R'G'B'A pixels.
    if (request.alpha && png) {
        vyn::app::media::FramePattern pattern;
        const bool sequence = vyn::app::media::FramePattern::hasConversion(request.path);
        if (sequence && !vyn::app::media::FramePattern::parse(request.path, pattern, why)) return nullptr;
        // Without a conversion in the name there is room for exactly one picture, so a count of 0
        // is refused as well as 2 or more.
        if (!sequence && request.frames != 1) {
            why = "'" + request.path + "' holds one frame; use a pattern such as out/frame_%04d.png for " +
                  std::to_string(request.frames) + " frames";
            return nullptr;
        }
        // For a single file the pattern is still default-made; the writer does not consult it when
        // `sequence` is false.
        return std::make_unique<RgbaPngWriter>(request, std::move(pattern), sequence);
    }
    if (!MediaWriter::handles(request.path, request.format)) {
        auto writer = vyn::app::media::openFrameWriter({request.path, request.width, request.height, request.frames,
                                                        request.rate.num, request.rate.den, request.aspect.num,
                                                        request.aspect.den, request.path == "-"},
                                                       why);
        if (!writer) return nullptr;
        return std::make_unique<HostWriter>(std::move(writer));
    }
    WriterOptions options;
    options.path = request.path;
    options.format = request.format;
    options.width = request.width;
    options.height = request.height;
    options.rate = request.rate;
    options.aspect = request.aspect;
    options.crf = request.crf;
    options.preset = request.preset;
    options.alpha = request.alpha;
    options.audio = request.audio;
    // Building the writer constructs the encoder and its converter, so a MediaError from either
    // ends here as null with its text.
    try {
        return std::make_unique<EncodedWriter>(options);
    } catch (const MediaError& error) {
        why = error.what();
        return nullptr;
    }
}

} // namespace vyn::video
