// clip.h - input clips of the host application as the stand-in host's clip
// sources.
//
// A PNG file is read by the host's own PNG reader (the operators' own
// conversion, exactly as texture pictures and generated pictures are made);
// every other input (and a PNG that arrives through a pipe) is decoded
// through FFmpeg. A decoded clip is read in order, at its frame rate by its
// timestamps (FrameTimeline): frame i is the one showing at time i / rate,
// decoded when field i asks for it, and the last frame is held past the
// clip's end.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/video/reader.h"
#include "hostsim/host.h"

namespace vyn::video {

struct InputClip {
    std::unique_ptr<hostsim::ClipSource> clip;
    bool still = false; // one picture held for every field
    AVRational rate{25, 1};
    AVRational aspect{1, 1};
    std::string description; // "h264 yuv420p bt709 limited 8-bit, 25 fps"
    // Why the clip could not give a frame it was asked for (empty: no failure).
    std::function<std::string()> failure;
};

// Opens `name` as a clip of its own size. `whole` decodes every frame up
// front (a storyboard clip, whose length the host reports), within a memory
// bound; otherwise frames are decoded as they are asked for. Throws
// MediaError with one line.
InputClip openInputClip(const std::string& name, bool whole = false);

// A rate as text: "25", "29.97".
std::string rateText(AVRational rate);

} // namespace vyn::video
