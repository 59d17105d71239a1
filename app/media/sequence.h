// sequence.h - clips from files and the writers of rendered fields.
//
// Inputs: a PNG (one picture held for every frame) or a Y4M clip, told apart
// by their first bytes, not by the file name.
//
// Outputs, chosen by the name:
//   "-" or NAME.y4m        one Y4M clip (4:4:4, or 4:2:0 when asked; full
//                          range); so is a character device (/dev/null)
//                          as a sink
//   NAME%04d.png           one PNG per frame; the single printf-style
//                          conversion %d, %Nd or %0Nd is replaced by the
//                          frame number from 0 ("%%" is a literal '%')
//   NAME.png               one PNG, when exactly one frame is written
// Every output is all-or-nothing: a clip or a single PNG appears under its
// name only when finished; a sequence is written into a temporary directory
// beside its frames and moved into place when finished, the frames of an
// older sequence beyond the new count removed only then, so that a render
// that fails or is abandoned leaves the sequence that was there whole. A
// file replaced keeps its permission bits. While an output is written it is
// locked: a second writer of the same name fails with "output in use".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/media/y4m.h"
#include "hostsim/host.h"

namespace vyn::app::media {

using hostsim::ClipSource;
using hostsim::Picture;

// A clip that shows one picture in every frame.
class PictureClip final : public ClipSource {
public:
    explicit PictureClip(Picture picture) : picture_(std::move(picture)) {}
    int frameCount() const override { return 1; }
    int width() const override { return picture_.width; }
    int height() const override { return picture_.height; }
    bool frame(uint32_t, Picture& out) override {
        out = picture_;
        return true;
    }
    const uint32_t* view(uint32_t) override { return picture_.whole(); }

private:
    Picture picture_;
};

struct OpenedClip {
    std::unique_ptr<ClipSource> clip;
    bool isY4m = false;
    int rateNumerator = 25; // Y4M's own rate; 25:1 for a picture
    int rateDenominator = 1;
};

// Opens a PNG or a Y4M file as a clip.
bool openClip(const std::string& path, OpenedClip& out, std::string& why);

// A file name pattern with one frame-number conversion.
class FramePattern {
public:
    // False (with the reason) unless the pattern holds exactly one %d, %Nd or
    // %0Nd (N at most 9) and otherwise only "%%".
    static bool parse(const std::string& pattern, FramePattern& out, std::string& why);
    static bool hasConversion(const std::string& pattern);
    std::string name(int frame) const;
    // Whether `name` (a file name without directory) is the name of some
    // frame of this pattern, and which.
    bool match(const std::string& name, int& frame) const;

private:
    std::string prefix_;
    std::string suffix_;
    int width_ = 0;
    bool zeroPad_ = false;
};

class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    virtual bool writeFrame(const Picture& picture, std::string& why) = 0;
    // Makes the output visible; until then (and on destruction without it)
    // nothing written is kept.
    virtual bool finish(std::string& why) = 0;
};

struct OutputSpec {
    std::string path;
    int width = 0;
    int height = 0;
    int frames = 1;
    int rateNumerator = 25;
    int rateDenominator = 1;
    int aspectNumerator = 1; // pixel aspect ratio (Y4M's A tag)
    int aspectDenominator = 1;
    bool chroma420 = false; // Y4M: 4:2:0 instead of 4:4:4
};

// Whether an output name says what to write, before anything is rendered:
// false (with the reason) for an empty name, a name whose format cannot be
// told, a PNG pattern that does not parse, and a single PNG for more than
// one frame. openFrameWriter refuses exactly these names too.
bool checkOutputName(const std::string& path, int frames, std::string& why);

std::unique_ptr<FrameWriter> openFrameWriter(const OutputSpec& spec, std::string& why);

} // namespace vyn::app::media
