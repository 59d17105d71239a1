// reader.h - one clip read through FFmpeg: its video frames in order, and
// its sound, if it has any and it is asked for.
//
// The name is a file, "-" (standard input), a named pipe, /dev/fd/N or an
// image-sequence pattern with one %d conversion (a_%04d.png). Everything
// FFmpeg's demuxers and decoders read is accepted, within bounds: the
// picture must fit 3840x2160, the clip may have at most kMaxFrames frames
// and kMaxAudioSeconds of sound, and a clip without a single decodable frame
// is refused. Every failure is a MediaError of one line that names the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/video/convert.h"
#include "app/video/ffmpeg.h"

namespace vyn::video {

inline constexpr int64_t kMaxFrames = 1 << 20;
inline constexpr int64_t kMaxAudioSeconds = 6 * 3600;

// Sound as the media layer carries it: interleaved floats.
struct AudioFormat {
    int sampleRate = 0; // 0: no sound
    int channels = 0;
};

struct ClipInfo {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    ColourTags tags;            // as the stream declares them
    AVRational rate{25, 1};     // frames per second
    AVRational aspect{1, 1};    // pixel aspect ratio
    int64_t declaredFrames = 0; // from the container; 0 when unknown
    bool still = false;         // one picture (a PNG, a JPEG)
    AudioFormat audio;          // the stream's own sound format
};

class MediaReader {
public:
    // Opens and probes the clip; `wantAudio` also decodes its sound into
    // `audioFormat` (or the clip's own when that is zero). `threads` is the
    // decoder's thread count (0: FFmpeg chooses).
    MediaReader(const std::string& name, bool wantAudio, int threads = 1);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const std::string& name() const { return name_; }
    const ClipInfo& info() const { return info_; }

    // Sound is converted to this format from now on (before the first read).
    void setAudioFormat(AudioFormat format);
    AudioFormat audioFormat() const { return audioFormat_; }

    // True when another frame follows (it is decoded, not handed out).
    bool hasFrame();
    // The next decoded frame, or null at the end of the clip.
    FramePtr nextFrame();
    int64_t framesRead() const { return framesRead_; }

    // Reads on to the end, decoding sound only.
    void readToEnd();
    // Seconds spent reading and decoding so far (for the cost split of a run).
    double busySeconds() const { return busy_; }
    // The sound decoded so far, interleaved, in audioFormat().
    const std::vector<float>& audio() const { return audio_; }

private:
    bool readPacket(); // false at the end of the input
    void decodeAudio(const AVPacket* packet);
    void receiveAudio();
    void receiveVideo();

    std::string name_;
    ClipInfo info_;
    InputPtr input_;
    CodecPtr video_;
    CodecPtr audioCodec_;
    SwrPtr swr_;
    int videoStream_ = -1;
    int audioStream_ = -1;
    bool wantAudio_ = false;
    bool skipVideo_ = false;
    bool inputEnded_ = false;
    bool videoFlushed_ = false;
    bool audioFlushed_ = false;
    AudioFormat audioFormat_;
    std::vector<FramePtr> ready_; // decoded, not yet handed out (in order)
    size_t readyHead_ = 0;
    PacketPtr packet_;
    FramePtr scratch_;
    int64_t framesRead_ = 0;
    std::vector<float> audio_;
    double busy_ = 0;
};

// True when a name is an image-sequence pattern rather than one file.
bool isSequencePattern(const std::string& name);

} // namespace vyn::video
