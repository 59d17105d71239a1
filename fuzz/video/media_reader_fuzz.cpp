// media_reader_fuzz.cpp - any bytes as a clip file through the FFmpeg
// reader: it refuses them with one line that names the file, or it hands
// out frames within its bounds, at the clip's rate by their times, each
// converted to a picture of the clip's size as the commands do, with times
// that never go back, and sound as whole sample frames.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/video/convert.h"
#include "app/video/reader.h"

namespace {

// One file per fuzzing process, rewritten for every input and removed
// when the process ends.
struct ClipFile {
    std::string path;
    ClipFile() {
        const char* dir = std::getenv("TMPDIR");
        path = std::string(dir && *dir ? dir : "/tmp") + "/vyn-fuzz-clip-XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) std::abort();
        ::close(fd);
    }
    ~ClipFile() { ::unlink(path.c_str()); }
};

const std::string& clipPath() {
    static const ClipFile file;
    return file.path;
}

void writeClip(const uint8_t* data, size_t size) {
    const int fd = ::open(clipPath().c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) std::abort();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0) std::abort();
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void checkRefusal(const vyn::video::MediaError& error) {
    const std::string text = error.what();
    if (text.empty() || text.find('\n') != std::string::npos) std::abort();
    if (text.find(clipPath()) == std::string::npos) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    writeClip(data, size);
    using namespace vyn::video;
    try {
        MediaReader reader(clipPath(), true, 1);
        const ClipInfo& info = reader.info();
        if (info.width < 1 || info.height < 1 || info.width > 3840 || info.height > 2160) std::abort();
        if (info.rate.num <= 0 || info.rate.den <= 0) std::abort();
        ToPicture convert(info.width, info.height);
        hostsim::Picture picture;
        // At the clip's rate by its timestamps, as the commands read it;
        // each frame converted once.
        FrameTimeline timeline(reader, info.rate);
        int64_t shown = 0, lastTime = 0;
        for (int64_t slot = 0; const AVFrame* frame = timeline.at(slot); ++slot) {
            if (slot >= kMaxFrames || reader.frameTime() < lastTime || reader.frameEnd() < reader.frameTime())
                std::abort();
            lastTime = reader.frameTime();
            if (timeline.frameNumber() == shown) continue;
            shown = timeline.frameNumber();
            convert.convert(*frame, picture);
            if (picture.width != info.width || picture.height != info.height ||
                picture.pixels.size() != static_cast<size_t>(info.width) * info.height)
                std::abort();
        }
        reader.readToEnd();
        const AudioFormat audio = reader.audioFormat();
        if (!reader.audio().empty() && (audio.channels < 1 || reader.audio().size() % audio.channels != 0))
            std::abort();
    } catch (const MediaError& error) {
        checkRefusal(error);
    }
    return 0;
}
