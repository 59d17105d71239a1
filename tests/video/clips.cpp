// clips.cpp - clip making and inspection for the media tests.
#include "tests/video/clips.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

using namespace vyn::video;

namespace vyn::testing {

namespace {

// Synthetic clips are made and examined here with FFmpeg's libraries. Block pictures are computed
// as 8-bit colours, packed into words by toWords and encoded by makeClip, optionally with a sine
// tone. On the way back, decodeAll goes through the media layer's reader, while streamFacts
// demuxes the file directly, so timing and sound can be checked independently of that reader. The
// difference functions then reduce two pictures to one number. FFmpeg failures passed to check,
// and unsupported requests, end the helper by an exception.
constexpr Rgb kColours[] = {{253, 0, 0},     {0, 200, 0},  {10, 20, 230},   {128, 128, 128},
                            {235, 190, 150}, {30, 30, 30}, {250, 250, 250}, {90, 160, 40},
                            {200, 60, 180},  {16, 16, 16}, {60, 120, 220},  {240, 220, 30}};
constexpr int kColourCount = sizeof kColours / sizeof kColours[0];

} // namespace

std::vector<Rgb> blockPicture(int width, int height, int frame, int block) {
    std::vector<Rgb> rgb(static_cast<size_t>(width) * height);
    // One block to the right moves one colour on, one block down moves three. With 16-pixel
    // blocks, x = 20, y = 40 and frame 5 give 1 + 3 * 2 + 5 = 12, which wraps to colour 0. The
    // pattern therefore repeats every 12 frames.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgb[static_cast<size_t>(y) * width + x] = kColours[(x / block + 3 * (y / block) + frame) % kColourCount];
    return rgb;
}

hostsim::Picture toWords(const std::vector<Rgb>& rgb, int width, int height) {
    hostsim::Picture p;
    p.width = width;
    p.height = height;
    // Multiplying by 257 spreads 0..255 exactly over 0..65535, since 255 * 257 = 65535.
    for (const Rgb& c : rgb)
        p.pixels.push_back(rgb16ToWord(static_cast<uint16_t>(c.r * 257), static_cast<uint16_t>(c.g * 257),
                                       static_cast<uint16_t>(c.b * 257)));
    return p;
}

std::vector<Rgb> toRgb(const hostsim::Picture& picture) {
    std::vector<Rgb> rgb;
    for (const uint32_t word : picture.pixels) {
        uint16_t r, g, b;
        wordToRgb16(word, r, g, b);
        // Adding half of 257 before dividing rounds to the nearest level, so an error of up to 128
        // in the 16-bit value still returns the original 8-bit one.
        rgb.push_back({(r + 128) / 257, (g + 128) / 257, (b + 128) / 257});
    }
    return rgb;
}

std::vector<hostsim::Picture> blockFrames(int width, int height, int count) {
    std::vector<hostsim::Picture> frames;
    for (int i = 0; i < count; ++i) frames.push_back(toWords(blockPicture(width, height, i), width, height));
    return frames;
}

void makeClip(const std::string& path, const ClipSpec& spec, const std::vector<hostsim::Picture>& frames) {
    // The first picture sets the size of the clip; at() throws if there are no pictures.
    const int width = frames.at(0).width, height = frames.at(0).height;
    AVFormatContext* raw = nullptr;
    check(avformat_alloc_output_context2(&raw, nullptr, spec.muxer.c_str(), path.c_str()), "muxer");
    // Ownership passes to the smart pointer at once, so that the throws below release the context.
    OutputPtr out(raw);
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.codec.c_str());
    if (!codec) throw MediaError("no encoder " + spec.codec);
    CodecPtr video(avcodec_alloc_context3(codec));
    video->width = width;
    video->height = height;
    video->pix_fmt = spec.format;
    // Without an explicit time base one tick is one frame: a rate of 25/1 gives 1/25, and frame i
    // gets time i.
    const AVRational timeBase = spec.timeBase.num > 0 ? spec.timeBase : av_inv_q(spec.rate);
    if (!spec.pts.empty() && spec.pts.size() != frames.size()) throw MediaError("one time per frame");
    const auto timeOf = [&](size_t i) { return spec.pts.empty() ? static_cast<int64_t>(i) : spec.pts[i]; };
    // Looks the frame up by its time because an encoder may hand packets back late or in another
    // order. Times 9 and 15 in a row give frame 9 a duration of 6. The last frame has no successor
    // and lasts one frame at the nominal rate, for example 40 ticks of 1/1000 s at 25 fps, and
    // never less than one tick.
    const auto durationOf = [&](int64_t pts) -> int64_t {
        for (size_t i = 0; i + 1 < frames.size(); ++i)
            if (timeOf(i) == pts) return timeOf(i + 1) - pts;
        return std::max<int64_t>(1, av_rescale_q(1, av_inv_q(spec.rate), timeBase));
    };
    video->time_base = timeBase;
    video->framerate = spec.rate;
    video->sample_aspect_ratio = spec.aspect;
    video->colorspace = spec.tags.matrix;
    video->color_range = spec.tags.range;
    video->chroma_sample_location = spec.tags.siting;
    video->thread_count = 1;
    // Such containers keep the codec setup in their own header, so the encoder must be told before
    // it is opened to export it there.
    if (out->oformat->flags & AVFMT_GLOBALHEADER) video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // crf is a private option of the encoder, not a field of the context, and has to be set before
    // opening. A negative value leaves the encoder's default.
    if (spec.crf >= 0) av_opt_set_double(video->priv_data, "crf", spec.crf, 0);
    if (spec.codec == "libx264") av_opt_set(video->priv_data, "preset", "ultrafast", 0);
    check(avcodec_open2(video.get(), codec, nullptr), "open encoder");
    AVStream* vs = avformat_new_stream(out.get(), nullptr);
    // Copied after opening, because the encoder fills in its setup data only then.
    check(avcodec_parameters_from_context(vs->codecpar, video.get()), "stream");
    vs->time_base = video->time_base;
    vs->sample_aspect_ratio = spec.aspect;
    vs->avg_frame_rate = spec.rate;

    CodecPtr audio;
    AVStream* as = nullptr;
    if (spec.toneSeconds > 0) {
        const std::string muxer = spec.muxer;
        // Matroska gets FLAC and MOV gets 16-bit PCM; any other muxer gets AAC.
        const char* name = muxer == "matroska" ? "flac" : muxer == "mov" ? "pcm_s16le" : "aac";
        const AVCodec* ac = avcodec_find_encoder_by_name(name);
        audio.reset(avcodec_alloc_context3(ac));
        audio->sample_rate = spec.toneRate;
        av_channel_layout_default(&audio->ch_layout, 2);
        // Takes the first format the encoder lists; the switch that writes the samples must have a
        // case for it.
        audio->sample_fmt = ac->sample_fmts[0];
        // With one tick per sample, sound timestamps are plain sample counts.
        audio->time_base = AVRational{1, spec.toneRate};
        if (out->oformat->flags & AVFMT_GLOBALHEADER) audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(audio.get(), ac, nullptr), "open sound encoder");
        as = avformat_new_stream(out.get(), nullptr);
        check(avcodec_parameters_from_context(as->codecpar, audio.get()), "sound stream");
        as->time_base = audio->time_base;
    }
    check(avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
    // The header needs both streams in place, and writing it may change their time bases, which is
    // why drain rescales every packet.
    check(avformat_write_header(out.get(), nullptr), "header");

    PacketPtr packet = newPacket();
    // Moves whatever the encoder has ready into the file. A nonzero return ends the loop, as when
    // the encoder wants more input or has been flushed empty. The one packet can serve both
    // encoders because the interleaving writer takes over its contents.
    const auto drain = [&](AVCodecContext* c, AVStream* s) {
        while (avcodec_receive_packet(c, packet.get()) == 0) {
            // Set while the packet is still in encoder ticks, so that the rescaling below converts
            // the duration together with the timestamps.
            if (c == video.get()) packet->duration = durationOf(packet->pts);
            av_packet_rescale_ts(packet.get(), c->time_base, s->time_base);
            packet->stream_index = s->index;
            check(av_interleaved_write_frame(out.get(), packet.get()), "write");
        }
    };
    FromPicture convert(width, height, spec.format, spec.tags);
    size_t index = 0;
    for (const hostsim::Picture& picture : frames) {
        // Blank frames skip the colour conversion; the given pictures then supply only the count
        // and the size.
        FramePtr frame = spec.blank ? newFrame(spec.format, width, height) : convert.convert(picture);
        if (spec.blank)
            for (int plane = 0; plane < 4 && frame->data[plane]; ++plane)
                std::memset(frame->data[plane], 0, static_cast<size_t>(frame->linesize[plane]) * height);
        frame->pts = timeOf(index++);
        check(avcodec_send_frame(video.get(), frame.get()), "encode");
        drain(video.get(), vs);
    }
    // A null frame starts draining: the encoder releases the packets it was holding and accepts no
    // more frames.
    check(avcodec_send_frame(video.get(), nullptr), "flush");
    drain(video.get(), vs);
    if (audio) {
        const int64_t total = std::llround(spec.toneSeconds * spec.toneRate);
        // Encoders with a fixed frame size accept a shorter frame only at the end; PCM reports 0
        // and gets 1024. A tone of 96000 samples in chunks of 1024 makes 93 full frames and one of
        // 768.
        const int chunk = audio->frame_size > 0 ? audio->frame_size : 1024;
        for (int64_t at = 0; at < total; at += chunk) {
            const int n = static_cast<int>(std::min<int64_t>(chunk, total - at));
            FramePtr frame = newFrame();
            // Sample count, format and channel layout must be set before av_frame_get_buffer,
            // which sizes the buffer from them.
            frame->nb_samples = n;
            frame->format = audio->sample_fmt;
            frame->sample_rate = audio->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
            check(av_frame_get_buffer(frame.get(), 0), "sound buffer");
            for (int i = 0; i < n; ++i) {
                // The phase comes from the sample's position in the whole tone, not in the chunk,
                // so the sine runs on without a jump between frames.
                const double v =
                    0.5 * std::sin(2 * M_PI * spec.toneHertz * static_cast<double>(at + i) / spec.toneRate);
                for (int c = 0; c < 2; ++c) {
                    // Planar float has one plane per channel. The integer formats interleave both
                    // channels in plane 0, so sample 3 of the second channel is at index 2 * 3 + 1
                    // = 7.
                    switch (audio->sample_fmt) {
                    case AV_SAMPLE_FMT_FLTP: reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(v); break;
                    case AV_SAMPLE_FMT_S16:
                        reinterpret_cast<int16_t*>(frame->data[0])[2 * i + c] = static_cast<int16_t>(v * 32767);
                        break;
                    case AV_SAMPLE_FMT_S32:
                        reinterpret_cast<int32_t*>(frame->data[0])[2 * i + c] = static_cast<int32_t>(v * 2147483647.0);
                        break;
                    default: throw MediaError("sound format of the test encoder");
                    }
                }
            }
            // toneStart moves the timestamps only, not the phase: 0.5 s at 48 kHz starts the tone
            // at 24000.
            frame->pts = at + std::llround(spec.toneStart * spec.toneRate);
            check(avcodec_send_frame(audio.get(), frame.get()), "encode sound");
            drain(audio.get(), as);
        }
        check(avcodec_send_frame(audio.get(), nullptr), "flush sound");
        drain(audio.get(), as);
    }
    // Comes after both encoders are flushed, because it writes out the packets still queued for
    // interleaving and completes the file.
    check(av_write_trailer(out.get()), "trailer");
}

std::vector<hostsim::Picture> decodeAll(const std::string& path, ClipInfo* info) {
    MediaReader reader(path, false, 1);
    if (info) *info = reader.info();
    ToPicture convert(reader.info().width, reader.info().height);
    std::vector<hostsim::Picture> frames;
    // An empty frame pointer from the reader ends the loop.
    while (FramePtr frame = reader.nextFrame()) {
        frames.emplace_back();
        convert.convert(*frame, frames.back());
    }
    return frames;
}

StreamFacts streamFacts(const std::string& path) {
    StreamFacts facts;
    AVFormatContext* raw = nullptr;
    check(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), "open");
    InputPtr input(raw);
    check(avformat_find_stream_info(input.get(), nullptr), "probe");
    // A missing stream gives a negative index, which no packet carries, so its fields keep their
    // defaults.
    const int v = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* ad = nullptr;
    const int a = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &ad, 0);
    if (v >= 0) facts.videoTimeBase = input->streams[v]->time_base;
    CodecPtr audio;
    if (a >= 0) {
        audio.reset(avcodec_alloc_context3(ad));
        avcodec_parameters_to_context(audio.get(), input->streams[a]->codecpar);
        check(avcodec_open2(audio.get(), ad, nullptr), "sound decoder");
        facts.audioRate = audio->sample_rate;
    }
    PacketPtr packet = newPacket();
    FramePtr frame = newFrame();
    // Empties the decoder after each packet and keeps the first channel as floats of nominal range
    // -1 to 1.
    const auto receive = [&] {
        while (avcodec_receive_frame(audio.get(), frame.get()) == 0) {
            facts.audioSamples += frame->nb_samples;
            for (int i = 0; i < frame->nb_samples; ++i) {
                float value = 0;
                // Planar data is indexed by sample alone; interleaved data steps over the other
                // channels. Integers are divided by their full scale, so 16384 in 16 bits becomes
                // 0.5.
                switch (frame->format) {
                case AV_SAMPLE_FMT_FLTP: value = reinterpret_cast<const float*>(frame->data[0])[i]; break;
                case AV_SAMPLE_FMT_S16:
                    value =
                        reinterpret_cast<const int16_t*>(frame->data[0])[i * frame->ch_layout.nb_channels] / 32768.0f;
                    break;
                case AV_SAMPLE_FMT_S32:
                    value = static_cast<float>(
                        reinterpret_cast<const int32_t*>(frame->data[0])[i * frame->ch_layout.nb_channels] /
                        2147483648.0);
                    break;
                case AV_SAMPLE_FMT_FLT:
                    value = reinterpret_cast<const float*>(frame->data[0])[i * frame->ch_layout.nb_channels];
                    break;
                // Another format adds zeros, keeping audio as long as audioSamples.
                default: break;
                }
                facts.audio.push_back(value);
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        // A packet without a timestamp is left out of this list, though a video packet is still
        // counted below.
        if ((packet->stream_index == v || packet->stream_index == a) && packet->pts != AV_NOPTS_VALUE)
            facts.packets.push_back({packet->stream_index == a,
                                     static_cast<double>(packet->pts) * av_q2d(input->streams[packet->stream_index]->time_base),
                                     packet->pos});
        if (packet->stream_index == v) {
            // Counts packets; the video itself is not decoded.
            ++facts.videoFrames;
            facts.videoPts.push_back(packet->pts);
        } else if (packet->stream_index == a) {
            avcodec_send_packet(audio.get(), packet.get());
            receive();
        }
        av_packet_unref(packet.get());
    }
    if (audio) {
        // A null packet makes the decoder release the samples it still holds.
        avcodec_send_packet(audio.get(), nullptr);
        receive();
    }
    return facts;
}

int largestBlockDifference(const std::vector<Rgb>& a, const std::vector<Rgb>& b, int width, int margin, int block) {
    int largest = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        const int x = static_cast<int>(i % width), y = static_cast<int>(i / width);
        // Skips pixels near block edges, where chroma subsampling and lossy coding mix
        // neighbouring colours. With block 32 and margin 8, columns and rows 8 to 23 of each block
        // count; a margin of half a block or more leaves nothing and the result is 0.
        if (x % block < margin || x % block >= block - margin || y % block < margin || y % block >= block - margin)
            continue;
        largest = std::max({largest, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
    }
    return largest;
}

double meanLumaDifference(const hostsim::Picture& a, const hostsim::Picture& b) {
    double sum = 0;
    // Y is the top byte of the word. The casts to int let the difference go negative before abs,
    // and b must have at least as many pixels as a.
    for (size_t i = 0; i < a.pixels.size(); ++i)
        sum += std::abs(static_cast<int>(a.pixels[i] >> 24) - static_cast<int>(b.pixels[i] >> 24));
    return a.pixels.empty() ? 0 : sum / static_cast<double>(a.pixels.size());
}

} // namespace vyn::testing
