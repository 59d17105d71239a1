// make_clip_seeds: writes the seed clips of the FFmpeg reader's fuzz target
// into the directory named on the command line:
//   make_clip_seeds DIR
// A few frames of 16x16 in every container the media layer writes (with
// sound, and with alpha where the format carries it), a Y4M clip and a PNG
// picture, all made here by the media layer itself.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/media/png_io.h"
#include "app/media/y4m.h"
#include "app/video/writer.h"

namespace {

constexpr int kSize = 16;

// Packs red, green and blue into the top three bytes and leaves the low byte zero. Red stays
// within 16 to 235: x 2, y 3 in frame 1 gives 16 + (26 + 21 + 29) = 92. The frame number shifts
// red and green, so successive frames differ.
hostsim::Picture pattern(int frame) {
    hostsim::Picture p{kSize, kSize, {}};
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            p.pixels.push_back((uint32_t(16 + (x * 13 + y * 7 + frame * 29) % 220) << 24) |
                               (uint32_t(64 + (x + frame) * 9 % 128) << 16) | (uint32_t(64 + y * 5 % 128) << 8));
    return p;
}

// Writes three frames, then the sound if asked for, and finishes the file last. Failures leave as
// MediaError, which main catches.
void writeClip(const std::string& path, bool alpha, bool sound) {
    vyn::video::WriterOptions options;
    options.path = path;
    options.width = kSize;
    options.height = kSize;
    options.rate = AVRational{25, 1};
    options.preset = "ultrafast";
    options.alpha = alpha;
    // The sound written below takes its rate and channel count from this result, not from the
    // 48000 and 2 asked for here.
    if (sound) options.audio = vyn::video::MediaWriter::audioFormatFor(path, {48000, 2});
    vyn::video::MediaWriter writer(options);
    vyn::video::FromPicture convert = writer.converter();
    for (int f = 0; f < 3; ++f) {
        const hostsim::Picture picture = pattern(f);
        if (alpha) {
            std::vector<uint8_t> rgba;
            for (size_t i = 0; i < picture.pixels.size(); ++i) {
                const uint32_t word = picture.pixels[i];
                // The low byte of the word is dropped and alpha comes from the pixel index
                // instead: 15 gives 255, and 16 wraps to 272 - 256 = 16.
                rgba.insert(rgba.end(), {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8),
                                         uint8_t(i * 17 % 256)});
            }
            writer.writeVideo(convert.convertRgba(rgba.data()));
        } else {
            writer.writeVideo(convert.convert(picture));
        }
    }
    if (sound) {
        const int rate = options.audio.sampleRate, channels = options.audio.channels;
        // A tenth of a second of interleaved samples: 48000 Hz in stereo gives 4800 * 2 = 9600
        // floats.
        std::vector<float> samples(static_cast<size_t>(rate / 10) * channels);
        // The integer division gives all channels of one sample frame the same value. A step of
        // 0.0576 radians is a tone of about 440 Hz at 48000 Hz.
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = 0.5f * static_cast<float>(std::sin(static_cast<double>(i / channels) * 0.0576));
        // The count passed is in sample frames, not floats, hence the division by channels.
        writer.writeAudio(samples.data(), samples.size() / channels);
    }
    writer.finish();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_clip_seeds DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    try {
        for (const char* name : {"clip.mp4", "clip.mov", "clip.mkv", "clip.webm"}) writeClip(dir + "/" + name, false, true);
        for (const char* name : {"alpha.mov", "alpha.mkv", "alpha.webm"}) writeClip(dir + "/" + name, true, false);
    } catch (const vyn::video::MediaError& error) {
        std::fprintf(stderr, "make_clip_seeds: %s\n", error.what());
        return 1;
    }
    std::string why;
    vyn::app::media::Y4mWriter y4m;
    // From here on errors come back as false with a reason in why, and ok skips the steps after
    // the first failure.
    bool ok = y4m.open(dir + "/clip.y4m", kSize, kSize, 25, 1, why);
    for (int f = 0; ok && f < 2; ++f) ok = y4m.writeFrame(pattern(f), why);
    ok = ok && y4m.finish(why);
    std::vector<unsigned char> png;
    ok = ok && vyn::app::media::encodePng(pattern(0), png, why);
    if (ok) {
        std::ofstream file(dir + "/picture.png", std::ios::binary);
        file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        ok = static_cast<bool>(file);
    }
    // A failed write of the picture sets no reason, so the general text stands in for it.
    if (!ok) std::fprintf(stderr, "make_clip_seeds: %s\n", why.empty() ? "cannot write a seed" : why.c_str());
    return ok ? 0 : 1;
}
