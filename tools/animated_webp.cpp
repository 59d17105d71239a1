// animated_webp.cpp - animated WebP through libwebp's animation encoder.
#include "tools/animated_webp.h"

#include <algorithm>
#include <memory>

#include <webp/encode.h>
#include <webp/mux.h>

#include "app/media/atomic_file.h"
#include "colour/ycbcr.h"

namespace vyn::tools {

namespace {

// Encodes equally sized Y'CbCr pictures as one looping WebP animation, held in memory until it is
// complete. Each picture is converted to R'G'B', imported into a FramePicture and added to the
// animation encoder under its start time. A closing null frame ends the sequence and the assembled
// bytes go to writeFileAtomically, so a failed encode leaves `path` untouched. The two small RAII
// types free the library's memory on early returns.
struct EncoderDeleter {
    void operator()(WebPAnimEncoder* e) const { WebPAnimEncoderDelete(e); }
};

// A WebPPicture that frees its own memory.
class FramePicture {
public:
    FramePicture() { ok_ = WebPPictureInit(&picture_) != 0; }
    ~FramePicture() { WebPPictureFree(&picture_); }
    // A copy would share the pixel buffers, and both destructors would free them.
    FramePicture(const FramePicture&) = delete;
    FramePicture& operator=(const FramePicture&) = delete;
    bool ok() const { return ok_; }
    WebPPicture* get() { return &picture_; }

private:
    // Zeroed first, so the destructor finds null buffers even when WebPPictureInit refuses.
    WebPPicture picture_{};
    bool ok_ = false;
};

} // namespace

bool writeAnimatedWebp(const std::string& path, const std::vector<hostsim::Picture>& frames,
                       const std::vector<int>& milliseconds, float quality, std::string& why) {
    if (frames.empty() || milliseconds.size() != frames.size()) {
        why = "no frames to animate, or not one duration per frame";
        return false;
    }
    const int width = frames[0].width;
    const int height = frames[0].height;
    // `rgb` below is sized from frame 0; a frame with more pixels would write past its end.
    for (const hostsim::Picture& f : frames)
        if (f.width != width || f.height != height || f.pixels.size() != static_cast<size_t>(width) * height) {
            why = "the frames of an animation must all have one size";
            return false;
        }

    WebPAnimEncoderOptions options;
    if (!WebPAnimEncoderOptionsInit(&options)) {
        why = "the WebP library does not match its headers";
        return false;
    }
    options.anim_params.loop_count = 0; // for ever
    std::unique_ptr<WebPAnimEncoder, EncoderDeleter> encoder(WebPAnimEncoderNew(width, height, &options));
    WebPConfig config;
    if (!encoder || !WebPConfigInit(&config)) {
        why = "cannot start the WebP encoder";
        return false;
    }
    config.quality = quality;

    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    int timestamp = 0;
    for (size_t k = 0; k < frames.size(); ++k) {
        const hostsim::Picture& f = frames[k];
        for (size_t i = 0; i < f.pixels.size(); ++i) {
            const Bgr c = ycbcrToBgr(f.pixels[i]);
            rgb[3 * i] = c.red;
            rgb[3 * i + 1] = c.green;
            rgb[3 * i + 2] = c.blue;
        }
        FramePicture picture;
        if (!picture.ok()) {
            why = "the WebP library does not match its headers";
            return false;
        }
        picture.get()->width = width;
        picture.get()->height = height;
        // Must be set, like the size, before the import, which allocates its buffer accordingly.
        picture.get()->use_argb = 1;
        if (!WebPPictureImportRGB(picture.get(), rgb.data(), width * 3) ||
            !WebPAnimEncoderAdd(encoder.get(), picture.get(), timestamp, &config)) {
            why = std::string("WebP encoder: ") + WebPAnimEncoderGetError(encoder.get());
            return false;
        }
        // The encoder takes start times, not durations: 40, 0 and 40 ms start at 0, 40 and 41 and
        // end at 81. The floor of 1 keeps the times rising.
        timestamp += std::max(1, milliseconds[k]);
    }
    WebPData data;
    WebPDataInit(&data);
    // The null frame closes the sequence; its timestamp is the end of the last frame and so gives
    // that frame its duration.
    if (!WebPAnimEncoderAdd(encoder.get(), nullptr, timestamp, nullptr) ||
        !WebPAnimEncoderAssemble(encoder.get(), &data)) {
        why = std::string("WebP encoder: ") + WebPAnimEncoderGetError(encoder.get());
        WebPDataClear(&data);
        return false;
    }
    const std::vector<unsigned char> bytes(data.bytes, data.bytes + data.size);
    WebPDataClear(&data);
    return app::media::writeFileAtomically(path, bytes, why);
}

} // namespace vyn::tools
