// output.h - the host application's outputs by name: the encoded clips of
// MediaWriter (mp4, mov, mkv, webm) and the host's own Y4M and PNG writers,
// which keep the operators' words exactly (Y4M) or convert them with the
// operators' own formula (PNG). With alpha, PNG pictures are R'G'B'A. Y4M on
// standard output is 4:2:0, since what reads a pipe is mostly an encoder
// making a file to deliver (browsers play 4:2:0 H.264, not High 4:4:4); a
// Y4M file keeps every sample at 4:4:4.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/video/writer.h"
#include "hostsim/host.h"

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
    bool alpha = false;
    AudioFormat audio; // encoded clips only
    // mp4, mov, mkv, webm or y4m: what "-" (standard output) carries; a
    // named output must be of this format. Empty: by the name (- is Y4M).
    std::string format{};
};

class OutputWriter {
public:
    virtual ~OutputWriter() = default;
    virtual bool writePicture(const hostsim::Picture& picture, std::string& why) = 0;
    // width * height pixels of straight R, G, B, A (alpha outputs only).
    virtual bool writeRgba(const uint8_t* rgba, std::string& why) = 0;
    // Makes the output visible; until then nothing written is kept.
    virtual bool finish(std::string& why) = 0;
    // The encoder behind an encoded clip (frames converted elsewhere, sound).
    virtual MediaWriter* media() { return nullptr; }
};

// True when the output named `path` (of `format`, see OutputRequest) can carry alpha.
bool outputCarriesAlpha(const std::string& path, const std::string& format = "");
// True when the output named `path` (of `format`) can carry sound.
bool outputCarriesSound(const std::string& path, const std::string& format = "");

// False with `why` when `path` names no output this writes for `frames`
// frames (an unknown extension, a PNG pattern that numbers nothing, one
// PNG for several frames, an empty name, a format that is none of those
// above or that the name contradicts): a usage error, found before
// anything is rendered.
bool checkOutputName(const std::string& path, int frames, std::string& why, const std::string& format = "");

// Null with `why` when the output cannot be made.
std::unique_ptr<OutputWriter> openOutput(const OutputRequest& request, std::string& why);

// R'G'B'A bytes as an 8-bit PNG, written atomically.
bool writeRgbaPng(const std::string& path, int width, int height, const uint8_t* rgba, std::string& why);

} // namespace vyn::video
