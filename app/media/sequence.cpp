// sequence.cpp - input clips by content, output writers by name.
#include "app/media/sequence.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "app/media/limits.h"
#include "app/media/png_io.h"

namespace vyn::app::media {

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

class Y4mFrameWriter final : public FrameWriter {
public:
    bool open(const OutputSpec& spec, std::string& why) {
        writer_.setAspect(spec.aspectNumerator, spec.aspectDenominator);
        writer_.setChroma420(spec.chroma420);
        return writer_.open(spec.path, spec.width, spec.height, spec.rateNumerator, spec.rateDenominator, why);
    }
    bool writeFrame(const Picture& picture, std::string& why) override {
        return writer_.writeFrame(picture, why);
    }
    bool finish(std::string& why) override { return writer_.finish(why); }

private:
    Y4mWriter writer_;
};

class PngFrameWriter final : public FrameWriter {
public:
    PngFrameWriter(FramePattern pattern, bool sequence, std::string single)
        : pattern_(std::move(pattern)), sequence_(sequence), single_(std::move(single)) {}
    ~PngFrameWriter() override {
        if (!finished_)
            for (const std::string& name : written_) ::unlink(name.c_str());
    }
    bool writeFrame(const Picture& picture, std::string& why) override {
        if (!sequence_ && !written_.empty()) {
            why = "'" + single_ + "' holds one frame; use a %04d pattern for more";
            return false;
        }
        const std::string name = sequence_ ? pattern_.name(frame_) : single_;
        ++frame_;
        if (!writePng(name, picture, why)) return false;
        written_.push_back(name);
        return true;
    }
    bool finish(std::string&) override {
        finished_ = true;
        return true;
    }

private:
    FramePattern pattern_;
    bool sequence_;
    std::string single_;
    int frame_ = 0;
    bool finished_ = false;
    std::vector<std::string> written_;
};

} // namespace

bool openClip(const std::string& path, OpenedClip& out, std::string& why) {
    unsigned char start[16] = {};
    auto source = fileSource(path, why);
    if (!source) return false;
    const size_t got = static_cast<size_t>(std::min<uint64_t>(source->size(), sizeof start));
    if (!source->read(0, start, got)) {
        why = "cannot read '" + path + "'";
        return false;
    }
    source.reset();
    const std::span<const unsigned char> head(start, got);
    if (looksLikePng(head)) {
        Picture picture;
        if (!readPng(path, picture, why)) return false;
        out.clip = std::make_unique<PictureClip>(std::move(picture));
        out.isY4m = false;
        out.rateNumerator = 25;
        out.rateDenominator = 1;
        return true;
    }
    if (looksLikeY4m(head)) {
        auto clip = Y4mClip::openFile(path, why);
        if (!clip) return false;
        out.rateNumerator = clip->header().rateNumerator;
        out.rateDenominator = clip->header().rateDenominator;
        out.isY4m = true;
        out.clip = std::move(clip);
        return true;
    }
    why = "'" + path + "' is neither a PNG picture nor a YUV4MPEG2 clip";
    return false;
}

bool FramePattern::hasConversion(const std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

bool FramePattern::parse(const std::string& pattern, FramePattern& out, std::string& why) {
    out = FramePattern{};
    bool found = false;
    std::string* part = &out.prefix_;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            part->push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zero = j < pattern.size() && pattern[j] == '0';
        if (zero) ++j;
        int width = 0;
        const size_t digitsStart = j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || j - digitsStart > 1 || found) {
            why = found ? "pattern '" + pattern + "' has more than one frame number conversion"
                        : "pattern '" + pattern + "' may hold only %d, %Nd or %0Nd (N at most 9)";
            return false;
        }
        found = true;
        out.width_ = width;
        out.zeroPad_ = zero;
        part = &out.suffix_;
        i = j;
    }
    if (!found) {
        why = "pattern '" + pattern + "' has no frame number conversion such as %04d";
        return false;
    }
    return true;
}

std::string FramePattern::name(int frame) const {
    std::string digits = std::to_string(frame);
    if (static_cast<int>(digits.size()) < width_)
        digits.insert(0, static_cast<size_t>(width_) - digits.size(), zeroPad_ ? '0' : ' ');
    return prefix_ + digits + suffix_;
}

std::unique_ptr<FrameWriter> openFrameWriter(const OutputSpec& spec, std::string& why) {
    if (!sizeAllowed(spec.width, spec.height)) {
        why = "frame size " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
              " is outside 1x1 .. 3840x2160";
        return nullptr;
    }
    if (spec.path == "-" || endsWith(spec.path, ".y4m")) {
        auto writer = std::make_unique<Y4mFrameWriter>();
        if (!writer->open(spec, why)) return nullptr;
        return writer;
    }
    if (endsWith(spec.path, ".png")) {
        if (FramePattern::hasConversion(spec.path)) {
            FramePattern pattern;
            if (!FramePattern::parse(spec.path, pattern, why)) return nullptr;
            return std::make_unique<PngFrameWriter>(std::move(pattern), true, std::string());
        }
        if (spec.frames != 1) {
            why = "'" + spec.path + "' holds one frame; use a pattern such as out/frame_%04d.png for " +
                  std::to_string(spec.frames) + " frames";
            return nullptr;
        }
        return std::make_unique<PngFrameWriter>(FramePattern{}, false, spec.path);
    }
    why = "cannot tell the output format of '" + spec.path + "' (use .y4m, .png or -)";
    return nullptr;
}

} // namespace vyn::app::media
