// ffmpeg.h - owners of FFmpeg's objects and one way to report their errors.
//
// Every FFmpeg object the media layer makes is held by one of these owners,
// so that each is freed exactly once on every path. Every return code is
// checked with check(), which turns a negative code into a MediaError whose
// text is one line: what was being done, then FFmpeg's own reason.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace vyn::video {

class MediaError : public std::runtime_error {
public:
    explicit MediaError(const std::string& message) : std::runtime_error(message) {}
};

// FFmpeg's text for an error code ("Invalid data found when processing input").
std::string errorText(int code);

// Throws MediaError("<what>: <reason>") when `code` is negative; returns it otherwise.
int check(int code, const std::string& what);

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct CodecFree {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct InputFree {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct SwsFree {
    void operator()(SwsContext* sws) const { sws_freeContext(sws); }
};
struct SwrFree {
    void operator()(SwrContext* swr) const { swr_free(&swr); }
};

using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using SwsPtr = std::unique_ptr<SwsContext, SwsFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;

// An output context with its I/O: closes the file (when it has one) and
// frees the context.
struct OutputFree {
    void operator()(AVFormatContext* format) const;
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputFree>;

// New objects; throw MediaError when FFmpeg has no memory for them.
FramePtr newFrame();
PacketPtr newPacket();
// A frame of this format and size with its own buffers.
FramePtr newFrame(AVPixelFormat format, int width, int height);
// A new reference to the same buffers.
FramePtr refFrame(const AVFrame* frame);

// Keeps FFmpeg's log quiet: every failure is reported by the caller in one line.
void quietLog();

} // namespace vyn::video
