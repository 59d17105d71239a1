// writer.cpp - encoding and muxing of one output clip.
#include "app/video/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace vyn::video {

namespace {

// Encodes pictures and sound, muxes them and puts the result at the output path or on standard
// output. The container, chosen by extension or requested format, decides the codecs, pixel format
// and colour tags, which the constructor sets up before it writes the header. Video and sound then
// take separate routes that meet in send(), which drains an encoder into the shared muxer.
// Timestamps are running counts: frames for video, samples for sound. finish() must come last: it
// flushes both encoders, writes the trailer and renames the temporary file onto the requested
// name; without it the temporary is deleted.
enum class Container { mp4, mov, mkv, webm, none };

Container containerOf(const std::string& path) {
    const auto dot = path.rfind('.');
    // A dot followed by a slash belongs to a directory, so "out.d/clip" has no extension, and
    // neither does "-".
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return Container::none;
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "mp4" || ext == "m4v") return Container::mp4;
    if (ext == "mov") return Container::mov;
    if (ext == "mkv") return Container::mkv;
    if (ext == "webm") return Container::webm;
    return Container::none;
}

// The container of an output: by the name's extension, else by the format asked for.
Container containerFor(const std::string& path, const std::string& format) {
    const Container byName = containerOf(path);
    // A known extension wins over the format. The format gets a dot in front so that it passes
    // through the same table: "-" with "webm" is looked up as ".webm".
    return byName != Container::none || format.empty() ? byName : containerOf("." + format);
}

const char* muxerName(Container c) {
    switch (c) {
    case Container::mp4: return "mp4";
    case Container::mov: return "mov";
    case Container::mkv: return "matroska";
    case Container::webm: return "webm";
    default: return nullptr;
    }
}

// The position in the list is the speed, from 0 for "veryslow" through 3 for "medium" to 8 for
// "ultrafast". A name not in the list counts as medium.
int vp9Speed(const std::string& preset) {
    static const char* names[] = {"veryslow", "slower",   "slow",      "medium",   "fast",
                                  "faster",   "veryfast", "superfast", "ultrafast"};
    for (int i = 0; i < 9; ++i)
        if (preset == names[i]) return i;
    return 3;
}

const AVCodec* encoderByName(const char* name) {
    const AVCodec* codec = avcodec_find_encoder_by_name(name);
    if (!codec) throw MediaError(std::string("this FFmpeg has no ") + name + " encoder");
    return codec;
}

// Creates the file in the directory of the output, because rename() works only within one file
// system. For "out/clip.mp4" the name is "out/.clip.mp4.partial-" and six characters that mkstemp
// fills in; it writes them into the buffer, hence the modifiable, null-terminated copy.
std::string temporaryBeside(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string pattern = dir + "/." + base + ".partial-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) throw MediaError("cannot create a file beside '" + path + "': " + std::strerror(errno));
    // mkstemp makes the file private; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    ::close(fd);
    return name.data();
}

} // namespace

bool MediaWriter::handles(const std::string& path, const std::string& format) {
    return containerFor(path, format) != Container::none;
}

// Must agree with the constructor, which refuses alpha for mp4 and picks a pixel format with an
// alpha plane or channel for the other three.
bool MediaWriter::carriesAlpha(const std::string& path, const std::string& format) {
    const Container c = containerFor(path, format);
    return c == Container::mov || c == Container::mkv || c == Container::webm;
}

// Mono and stereo keep their channels and anything wider becomes stereo; a source without sound
// gives a zero rate, which makes the constructor set up no sound stream. WebM sound is Opus, which
// does not take rates such as 44100, so it is fixed at 48000.
AudioFormat MediaWriter::audioFormatFor(const std::string& path, AudioFormat source, const std::string& format) {
    if (source.sampleRate <= 0) return {};
    AudioFormat out{source.sampleRate, source.channels > 2 ? 2 : source.channels};
    if (containerFor(path, format) == Container::webm) out.sampleRate = 48000;
    return out;
}

MediaWriter::MediaWriter(const WriterOptions& options) : options_(options), packet_(newPacket()) {
    quietLog();
    const Container container = containerFor(options.path, options.format);
    if (container == Container::none) throw MediaError("cannot tell the format of '" + options.path + "'");
    const bool toPipe = options.path == "-";
    // Set before anything else that can fail: if the constructor throws later, ~MediaWriter does
    // not run, but the member temporary_ is still destroyed and removes the file.
    if (!toPipe) temporary_.path = temporaryBeside(options.path);
    // The "file:" prefix keeps FFmpeg from reading a colon in the name as the end of a protocol.
    const std::string url = toPipe ? "pipe:1" : "file:" + temporary_.path;
    AVFormatContext* raw = nullptr;
    // The muxer is named outright because the temporary name ends in random characters, not in an
    // extension FFmpeg could go by.
    check(avformat_alloc_output_context2(&raw, nullptr, muxerName(container), url.c_str()),
          "cannot set up '" + options.path + "'");
    output_.reset(raw);

    // Video encoder.
    const AVCodec* codec = nullptr;
    // The default tags, for the containers that do not replace them below. The tags also go to
    // converter(), so the pixels are converted with the same matrix and range the stream declares.
    tags_ = ColourTags{AVCOL_SPC_BT709, AVCOL_RANGE_MPEG, AVCHROMA_LOC_LEFT};
    AVColorPrimaries primaries = AVCOL_PRI_BT709;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_BT709;
    switch (container) {
    case Container::mp4:
        codec = encoderByName("libx264");
        format_ = AV_PIX_FMT_YUV420P;
        break;
    case Container::mov:
        codec = encoderByName("prores_ks");
        format_ = options.alpha ? AV_PIX_FMT_YUVA444P10 : AV_PIX_FMT_YUV422P10;
        // 4:4:4 has a chroma sample for each pixel, so there is no siting to state.
        if (options.alpha) tags_.siting = AVCHROMA_LOC_UNSPECIFIED;
        break;
    case Container::mkv:
        codec = encoderByName("ffv1");
        if (options.alpha) {
            format_ = AV_PIX_FMT_BGRA;
            tags_ = ColourTags{AVCOL_SPC_RGB, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
        } else {
            format_ = AV_PIX_FMT_YUV444P;
            tags_ = ColourTags{AVCOL_SPC_SMPTE170M, AVCOL_RANGE_JPEG, AVCHROMA_LOC_UNSPECIFIED};
        }
        break;
    case Container::webm:
        codec = encoderByName("libvpx-vp9");
        format_ = options.alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
        break;
    default: break;
    }
    if (options.alpha && container == Container::mp4)
        throw MediaError("'" + options.path + "': mp4 (H.264) carries no alpha; use .mov, .webm, .mkv or PNG");
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) throw MediaError("out of memory for an encoder");
    AVCodecContext* v = video_.get();
    v->width = options.width;
    v->height = options.height;
    v->pix_fmt = format_;
    // One tick is one frame: at 30000/1001 frames per second the time base is 1001/30000, and
    // writeVideo() can use a plain frame count as the timestamp.
    v->time_base = av_inv_q(options.rate);
    v->framerate = options.rate;
    v->sample_aspect_ratio = options.aspect;
    v->colorspace = tags_.matrix;
    v->color_range = tags_.range;
    v->color_primaries = primaries;
    v->color_trc = transfer;
    v->chroma_sample_location = tags_.siting;
    // Has to be set before the encoder is opened, since it moves the codec headers out of the
    // packets into the extradata, which is copied to the stream after opening.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) v->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    const std::string preset = options.preset.empty() ? "medium" : options.preset;
    switch (container) {
    case Container::mp4:
        check(av_opt_set(v->priv_data, "preset", preset.c_str(), 0), "x264 preset '" + preset + "'");
        // Checked here for a message that names the range. A negative value means none was given
        // and selects 18.
        if (options.crf > 51) throw MediaError("H.264 takes --crf 0..51, not " + std::to_string(options.crf));
        check(av_opt_set_double(v->priv_data, "crf", options.crf >= 0 ? options.crf : 18, 0), "x264 --crf");
        // A stream has no edit list to hide the delay of B-frames: the video
        // would start two frames after the sound. Without them it starts at 0.
        if (toPipe) v->max_b_frames = 0;
        v->thread_count = 0;
        break;
    case Container::mov:
        av_opt_set(v->priv_data, "profile", options.alpha ? "4444" : "hq", 0);
        av_opt_set(v->priv_data, "vendor", "apl0", 0);
        if (options.alpha) av_opt_set_int(v->priv_data, "alpha_bits", 16, 0);
        v->thread_count = 0;
        break;
    case Container::mkv:
        v->thread_count = 1;
        av_opt_set_int(v->priv_data, "level", 3, 0);
        // Each frame is coded on its own, so a player can seek to any of them.
        v->gop_size = 1;
        break;
    case Container::webm:
        // The option's own range does the checking here: 70 makes the call fail, and check() turns
        // that into the error. A negative value selects 31.
        check(av_opt_set_int(v->priv_data, "crf", options.crf >= 0 ? options.crf : 31, 0),
              "VP9 takes --crf 0..63, not " + std::to_string(options.crf));
        // With a bit rate of zero the crf alone sets the quality; any other value would act as a
        // limit on the rate.
        v->bit_rate = 0;
        av_opt_set_int(v->priv_data, "cpu-used", vp9Speed(preset), 0);
        av_opt_set_int(v->priv_data, "row-mt", 1, 0);
        av_opt_set(v->priv_data, "deadline", "good", 0);
        v->thread_count = 8;
        break;
    default: break;
    }
    check(avcodec_open2(v, codec, nullptr), "cannot open the " + std::string(codec->name) + " encoder");
    videoStream_ = avformat_new_stream(output_.get(), nullptr);
    if (!videoStream_) throw MediaError("out of memory for a stream");
    check(avcodec_parameters_from_context(videoStream_->codecpar, v), "cannot set up the video stream");
    // Only a wish: the muxer may choose another time base when the header is written, so send()
    // rescales from the codec's to the stream's.
    videoStream_->time_base = v->time_base;
    videoStream_->avg_frame_rate = options.rate;
    videoStream_->sample_aspect_ratio = options.aspect;

    // Sound encoder.
    if (options.audio.sampleRate > 0) {
        const char* name = container == Container::mp4   ? "aac"
                           : container == Container::mov ? "pcm_s16le"
                           : container == Container::mkv ? "flac"
                                                         : "libopus";
        const AVCodec* acodec = encoderByName(name);
        audio_.reset(avcodec_alloc_context3(acodec));
        if (!audio_) throw MediaError("out of memory for an encoder");
        AVCodecContext* a = audio_.get();
        a->sample_rate = options.audio.sampleRate;
        av_channel_layout_default(&a->ch_layout, options.audio.channels);
        a->sample_fmt = acodec->sample_fmts ? acodec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        a->time_base = AVRational{1, a->sample_rate};
        // Only the lossy AAC and Opus need a rate; PCM and FLAC keep the samples as they are.
        if (container == Container::mp4 || container == Container::webm) a->bit_rate = 192000;
        if (output_->oformat->flags & AVFMT_GLOBALHEADER) a->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        check(avcodec_open2(a, acodec, nullptr), std::string("cannot open the ") + name + " encoder");
        // The encoder's priming samples come first, before time 0. A file's
        // edit list hides them; a stream has none, and the muxer would
        // shift every stream by them, the video off its frame times. So on
        // standard output the sound takes the priming's place: it starts
        // that many samples in, at the time it has in the clip.
        if (toPipe && a->initial_padding > 0) {
            audioSkip_ = a->initial_padding;
            audioPts_ = a->initial_padding;
        }
        audioStream_ = avformat_new_stream(output_.get(), nullptr);
        if (!audioStream_) throw MediaError("out of memory for a stream");
        check(avcodec_parameters_from_context(audioStream_->codecpar, a), "cannot set up the sound stream");
        audioStream_->time_base = a->time_base;
        SwrContext* swr = nullptr;
        // Input and output share rate and layout, so only the sample format changes, from
        // interleaved floats to what the encoder takes. Nothing is resampled, and
        // sendAudioFrames() can count on as many samples out as in.
        check(swr_alloc_set_opts2(&swr, &a->ch_layout, a->sample_fmt, a->sample_rate, &a->ch_layout, AV_SAMPLE_FMT_FLT,
                                  a->sample_rate, 0, nullptr),
              "cannot set up the sound conversion");
        audioFormatter_.reset(swr);
        check(swr_init(swr), "cannot set up the sound conversion");
    }

    check(avio_open(&output_->pb, url.c_str(), AVIO_FLAG_WRITE), "cannot write '" + options.path + "'");
    AVDictionary* muxOptions = nullptr;
    if (container == Container::mp4 || container == Container::mov) {
        // "faststart" moves the index to the front in a second pass over the finished file, which
        // a pipe does not allow; there the clip is written as fragments that need no seeking back.
        av_dict_set(&muxOptions, "movflags", toPipe ? "+frag_keyframe+empty_moov+default_base_moof" : "+faststart",
                    0);
        // A fragment holds its frames and then its sound: fragments of at
        // most a second keep the sound near the frames it goes with in the
        // stream (at keyframes only, a fragment lasted up to 10 s).
        if (toPipe) av_dict_set(&muxOptions, "frag_duration", "1000000", 0);
    }
    av_dict_set(&muxOptions, "fflags", "+bitexact", 0);
    // The result is kept and checked only after the dictionary is freed, because check() throws
    // and the entries the muxer did not use would leak.
    const int header = avformat_write_header(output_.get(), &muxOptions);
    av_dict_free(&muxOptions);
    check(header, "cannot write '" + options.path + "'");
}

MediaWriter::Temporary::~Temporary() {
    // An empty path means standard output, where there is nothing to remove.
    if (!keep && !path.empty()) ::unlink(path.c_str());
}

MediaWriter::~MediaWriter() {
    output_.reset(); // closed before the temporary goes
}

FromPicture MediaWriter::converter() const { return FromPicture(options_.width, options_.height, format_, tags_); }

// Gives text such as "libx264 yuv420p bt709 limited". For RGB the matrix and range are left out,
// as in "ffv1 bgra".
std::string MediaWriter::description() const {
    std::string text = video_->codec->name;
    text += std::string(" ") + av_get_pix_fmt_name(format_);
    if (tags_.matrix != AVCOL_SPC_RGB) {
        const char* m = av_color_space_name(tags_.matrix);
        text += std::string(" ") + (m ? m : "?") + (tags_.range == AVCOL_RANGE_JPEG ? " full" : " limited");
    }
    return text;
}

// One frame may yield no packet or several, so the encoder is drained until it wants more input
// (EAGAIN) or has ended (EOF). Since each call drains it fully, the next frame is accepted. A null
// frame starts the flush, after which the encoder takes no more frames.
void MediaWriter::send(AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    check(avcodec_send_frame(codec, frame), "cannot encode for '" + options_.path + "'");
    for (;;) {
        const int got = avcodec_receive_packet(codec, packet_.get());
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
        check(got, "cannot encode for '" + options_.path + "'");
        // Every video frame lasts one frame: without a duration the last one
        // would fall outside the mp4 edit list and never be shown.
        if (codec == video_.get() && packet_->duration <= 0) packet_->duration = 1;
        av_packet_rescale_ts(packet_.get(), codec->time_base, stream->time_base);
        packet_->stream_index = stream->index;
        // Takes over the packet's data and leaves packet_ blank, ready for the next round; it also
        // holds packets back to interleave the two streams by time.
        check(av_interleaved_write_frame(output_.get(), packet_.get()), "cannot write '" + options_.path + "'");
    }
}

void MediaWriter::writeVideo(FramePtr frame) {
    frame->pts = videoPts_++;
    frame->sample_aspect_ratio = options_.aspect;
    send(video_.get(), videoStream_, frame.get());
}

void MediaWriter::writeAudio(const float* samples, size_t frames) {
    if (!audio_) return;
    // The skip may span several calls. With 1024 samples to skip and two calls of 600, the first
    // is dropped whole, the second loses 424, and its remaining 176 start at timestamp 1024.
    const size_t skipped = static_cast<size_t>(std::min<int64_t>(audioSkip_, static_cast<int64_t>(frames)));
    audioSkip_ -= static_cast<int64_t>(skipped);
    samples += skipped * options_.audio.channels;
    frames -= skipped;
    pendingAudio_.insert(pendingAudio_.end(), samples, samples + frames * options_.audio.channels);
    sendAudioFrames(false);
}

void MediaWriter::sendAudioFrames(bool last) {
    AVCodecContext* a = audio_.get();
    const int channels = options_.audio.channels;
    // Encoders with a fixed frame size accept a shorter frame only as the last one. With a size of
    // 1024 and 2500 samples pending, two frames go out and 452 samples wait for more sound, or go
    // out short when `last` is set. PCM reports 0 and gets blocks of 1024.
    const size_t chunk = a->frame_size > 0 ? static_cast<size_t>(a->frame_size) : 1024;
    size_t at = 0;
    const size_t available = pendingAudio_.size() / channels;
    while (available - at >= chunk || (last && at < available)) {
        const int count = static_cast<int>(std::min(chunk, available - at));
        FramePtr frame = newFrame();
        frame->nb_samples = count;
        frame->format = a->sample_fmt;
        frame->sample_rate = a->sample_rate;
        check(av_channel_layout_copy(&frame->ch_layout, &a->ch_layout), "sound layout");
        check(av_frame_get_buffer(frame.get(), 0), "cannot allocate a sound frame");
        // Interleaved sound is a single plane, so one pointer is enough, and positions are
        // multiplied by the channel count.
        const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(pendingAudio_.data() + at * channels)};
        check(swr_convert(audioFormatter_.get(), frame->extended_data, count, in, count), "cannot convert sound");
        frame->pts = audioPts_;
        audioPts_ += count;
        send(a, audioStream_, frame.get());
        at += static_cast<size_t>(count);
    }
    pendingAudio_.erase(pendingAudio_.begin(), pendingAudio_.begin() + static_cast<ptrdiff_t>(at * channels));
}

void MediaWriter::finish() {
    send(video_.get(), videoStream_, nullptr);
    if (audio_) {
        // The remainder has to go in before the flush below, which closes the encoder to further
        // sound.
        sendAudioFrames(true);
        send(audio_.get(), audioStream_, nullptr);
    }
    check(av_write_trailer(output_.get()), "cannot finish '" + options_.path + "'");
    // Closes the file, so that its contents are written out before it appears under the final
    // name.
    output_.reset();
    if (temporary_.path.empty()) { // standard output
        finished_ = true;
        return;
    }
    // Replaces an existing file in one step, so the output name never shows a half-written clip.
    if (std::rename(temporary_.path.c_str(), options_.path.c_str()) != 0)
        throw MediaError("cannot rename the finished file onto '" + options_.path + "': " + std::strerror(errno));
    // Set only once the rename has succeeded; if it fails, the destructor still removes the
    // temporary.
    temporary_.keep = true;
    finished_ = true;
}

} // namespace vyn::video
