// reader.h - one clip read through FFmpeg: its video frames in order, and
// its sound, if it has any and it is asked for.
//
// The name is a file, "-" (standard input), a named pipe, /dev/fd/N or an
// image-sequence pattern with one %d conversion (a_%04d.png). Everything
// FFmpeg's demuxers and decoders read is accepted, within bounds: the
// picture must fit 3840x2160, the clip may have at most kMaxFrames frames
// and kMaxAudioSeconds of sound, and a clip without a single decodable frame
// is refused. Every failure is a MediaError of one line that names the file.
//
// Time: a clip starts at the earliest timestamp of its streams (as ffmpeg
// counts it). Each frame carries its own time from there; FrameTimeline
// shows the frames at a fixed rate by those times, so that clips of a
// variable frame rate, with gaps, or whose video starts later than their
// sound stay in step. The sound is placed by its timestamps too: a gap or a
// late start becomes silence, an overlap is dropped (deviations of less
// than kAudioSlack are the containers' rounding and are let be).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/video/convert.h"
#include "app/video/ffmpeg.h"

namespace vyn::video {

inline constexpr int64_t kMaxFrames = 1 << 20;
inline constexpr int64_t kMaxAudioSeconds = 6 * 3600;
inline constexpr AVRational kAudioSlack{1, 50};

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

// How the frames of a YUV4MPEG2 file are read: into buffers this reader
// keeps and reuses (a regular file only; other inputs are always read by
// FFmpeg), or as FFmpeg's demuxer reads them, each into a fresh buffer.
// Both give the same packets.
enum class Y4mFrames { reused, demuxer };

class MediaReader {
public:
    // Opens and probes the clip; `wantAudio` also decodes its sound into
    // `audioFormat` (or the clip's own when that is zero). `threads` is the
    // decoder's thread count (0: FFmpeg chooses).
    MediaReader(const std::string& name, bool wantAudio, int threads = 1, Y4mFrames y4m = Y4mFrames::reused);
    ~MediaReader();
    MediaReader(const MediaReader&) = delete;
    MediaReader& operator=(const MediaReader&) = delete;

    const std::string& name() const { return name_; }
    const ClipInfo& info() const { return info_; }

    // Sound is converted to this format from now on (before the first read).
    void setAudioFormat(AudioFormat format);
    AudioFormat audioFormat() const { return audioFormat_; }

    // True when the frames are read into buffers this reader reuses.
    bool reusesFrameBuffers() const { return y4m_ != nullptr; }

    // True when another frame follows (it is decoded, not handed out).
    bool hasFrame();
    // The next decoded frame, or null at the end of the clip.
    FramePtr nextFrame();
    int64_t framesRead() const { return framesRead_; }
    // The time of the frame nextFrame() handed out last, and the time its
    // showing ends, in timeBase() units from the start of the clip; never
    // earlier than the frame before.
    int64_t frameTime() const { return frameTime_; }
    int64_t frameEnd() const { return frameEnd_; }
    AVRational timeBase() const { return timeBase_; }

    // Reads on to the end, decoding sound only.
    void readToEnd();
    // Seconds spent reading and decoding so far (for the cost split of a run).
    double busySeconds() const { return busy_; }
    // The sound decoded so far, interleaved, in audioFormat().
    const std::vector<float>& audio() const { return audio_; }

private:
    class Y4mFile;
    bool readPacket(); // false at the end of the input
    void decodeAudio(const AVPacket* packet);
    void receiveAudio();
    void receiveVideo();
    void placeFrame(const AVFrame& frame);
    void startResampler(const AVFrame& frame);
    void drainResampler();
    void convertAudio(const uint8_t** samples, int count);
    int64_t audioPosition() const;

    std::string name_;
    ClipInfo info_;
    InputPtr input_;
    std::unique_ptr<Y4mFile> y4m_; // reads the frames instead of input_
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
    AVRational timeBase_{1, 25}; // of the video stream
    int64_t origin_ = 0;         // the clip's start in timeBase_ (video) ...
    int64_t audioOrigin_ = 0;    // ... and in the sound stream's time base
    int64_t frameDuration_ = 1;  // for frames that do not say theirs
    int64_t frameTime_ = 0, frameEnd_ = 0;
    // The resampler's input as it was set up, and where its output starts
    // (in output sample frames) and how much input it has taken since.
    int inRate_ = 0;
    int inFormat_ = -1;
    AVChannelLayout inLayout_{};
    int64_t audioBase_ = 0;
    int64_t audioIn_ = 0;
    std::vector<float> audio_;
    double busy_ = 0;
};

// The frames of a clip at a fixed rate, by their times: slot i (time
// i / rate from the start of the clip) shows the last frame whose time is
// at most that, and the first frame until that frame's time. Times are
// compared within the stream's own precision (a tick of its time base, at
// most half a slot), so that timestamps rounded by a container land on
// their slot. The clip ends at the end of its last frame.
class FrameTimeline {
public:
    FrameTimeline(MediaReader& reader, AVRational rate);
    // The frame of `slot` (slots asked for in increasing order), or null
    // when the clip has ended before it. It stays owned here and valid
    // until the next call.
    const AVFrame* at(int64_t slot);
    // Counts the frames shown so far: changes exactly when at() shows a new one.
    int64_t frameNumber() const { return number_; }

private:
    bool fetch();
    void promote();
    __int128 slotTime(int64_t slot) const;
    __int128 streamTime(int64_t ticks) const;

    MediaReader& reader_;
    AVRational rate_;
    AVRational timeBase_;
    __int128 slack_ = 0;
    FramePtr current_, pending_;
    int64_t currentEnd_ = 0, pendingTime_ = 0, pendingEnd_ = 0;
    int64_t number_ = 0;
    bool started_ = false;
};

// True when a name is an image-sequence pattern rather than one file.
bool isSequencePattern(const std::string& name);

} // namespace vyn::video
