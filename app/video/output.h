// output.h - the host application's outputs by name: the encoded clips of
// MediaWriter (mp4, mov, mkv, webm) and the host's own Y4M and PNG writers.
#pragma once

#include <memory>
#include <string>

#include "app/video/writer.h"
#include "hostsim/media/sequence.h"

namespace vyn::video {

struct OutputRequest {
    std::string path;
    int width = 0;
    int height = 0;
    int frames = 1;
    AVRational rate{25, 1};
    AVRational aspect{1, 1};
    int crf = -1;
    std::string preset;
};

// Y4M and PNG through the host's writers, the rest through MediaWriter.
// Throws MediaError (or returns null with `why` for the host's writers).
std::unique_ptr<hostsim::media::FrameWriter> openOutput(const OutputRequest& request, std::string& why);

} // namespace vyn::video
