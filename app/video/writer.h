// writer.h - encoded clips written through FFmpeg, chosen by the name:
//   NAME.mp4    H.264 (libx264), 4:2:0, BT.709 limited range; sound AAC
//   NAME.mov    ProRes 422 HQ, 10-bit, BT.709 limited; with alpha ProRes
//               4444 (alpha kept); sound 16-bit PCM
//   NAME.mkv    FFV1, lossless: the host's full-range BT.601 4:4:4 samples
//               as they are (with alpha: R'G'B'A); sound FLAC
//   NAME.webm   VP9 (libvpx), 4:2:0, BT.709 limited (with alpha: 4:2:0 with
//               an alpha plane); sound Opus at 48 kHz
// Every output is tagged with its matrix, range, primaries, transfer and
// chroma siting, and carries the pixel aspect ratio it is given. The file is
// written under a temporary name beside the target and renamed onto it by
// finish(); a writer destroyed without finish() removes everything.
//
// "-" is standard output, in the format named by WriterOptions::format.
// Nothing there can seek, so mp4 and mov are written fragmented (an empty
// moov, then a fragment from each key frame, each fragment's times based on
// its own moof: what ffmpeg and browsers read as a stream).
#pragma once

#include <string>
#include <vector>

#include "app/video/convert.h"
#include "app/video/ffmpeg.h"
#include "app/video/reader.h"

namespace vyn::video {

struct WriterOptions {
    std::string path;
    std::string format; // mp4, mov, mkv or webm when `path` does not say it ("-")
    int width = 0;
    int height = 0;
    AVRational rate{25, 1};
    AVRational aspect{1, 1};
    int crf = -1;       // -1: the codec's default here (H.264 18, VP9 31)
    std::string preset; // x264 preset name (VP9: mapped to its speed); empty: medium
    bool alpha = false;
    AudioFormat audio; // sampleRate 0: no sound
};

class MediaWriter {
public:
    // True when the name's extension (or else `format`) is one of the formats above.
    static bool handles(const std::string& path, const std::string& format = "");
    // True when the format can carry alpha (mov, mkv, webm).
    static bool carriesAlpha(const std::string& path, const std::string& format = "");
    // The sound format the container's encoder takes for sound of `source`.
    static AudioFormat audioFormatFor(const std::string& path, AudioFormat source, const std::string& format = "");

    explicit MediaWriter(const WriterOptions& options);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // A converter to the encoder's frames; one per thread that converts.
    FromPicture converter() const;
    // Frames in output order (frame i gets time i / rate).
    void writeVideo(FramePtr frame);
    // Interleaved floats in the sound format of the options.
    void writeAudio(const float* samples, size_t frames);
    // Flushes the encoders, writes the trailer and renames the file into place.
    void finish();

    // "H.264 yuv420p bt709 limited" for messages.
    std::string description() const;

private:
    void send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void sendAudioFrames(bool last);

    // The file being written, removed unless kept (also when the
    // constructor fails half way).
    struct Temporary {
        std::string path;
        bool keep = false;
        ~Temporary();
    };

    WriterOptions options_;
    Temporary temporary_;
    OutputPtr output_;
    CodecPtr video_;
    CodecPtr audio_;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    SwrPtr audioFormatter_;
    std::vector<float> pendingAudio_;
    int64_t audioPts_ = 0;
    int64_t audioSkip_ = 0; // sample frames of the sound still to leave out
    int64_t videoPts_ = 0;
    AVPixelFormat format_ = AV_PIX_FMT_NONE;
    ColourTags tags_;
    PacketPtr packet_;
    bool finished_ = false;
};

} // namespace vyn::video
