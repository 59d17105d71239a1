// ffmpeg.cpp - owners and errors of the media layer.
#include "app/video/ffmpeg.h"

extern "C" {
#include <libavutil/error.h>
#include <libavutil/log.h>
}

namespace vyn::video {

// Turns FFmpeg's failures into exceptions: a negative return code or a null allocation becomes a
// MediaError, so a caller gets either a live owner or a throw. The sized newFrame builds on the
// empty one and on check, and the half-made frame is freed by its owner when the buffers cannot be
// had.
std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

int check(int code, const std::string& what) {
    if (code < 0) throw MediaError(what + ": " + errorText(code));
    return code;
}

void OutputFree::operator()(AVFormatContext* format) const {
    if (!format) return;
    // Formats flagged AVFMT_NOFILE do their own I/O, so pb is left alone for them. The close comes
    // before the free because pb is reached through the context.
    if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
    avformat_free_context(format);
}

FramePtr newFrame() {
    FramePtr frame(av_frame_alloc());
    if (!frame) throw MediaError("out of memory for a frame");
    return frame;
}

PacketPtr newPacket() {
    PacketPtr packet(av_packet_alloc());
    if (!packet) throw MediaError("out of memory for a packet");
    return packet;
}

FramePtr newFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame = newFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Format and size must be set by now, since FFmpeg works out the plane sizes from them.
    check(av_frame_get_buffer(frame.get(), 0), "cannot allocate a frame");
    return frame;
}

FramePtr refFrame(const AVFrame* frame) {
    FramePtr copy(av_frame_clone(frame));
    if (!copy) throw MediaError("out of memory for a frame reference");
    return copy;
}

void quietLog() { av_log_set_level(AV_LOG_QUIET); }

} // namespace vyn::video
