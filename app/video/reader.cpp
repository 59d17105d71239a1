// reader.cpp - demuxing and decoding of one clip.
#include "app/video/reader.h"

#include <algorithm>
#include <chrono>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/pixdesc.h>
}

#include "app/media/limits.h"

namespace vyn::video {

namespace {

std::string quoted(const std::string& name) { return "'" + name + "'"; }

} // namespace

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

MediaReader::MediaReader(const std::string& name, bool wantAudio, int threads)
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
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (static_cast<int>(i) != videoStream_) input_->streams[i]->discard = AVDISCARD_ALL;

    video_.reset(avcodec_alloc_context3(decoder));
    if (!video_) throw MediaError("out of memory for a decoder");
    check(avcodec_parameters_to_context(video_.get(), stream->codecpar),
          "cannot set up the decoder of " + quoted(name));
    video_->thread_count = threads;
    video_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    check(avcodec_open2(video_.get(), decoder, nullptr), "cannot open the decoder of " + quoted(name));

    const AVCodecParameters* par = stream->codecpar;
    info_.width = par->width;
    info_.height = par->height;
    info_.format = static_cast<AVPixelFormat>(par->format);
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
    const std::string demuxer = input_->iformat->name;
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

MediaReader::~MediaReader() = default;

void MediaReader::setAudioFormat(AudioFormat format) { audioFormat_ = format; }

bool MediaReader::readPacket() {
    if (inputEnded_) return false;
    const int got = av_read_frame(input_.get(), packet_.get());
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
    if (!packet && swr_) {
        // What the resampler still holds.
        for (;;) {
            const size_t at = audio_.size();
            const int room = 4096;
            audio_.resize(at + static_cast<size_t>(room) * audioFormat_.channels);
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audio_.data() + at)};
            const int got = check(swr_convert(swr_.get(), out, room, nullptr, 0), quoted(name_) + " sound");
            audio_.resize(at + static_cast<size_t>(got) * audioFormat_.channels);
            if (got == 0) break;
        }
    }
}

void MediaReader::receiveAudio() {
    for (;;) {
        const int got = avcodec_receive_frame(audioCodec_.get(), scratch_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        if (got < 0) throw MediaError(quoted(name_) + " sound: " + errorText(got));
        AVFrame* frame = scratch_.get();
        if (audioFormat_.sampleRate == 0) audioFormat_ = info_.audio;
        if (!swr_) {
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, audioFormat_.channels);
            SwrContext* raw = nullptr;
            check(swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_FLT, audioFormat_.sampleRate, &frame->ch_layout,
                                      static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr),
                  quoted(name_) + " sound");
            swr_.reset(raw);
            check(swr_init(swr_.get()), quoted(name_) + " sound");
        }
        const int room = swr_get_out_samples(swr_.get(), frame->nb_samples);
        if (room < 0) throw MediaError(quoted(name_) + " sound: " + errorText(room));
        const size_t at = audio_.size();
        const size_t limit = static_cast<size_t>(kMaxAudioSeconds) * audioFormat_.sampleRate * audioFormat_.channels;
        if (at + static_cast<size_t>(room) * audioFormat_.channels > limit)
            throw MediaError(quoted(name_) + " has more than " + std::to_string(kMaxAudioSeconds / 3600) +
                             " hours of sound");
        audio_.resize(at + static_cast<size_t>(room) * audioFormat_.channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(audio_.data() + at)};
        const int converted = check(
            swr_convert(swr_.get(), out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples),
            quoted(name_) + " sound");
        audio_.resize(at + static_cast<size_t>(converted) * audioFormat_.channels);
        av_frame_unref(frame);
    }
}

} // namespace vyn::video
