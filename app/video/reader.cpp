// reader.cpp - demuxing and decoding of one clip.
#include "app/video/reader.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "app/media/limits.h"

namespace vyn::video {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

// Timestamps of hostile files can be anything; kept within this, sums and
// differences of them cannot overflow.
constexpr int64_t kTickBound = int64_t{1} << 60;
int64_t bounded(int64_t ticks) { return std::clamp(ticks, -kTickBound, kTickBound); }

// FFmpeg passes some colour codes on from the file unchecked (a ProRes
// frame header's matrix byte, a QuickTime colr box). Any code that is not
// a known one becomes unspecified here, before it is ever read as its enum.
template <class Code>
void keepKnown(Code& field, int count, const char* (*name)(Code), Code unspecified) {
    static_assert(sizeof(Code) == sizeof(int));
    int raw = 0;
    std::memcpy(&raw, &field, sizeof raw);
    if (raw < 0 || raw >= count || !name(static_cast<Code>(raw))) std::memcpy(&field, &unspecified, sizeof raw);
}

// The stream parameters and the frames name their matrix differently.
template <class Fields>
void keepKnownColours(Fields& f, AVColorSpace& matrix) {
    keepKnown(f.color_primaries, AVCOL_PRI_NB, av_color_primaries_name, AVCOL_PRI_UNSPECIFIED);
    keepKnown(f.color_trc, AVCOL_TRC_NB, av_color_transfer_name, AVCOL_TRC_UNSPECIFIED);
    keepKnown(matrix, AVCOL_SPC_NB, av_color_space_name, AVCOL_SPC_UNSPECIFIED);
    keepKnown(f.color_range, AVCOL_RANGE_NB, av_color_range_name, AVCOL_RANGE_UNSPECIFIED);
    keepKnown(f.chroma_location, AVCHROMA_LOC_NB, av_chroma_location_name, AVCHROMA_LOC_UNSPECIFIED);
}

// True when a VP9 stream says that it carries an alpha plane (which FFmpeg's
// own VP9 decoder leaves out and libvpx's decodes).
bool vp9WithAlpha(const AVStream& stream) {
    if (stream.codecpar->codec_id != AV_CODEC_ID_VP9) return false;
    const AVDictionaryEntry* mode = av_dict_get(stream.metadata, "alpha_mode", nullptr, 0);
    return mode && std::string(mode->value) == "1";
}

// Reads up to `count` bytes at `offset`, fewer only at the end of the file;
// a negative FFmpeg code on a read error.
int64_t readAt(int fd, void* into, int64_t count, int64_t offset) {
    int64_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(fd, static_cast<char*>(into) + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) break;
        done += got;
    }
    return done;
}

} // namespace

// The frames of a YUV4MPEG2 file, read exactly as FFmpeg's demuxer reads
// them (a frame line of at most 80 bytes that starts with FRAME, then the
// planes; the end of the file inside either ends the clip) and made into
// the packets it makes (the time counts the frame sizes from the first frame
// line to this one, the duration is 1, every frame a key frame), but read
// into buffers of a pool: a frame's planes land in memory that a frame
// before it used, not in fresh zero-filled pages of a new buffer per frame.
// FFmpeg opened the file first and still reads its header; this only reads
// the frames.
class MediaReader::Y4mFile {
public:
    // Null when the name is not a regular file that starts with the header
    // line FFmpeg read.
    static std::unique_ptr<Y4mFile> open(const std::string& name, int64_t frameBytes, AVRational timeBase) {
        // Not blocking: a named pipe whose writer has gone would wait here
        // for the next one. A regular file ignores the flag.
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return nullptr;
        std::unique_ptr<Y4mFile> file(new Y4mFile(fd, frameBytes, timeBase));
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
        char head[kHeaderLine];
        const int64_t got = readAt(fd, head, sizeof head, 0);
        const std::string_view header(head, static_cast<size_t>(std::max<int64_t>(got, 0)));
        const size_t end = header.find('\n');
        if (!header.starts_with("YUV4MPEG2") || end == std::string_view::npos) return nullptr;
        file->first_ = file->at_ = static_cast<int64_t>(end) + 1;
        file->pool_ = av_buffer_pool_init(static_cast<size_t>(frameBytes) + AV_INPUT_BUFFER_PADDING_SIZE, nullptr);
        if (!file->pool_) throw MediaError("out of memory for a clip's frames");
        return file;
    }
    ~Y4mFile() {
        av_buffer_pool_uninit(&pool_); // its buffers go once the last frame holding one does
        ::close(fd_);
    }
    Y4mFile(const Y4mFile&) = delete;
    Y4mFile& operator=(const Y4mFile&) = delete;

    // The next frame into `packet` (0), AVERROR_EOF at the end, another
    // negative code for a damaged frame line or a read error.
    int read(AVPacket& packet) {
        char line[kFrameLine];
        const int64_t got = readAt(fd_, line, sizeof line, at_);
        if (got < 0) return static_cast<int>(got);
        const std::string_view text(line, static_cast<size_t>(got));
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return got < kFrameLine ? AVERROR_EOF : AVERROR_INVALIDDATA;
        if (!text.starts_with("FRAME")) return AVERROR_INVALIDDATA;
        const int64_t planes = at_ + static_cast<int64_t>(end) + 1;
        AVBufferRef* buffer = av_buffer_pool_get(pool_);
        if (!buffer) return AVERROR(ENOMEM);
        const int64_t read = readAt(fd_, buffer->data, frameBytes_, planes);
        if (read != frameBytes_) {
            av_buffer_unref(&buffer);
            return read < 0 ? static_cast<int>(read) : AVERROR_EOF;
        }
        std::memset(buffer->data + frameBytes_, 0, AV_INPUT_BUFFER_PADDING_SIZE);
        av_packet_unref(&packet);
        packet.buf = buffer;
        packet.data = buffer->data;
        packet.size = static_cast<int>(frameBytes_);
        packet.stream_index = 0;
        packet.pts = packet.dts = (at_ - first_) / (frameBytes_ + kFrameMagic);
        packet.duration = 1;
        packet.flags = AV_PKT_FLAG_KEY;
        packet.pos = planes;
        packet.time_base = timeBase_;
        at_ = planes + frameBytes_;
        return 0;
    }

private:
    static constexpr int64_t kHeaderLine = 96; // the longest stream header line FFmpeg reads
    static constexpr int64_t kFrameLine = 80;  // ... and frame line
    static constexpr int64_t kFrameMagic = 6;  // "FRAME\n", counted in FFmpeg's frame size
    Y4mFile(int fd, int64_t frameBytes, AVRational timeBase) : fd_(fd), frameBytes_(frameBytes), timeBase_(timeBase) {}

    int fd_;
    int64_t frameBytes_;
    AVRational timeBase_;
    int64_t first_ = 0; // the first frame line
    int64_t at_ = 0;    // the next frame line
    AVBufferPool* pool_ = nullptr;
};

bool isSequencePattern(const std::string& name) {
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] != '%') continue;
        if (name[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

MediaReader::MediaReader(const std::string& name, bool wantAudio, int threads, Y4mFrames y4m)
    : name_(name), wantAudio_(wantAudio), packet_(newPacket()), scratch_(newFrame()) {
    quietLog();
    const bool pattern = isSequencePattern(name);
    const std::string url = name == "-" ? "pipe:0" : "file:" + name;
    const AVInputFormat* format = pattern ? av_find_input_format("image2") : nullptr;
    AVFormatContext* raw = nullptr;
    const int opened = avformat_open_input(&raw, url.c_str(), format, nullptr);
    if (opened < 0) throw MediaError("cannot open " + quoted(name) + ": " + errorText(opened));
    input_.reset(raw);
    check(avformat_find_stream_info(input_.get(), nullptr), "cannot read " + quoted(name));

    const AVCodec* decoder = nullptr;
    videoStream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (videoStream_ == AVERROR_DECODER_NOT_FOUND) throw MediaError(quoted(name) + ": no decoder for its video");
    if (videoStream_ < 0) throw MediaError(quoted(name) + " holds no video");
    AVStream* stream = input_->streams[videoStream_];
    keepKnownColours(*stream->codecpar, stream->codecpar->color_space);
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != videoStream_) input_->streams[i]->discard = AVDISCARD_ALL;
    const bool alphaPlane = vp9WithAlpha(*stream);
    if (alphaPlane)
        if (const AVCodec* vpx = avcodec_find_decoder_by_name("libvpx-vp9")) decoder = vpx;

    video_.reset(avcodec_alloc_context3(decoder));
    if (!video_) throw MediaError("out of memory for a decoder");
    check(avcodec_parameters_to_context(video_.get(), stream->codecpar),
          "cannot set up the decoder of " + quoted(name));
    video_->pkt_timebase = stream->time_base;
    video_->thread_count = threads;
    video_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    // The decoder itself refuses pictures past the bound, before it makes
    // buffers for them.
    video_->max_pixels = static_cast<int64_t>(vyn::app::media::kMaxWidth) * vyn::app::media::kMaxHeight;
    check(avcodec_open2(video_.get(), decoder, nullptr), "cannot open the decoder of " + quoted(name));

    const AVCodecParameters* par = stream->codecpar;
    info_.width = par->width;
    info_.height = par->height;
    info_.format = par->format >= 0 && par->format < AV_PIX_FMT_NB ? static_cast<AVPixelFormat>(par->format)
                                                                    : AV_PIX_FMT_NONE;
    if (alphaPlane && info_.format == AV_PIX_FMT_YUV420P && decoder->id == AV_CODEC_ID_VP9 &&
        std::string(decoder->name) == "libvpx-vp9")
        info_.format = AV_PIX_FMT_YUVA420P;
    info_.tags = ColourTags{par->color_space, par->color_range, par->chroma_location};
    if (!vyn::app::media::sizeAllowed(info_.width, info_.height))
        throw MediaError(quoted(name) + " is " + std::to_string(info_.width) + "x" + std::to_string(info_.height) +
                         "; pictures of 1x1 .. 3840x2160 are accepted");
    if (info_.format == AV_PIX_FMT_NONE || !sws_isSupportedInput(info_.format)) {
        const char* fmt = av_get_pix_fmt_name(info_.format);
        throw MediaError(quoted(name) + ": pixel format " + (fmt ? fmt : "unknown") + " is not supported");
    }
    // The stream's base rate is exact for constant-rate clips, where the
    // average of a short clip's durations is not; a very high base rate is
    // a variable-rate clip's time grid, and then the average counts.
    AVRational rate = stream->r_frame_rate;
    if (!(rate.num > 0 && rate.den > 0) || av_q2d(rate) > 240) rate = stream->avg_frame_rate;
    if (!(rate.num > 0 && rate.den > 0)) rate = av_guess_frame_rate(input_.get(), stream, nullptr);
    if (rate.num > 0 && rate.den > 0) info_.rate = rate;
    av_reduce(&info_.rate.num, &info_.rate.den, info_.rate.num, info_.rate.den, 1 << 30);
    const AVRational aspect = av_guess_sample_aspect_ratio(input_.get(), stream, nullptr);
    if (aspect.num > 0 && aspect.den > 0) {
        info_.aspect = aspect;
        av_reduce(&info_.aspect.num, &info_.aspect.den, aspect.num, aspect.den, 65535);
    }
    info_.declaredFrames = std::max<int64_t>(stream->nb_frames, 0);
    if (!(stream->time_base.num > 0 && stream->time_base.den > 0))
        throw MediaError(quoted(name) + ": its video has no time base");
    timeBase_ = stream->time_base;
    // The clip starts where its first stream does; but a stream that starts
    // less than half a frame before the video (the priming of a sound
    // encoder shifts it a few milliseconds) is taken to start with it.
    int64_t start = input_->start_time == AV_NOPTS_VALUE ? 0 : bounded(input_->start_time);
    if (stream->start_time != AV_NOPTS_VALUE) {
        const int64_t videoStart = bounded(av_rescale_q(bounded(stream->start_time), timeBase_, AV_TIME_BASE_Q));
        const int64_t halfFrame = av_rescale_q(1, av_inv_q(info_.rate), AV_TIME_BASE_Q) / 2;
        if (videoStart > start && videoStart - start < halfFrame) start = videoStart;
    }
    origin_ = bounded(av_rescale_q(start, AV_TIME_BASE_Q, timeBase_));
    frameDuration_ = std::max<int64_t>(1, av_rescale_q(1, av_inv_q(info_.rate), timeBase_));
    const std::string demuxer = input_->iformat->name;
    if (y4m == Y4mFrames::reused && !pattern && name != "-" && demuxer == "yuv4mpegpipe" && input_->nb_streams == 1 &&
        par->codec_id == AV_CODEC_ID_RAWVIDEO && input_->packet_size > 6)
        y4m_ = Y4mFile::open(name, int64_t{input_->packet_size} - 6, timeBase_);
    info_.still = !pattern && (demuxer == "image2" || demuxer.find("_pipe") != std::string::npos);

    if (wantAudio_) {
        const AVCodec* audioDecoder = nullptr;
        audioStream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, videoStream_, &audioDecoder, 0);
        if (audioStream_ >= 0) {
            AVStream* a = input_->streams[audioStream_];
            a->discard = AVDISCARD_DEFAULT;
            audioCodec_.reset(avcodec_alloc_context3(audioDecoder));
            if (!audioCodec_) throw MediaError("out of memory for a decoder");
            check(avcodec_parameters_to_context(audioCodec_.get(), a->codecpar),
                  "cannot set up the sound decoder of " + quoted(name));
            if (!(a->time_base.num > 0 && a->time_base.den > 0))
                throw MediaError(quoted(name) + ": its sound has no time base");
            audioCodec_->pkt_timebase = a->time_base;
            audioOrigin_ = bounded(av_rescale_q(start, AV_TIME_BASE_Q, a->time_base));
            check(avcodec_open2(audioCodec_.get(), audioDecoder, nullptr),
                  "cannot open the sound decoder of " + quoted(name));
            info_.audio.sampleRate = audioCodec_->sample_rate;
            info_.audio.channels = audioCodec_->ch_layout.nb_channels;
            if (info_.audio.sampleRate <= 0 || info_.audio.channels <= 0 || info_.audio.channels > 16)
                throw MediaError(quoted(name) + ": its sound has " + std::to_string(info_.audio.channels) +
                                 " channels at " + std::to_string(info_.audio.sampleRate) + " Hz");
        } else {
            audioStream_ = -1;
        }
    }
}

MediaReader::~MediaReader() { av_channel_layout_uninit(&inLayout_); }

void MediaReader::setAudioFormat(AudioFormat format) { audioFormat_ = format; }

bool MediaReader::readPacket() {
    if (inputEnded_) return false;
    const int got = y4m_ ? y4m_->read(*packet_) : av_read_frame(input_.get(), packet_.get());
    if (got == AVERROR_EOF) {
        inputEnded_ = true;
        return false;
    }
    if (got < 0) throw MediaError("cannot read " + quoted(name_) + ": " + errorText(got));
    if (packet_->stream_index == videoStream_ && !skipVideo_) {
        const int sent = avcodec_send_packet(video_.get(), packet_.get());
        av_packet_unref(packet_.get());
        if (sent < 0)
            throw MediaError(quoted(name_) + " frame " + std::to_string(framesRead_) + ": " + errorText(sent));
        receiveVideo();
    } else if (packet_->stream_index == audioStream_ && audioCodec_) {
        decodeAudio(packet_.get());
        av_packet_unref(packet_.get());
    } else {
        av_packet_unref(packet_.get());
    }
    return true;
}

void MediaReader::receiveVideo() {
    for (;;) {
        const int got = avcodec_receive_frame(video_.get(), scratch_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) throw MediaError(quoted(name_) + " frame " + std::to_string(framesRead_) + ": " + errorText(got));
        keepKnownColours(*scratch_, scratch_->colorspace);
        if (scratch_->format < 0 || scratch_->format >= AV_PIX_FMT_NB)
            throw MediaError(quoted(name_) + " frame " + std::to_string(framesRead_) + " has no pixel format");
        if (!vyn::app::media::sizeAllowed(scratch_->width, scratch_->height))
            throw MediaError(quoted(name_) + " changes its picture size to " + std::to_string(scratch_->width) + "x" +
                             std::to_string(scratch_->height));
        ready_.push_back(std::move(scratch_));
        scratch_ = newFrame();
    }
}

bool MediaReader::hasFrame() {
    while (readyHead_ >= ready_.size() && !videoFlushed_) {
        if (!readPacket()) {
            const int sent = avcodec_send_packet(video_.get(), nullptr);
            if (sent < 0 && sent != AVERROR_EOF) throw MediaError(quoted(name_) + ": " + errorText(sent));
            receiveVideo();
            videoFlushed_ = true;
            if (audioCodec_ && !audioFlushed_) decodeAudio(nullptr);
        }
    }
    return readyHead_ < ready_.size();
}

namespace {

// Adds the time of its scope to a counter.
class BusyTimer {
public:
    explicit BusyTimer(double& total) : total_(total), start_(std::chrono::steady_clock::now()) {}
    ~BusyTimer() { total_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count(); }

private:
    double& total_;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

FramePtr MediaReader::nextFrame() {
    const BusyTimer timer(busy_);
    for (;;) {
        if (readyHead_ < ready_.size()) {
            FramePtr frame = std::move(ready_[readyHead_++]);
            if (readyHead_ == ready_.size()) {
                ready_.clear();
                readyHead_ = 0;
            }
            if (++framesRead_ > kMaxFrames)
                throw MediaError(quoted(name_) + " has more than " + std::to_string(kMaxFrames) + " frames");
            placeFrame(*frame);
            return frame;
        }
        if (videoFlushed_) return nullptr;
        if (!readPacket()) {
            const int sent = avcodec_send_packet(video_.get(), nullptr);
            if (sent < 0 && sent != AVERROR_EOF) throw MediaError(quoted(name_) + ": " + errorText(sent));
            receiveVideo();
            videoFlushed_ = true;
            if (audioCodec_ && !audioFlushed_) decodeAudio(nullptr);
        }
    }
}

void MediaReader::placeFrame(const AVFrame& frame) {
    const bool first = framesRead_ == 1;
    int64_t time = frame.best_effort_timestamp == AV_NOPTS_VALUE
                       ? frameEnd_
                       : bounded(frame.best_effort_timestamp) - origin_;
    time = std::max<int64_t>(time, first ? 0 : frameTime_);
    const int64_t duration = frame.pkt_duration > 0 ? std::min(frame.pkt_duration, kTickBound) : frameDuration_;
    frameTime_ = bounded(time);
    frameEnd_ = bounded(frameTime_ + duration);
}

void MediaReader::readToEnd() {
    const BusyTimer timer(busy_);
    skipVideo_ = true;
    ready_.clear();
    readyHead_ = 0;
    while (readPacket()) {}
    if (audioCodec_ && !audioFlushed_) decodeAudio(nullptr);
}

void MediaReader::decodeAudio(const AVPacket* packet) {
    if (!packet) audioFlushed_ = true;
    const int sent = avcodec_send_packet(audioCodec_.get(), packet);
    if (sent < 0 && sent != AVERROR_EOF && sent != AVERROR_INVALIDDATA)
        throw MediaError(quoted(name_) + " sound: " + errorText(sent));
    receiveAudio();
    if (!packet) drainResampler();
}

int64_t MediaReader::audioPosition() const {
    return audioBase_ + (inRate_ > 0 ? av_rescale(audioIn_, audioFormat_.sampleRate, inRate_) : 0);
}

// Converts `count` input sample frames (none: what the resampler still
// holds) onto the end of the sound.
void MediaReader::convertAudio(const uint8_t** samples, int count) {
    const size_t channels = static_cast<size_t>(audioFormat_.channels);
    const size_t limit = static_cast<size_t>(kMaxAudioSeconds) * audioFormat_.sampleRate * channels;
    for (;;) {
        const int room = samples ? swr_get_out_samples(swr_.get(), count) : 4096;
        if (room < 0) throw MediaError(quoted(name_) + " sound: " + errorText(room));
        const size_t at = audio_.size();
        if (at + static_cast<size_t>(room) * channels > limit)
            throw MediaError(quoted(name_) + " has more than " + std::to_string(kMaxAudioSeconds / 3600) +
                             " hours of sound");
        audio_.resize(at + static_cast<size_t>(room) * channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audio_.data() + at)};
        const int got = check(swr_convert(swr_.get(), out, room, samples, count), quoted(name_) + " sound");
        audio_.resize(at + static_cast<size_t>(got) * channels);
        if (samples || got == 0) return;
    }
}

void MediaReader::drainResampler() {
    if (!swr_) return;
    convertAudio(nullptr, 0);
    swr_.reset();
}

void MediaReader::startResampler(const AVFrame& frame) {
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, audioFormat_.channels);
    SwrContext* raw = nullptr;
    check(swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, audioFormat_.sampleRate,
                              const_cast<AVChannelLayout*>(&frame.ch_layout),
                              static_cast<AVSampleFormat>(frame.format), frame.sample_rate, 0, nullptr),
          quoted(name_) + " sound");
    swr_.reset(raw);
    check(swr_init(swr_.get()), quoted(name_) + " sound");
    inRate_ = frame.sample_rate;
    inFormat_ = frame.format;
    av_channel_layout_uninit(&inLayout_);
    check(av_channel_layout_copy(&inLayout_, &frame.ch_layout), quoted(name_) + " sound");
}

void MediaReader::receiveAudio() {
    for (;;) {
        const int got = avcodec_receive_frame(audioCodec_.get(), scratch_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) throw MediaError(quoted(name_) + " sound: " + errorText(got));
        AVFrame* frame = scratch_.get();
        if (audioFormat_.sampleRate == 0) audioFormat_ = info_.audio;
        if (frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0 || frame->ch_layout.nb_channels > 16)
            throw MediaError(quoted(name_) + ": its sound changes to " + std::to_string(frame->ch_layout.nb_channels) +
                             " channels at " + std::to_string(frame->sample_rate) + " Hz");
        // Where this frame belongs, against where the sound has got to.
        const int outRate = audioFormat_.sampleRate;
        int64_t gap = 0;
        if (frame->pts != AV_NOPTS_VALUE) {
            const AVRational base = input_->streams[audioStream_]->time_base;
            const int64_t at = bounded(av_rescale_q(bounded(frame->pts) - audioOrigin_, base, AVRational{1, outRate}));
            gap = at - audioPosition();
        }
        const bool jump = std::abs(gap) > av_rescale_q(1, kAudioSlack, AVRational{1, outRate});
        const bool changed = swr_ && (frame->sample_rate != inRate_ || frame->format != inFormat_ ||
                                      av_channel_layout_compare(&frame->ch_layout, &inLayout_) != 0);
        // The resampler starts afresh at a jump or a change of format, from
        // the exact place of the frame.
        if (swr_ && (changed || jump)) drainResampler();
        if (!swr_) {
            startResampler(*frame);
            audioBase_ = static_cast<int64_t>(audio_.size()) / audioFormat_.channels;
            audioIn_ = 0;
            if (jump && gap > 0) {
                const size_t limit = static_cast<size_t>(kMaxAudioSeconds) * outRate;
                if (static_cast<uint64_t>(audioBase_ + gap) > limit)
                    throw MediaError(quoted(name_) + " has more than " + std::to_string(kMaxAudioSeconds / 3600) +
                                     " hours of sound");
                audio_.resize(audio_.size() + static_cast<size_t>(gap) * audioFormat_.channels, 0.0f);
                audioBase_ += gap;
            } else if (jump && gap < 0) {
                check(swr_drop_output(swr_.get(), static_cast<int>(std::min<int64_t>(-gap, INT32_MAX))),
                      quoted(name_) + " sound");
                audioBase_ += gap;
            }
        }
        convertAudio(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        audioIn_ += frame->nb_samples;
        av_frame_unref(frame);
    }
}

FrameTimeline::FrameTimeline(MediaReader& reader, AVRational rate)
    : reader_(reader), rate_(rate), timeBase_(reader.timeBase()) {
    // Times are compared in units of 1 / (2 * timeBase.den * rate.num) s.
    const __int128 tick = streamTime(1);
    const __int128 halfSlot = __int128{rate_.den} * timeBase_.den;
    slack_ = std::min(tick, halfSlot);
}

__int128 FrameTimeline::streamTime(int64_t ticks) const {
    return __int128{ticks} * timeBase_.num * 2 * rate_.num;
}

__int128 FrameTimeline::slotTime(int64_t slot) const { return __int128{slot} * rate_.den * 2 * timeBase_.den; }

bool FrameTimeline::fetch() {
    pending_ = reader_.nextFrame();
    if (!pending_) return false;
    pendingTime_ = reader_.frameTime();
    pendingEnd_ = reader_.frameEnd();
    return true;
}

void FrameTimeline::promote() {
    current_ = std::move(pending_);
    currentEnd_ = pendingEnd_;
    ++number_;
    fetch();
}

const AVFrame* FrameTimeline::at(int64_t slot) {
    if (slot >= kMaxFrames)
        throw MediaError(quoted(reader_.name()) + " is longer than " + std::to_string(kMaxFrames) + " frames");
    if (!started_) {
        started_ = true;
        if (fetch()) promote();
    }
    const __int128 time = slotTime(slot);
    while (pending_ && streamTime(pendingTime_) <= time + slack_) promote();
    if (!current_) return nullptr;
    if (!pending_ && time >= streamTime(currentEnd_) - slack_) return nullptr;
    return current_.get();
}

} // namespace vyn::video
