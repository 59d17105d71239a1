// y4m.h - YUV4MPEG2 clips: reading any frame of a file, writing 4:4:4.
//
// Accepted input: a stream header "YUV4MPEG2" with the tags W (width) and H
// (height) required, F (rate n:d), I (progressive "Ip" only; absent counts as
// progressive), A (aspect n:d) and C (colour space: 444, 420, 420jpeg,
// 420paldv, 420mpeg2; absent counts as 420jpeg) optional, and X tags ignored
// (XCOLORRANGE included: samples are used as they stand). Each frame is a
// "FRAME" line, whose parameters are ignored, then the Y, Cb and Cr planes;
// 4:2:0 chroma planes are ceil(W/2) x ceil(H/2) and are upsampled to 4:4:4 by
// repeating each chroma sample over its 2 x 2 block.
//
// A sample becomes the host word with Y in byte 3, Cb in byte 2, Cr in byte 1
// and 0 in byte 0, and the writer stores exactly those bytes back.
//
// Opening a clip reads and checks its header and the header of every frame,
// so a damaged file is refused at once with a one-line reason (size 0, larger
// than 3840x2160, missing W or H, unknown colour space, interlacing, a
// truncated frame, no frames, garbage) and later frame reads cannot meet a
// surprise.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/media/atomic_file.h"
#include "hostsim/host.h"

namespace vyn::app::media {

using hostsim::ClipSource;
using hostsim::Picture;

// Random-access bytes that a clip is read from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly `count` bytes at `offset`; false when they are not there.
    virtual bool read(uint64_t offset, void* into, size_t count) = 0;
};

std::unique_ptr<ByteSource> memorySource(std::vector<unsigned char> bytes);
std::unique_ptr<ByteSource> fileSource(const std::string& path, std::string& why);

enum class ChromaLayout { yuv444, yuv420 };

struct Y4mHeader {
    int width = 0;
    int height = 0;
    int rateNumerator = 25;
    int rateDenominator = 1;
    ChromaLayout chroma = ChromaLayout::yuv420;

    // Bytes of one frame's planes.
    uint64_t frameBytes() const;
};

// Parses one stream header line (without its newline).
bool parseY4mHeader(std::string_view line, Y4mHeader& header, std::string& why);

bool looksLikeY4m(std::span<const unsigned char> bytes);

class Y4mClip final : public ClipSource {
public:
    static std::unique_ptr<Y4mClip> open(std::unique_ptr<ByteSource> bytes, std::string& why);
    static std::unique_ptr<Y4mClip> openFile(const std::string& path, std::string& why);

    int frameCount() const override { return static_cast<int>(frameOffsets_.size()); }
    int width() const override { return header_.width; }
    int height() const override { return header_.height; }
    bool frame(uint32_t index, Picture& out) override;

    const Y4mHeader& header() const { return header_; }

private:
    Y4mClip() = default;
    std::unique_ptr<ByteSource> bytes_;
    Y4mHeader header_;
    std::vector<uint64_t> frameOffsets_; // where each frame's planes start
    std::vector<unsigned char> planes_;  // one frame, reused
};

// Writes a 4:4:4 clip tagged full range. Nothing appears under the target
// name until finish() succeeds; "-" writes to standard output.
class Y4mWriter {
public:
    bool open(const std::string& path, int width, int height, int rateNumerator, int rateDenominator, std::string& why);
    bool writeFrame(const Picture& picture, std::string& why);
    bool finish(std::string& why);
    void discard() { file_.discard(); }

    // The pixel aspect ratio of the header (1:1 unless set before open()).
    void setAspect(int numerator, int denominator) {
        if (numerator > 0 && denominator > 0) aspectNumerator_ = numerator, aspectDenominator_ = denominator;
    }

    // 4:2:0 instead of 4:4:4 (set before open()): each chroma sample the
    // rounded mean of its 2 x 2 block, sited at the block's centre
    // (C420jpeg), for readers that make delivery files from a pipe.
    void setChroma420(bool on) { chroma420_ = on; }

    // The header line that open() writes, without the newline.
    static std::string headerLine(int width, int height, int rateNumerator, int rateDenominator,
                                  int aspectNumerator = 1, int aspectDenominator = 1, bool chroma420 = false);

private:
    AtomicFile file_;
    int width_ = 0;
    int height_ = 0;
    int aspectNumerator_ = 1;
    int aspectDenominator_ = 1;
    bool chroma420_ = false;
    std::vector<unsigned char> planes_;
};

} // namespace vyn::app::media
