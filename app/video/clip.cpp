// clip.cpp - PNG pictures and decoded clips as clip sources.
#include "app/video/clip.h"

#include <cstdio>
#include <fstream>
#include <utility>

#include <sys/stat.h>

#include "app/media/png_io.h"
#include "app/media/sequence.h"

namespace vyn::video {

namespace {

// Decoded clips as big as this are kept whole; longer ones are refused.
constexpr uint64_t kMaxWholeClipBytes = 2ull << 30;

bool isPngFile(const std::string& name) {
    struct stat st {};
    if (name == "-" || ::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::ifstream file(name, std::ios::binary);
    unsigned char head[8] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    return file.gcount() == sizeof head && vyn::app::media::looksLikePng(std::span<const unsigned char>(head, 8));
}

// Frames decoded as they are asked for, at the clip's rate by their
// timestamps; the last one is held.
//
// A frame is converted when it is asked for, straight into the caller's
// picture: the host hands in the buffer of the image it makes, so a frame
// asked for once (the usual case: one render per field) is converted once
// and never copied. Once any frame is asked for a second time (a render
// that draws each field twice, a clip shorter than the transition), the
// clip keeps the conversion of each frame from then on and copies it out
// for every request, so no frame is converted more than twice. A frame the
// timeline shows in more than one slot is a new reference to the same
// decoded frame.
class StreamClip final : public hostsim::ClipSource {
public:
    explicit StreamClip(std::unique_ptr<MediaReader> reader)
        : reader_(std::move(reader)), timeline_(*reader_, reader_->info().rate),
          convert_(reader_->info().width, reader_->info().height) {
        if (!advance()) throw MediaError("'" + reader_->name() + "' has no frames");
    }
    int frameCount() const override { return static_cast<int>(kMaxFrames); }
    int width() const override { return reader_->info().width; }
    int height() const override { return reader_->info().height; }
    bool frame(uint32_t index, hostsim::Picture& out) override {
        try {
            while (current_ <= index && !ended_)
                if (!advance()) ended_ = true;
            const uint32_t last = current_ - 1; // the frame in latest_
            Held* held = nullptr;
            if (index >= last) held = &latest_;
            else if (index + 1 == last && previous_.frame) held = &previous_;
            else return false; // read in order only
            if (!held->handedOut && !keepPictures_) {
                convert_.convert(*held->frame, out);
                held->handedOut = true;
                return true;
            }
            keepPictures_ = true;
            if (!held->converted) {
                convert_.convert(*held->frame, held->picture);
                held->converted = true;
            }
            out = held->picture;
            return true;
        } catch (const MediaError& error) {
            failure_ = error.what();
            return false;
        }
    }
    const std::string& failure() const { return failure_; }

private:
    // A decoded frame and, once it has been asked for again, its picture.
    struct Held {
        FramePtr frame;
        hostsim::Picture picture; // its buffer is reused by later frames
        bool converted = false;   // picture holds this frame
        bool handedOut = false;   // converted into a caller's picture once
    };
    bool advance() {
        const AVFrame* next = timeline_.at(current_);
        if (!next) return false;
        // The frame before last's record (and picture buffer: no fresh,
        // zero-filled, newly faulted buffer per frame) takes the next frame.
        std::swap(previous_, latest_);
        latest_.frame = refFrame(next);
        latest_.converted = false;
        latest_.handedOut = false;
        ++current_;
        return true;
    }
    std::unique_ptr<MediaReader> reader_;
    FrameTimeline timeline_;
    ToPicture convert_;
    Held latest_;   // frame current_ - 1
    Held previous_; // frame current_ - 2 (no frame before the second)
    bool keepPictures_ = false;
    uint32_t current_ = 0; // frames decoded
    bool ended_ = false;
    std::string failure_;
};

// Every frame decoded up front.
class WholeClip final : public hostsim::ClipSource {
public:
    explicit WholeClip(MediaReader& reader) {
        ToPicture convert(reader.info().width, reader.info().height);
        FrameTimeline timeline(reader, reader.info().rate);
        const uint64_t frameBytes = uint64_t{4} * reader.info().width * reader.info().height;
        int64_t shown = 0;
        for (int64_t slot = 0; const AVFrame* next = timeline.at(slot); ++slot) {
            if ((frames_.size() + 1) * frameBytes > kMaxWholeClipBytes)
                throw MediaError("'" + reader.name() + "' is too long to be held as a background clip");
            frames_.emplace_back();
            if (timeline.frameNumber() != shown) convert.convert(*next, frames_.back());
            else frames_.back() = frames_[frames_.size() - 2];
            shown = timeline.frameNumber();
        }
        if (frames_.empty()) throw MediaError("'" + reader.name() + "' has no frames");
        width_ = frames_.front().width;
        height_ = frames_.front().height;
    }
    int frameCount() const override { return static_cast<int>(frames_.size()); }
    int width() const override { return width_; }
    int height() const override { return height_; }
    bool frame(uint32_t index, hostsim::Picture& out) override {
        if (index >= frames_.size()) return false;
        out = frames_[index];
        return true;
    }

private:
    std::vector<hostsim::Picture> frames_;
    int width_ = 0, height_ = 0;
};

} // namespace

std::string rateText(AVRational rate) {
    if (rate.den == 1) return std::to_string(rate.num);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", av_q2d(rate));
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

InputClip openInputClip(const std::string& name, bool whole) {
    InputClip out;
    if (isPngFile(name)) {
        hostsim::Picture picture;
        std::string why;
        if (!vyn::app::media::readPng(name, picture, why)) throw MediaError(why);
        out.clip = std::make_unique<vyn::app::media::PictureClip>(std::move(picture));
        out.still = true;
        out.description = "PNG picture";
        return out;
    }
    auto reader = std::make_unique<MediaReader>(name, false, 0);
    const ClipInfo& info = reader->info();
    out.rate = info.rate;
    out.aspect = info.aspect;
    out.still = info.still;
    out.description = describeFormat(info.format, info.tags) + ", " + rateText(info.rate) + " fps";
    if (whole || info.still) {
        auto clip = std::make_unique<WholeClip>(*reader);
        if (clip->frameCount() == 1) out.still = true;
        out.clip = std::move(clip);
    } else {
        auto clip = std::make_unique<StreamClip>(std::move(reader));
        const StreamClip* source = clip.get();
        out.failure = [source] { return source->failure(); };
        out.clip = std::move(clip);
    }
    return out;
}

} // namespace vyn::video
