// sequence.cpp - input clips by content, output writers by name.
#include "app/media/sequence.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/media/atomic_file.h"
#include "app/media/limits.h"
#include "app/media/png_io.h"

namespace vyn::app::media {

namespace {

bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::string directoryPart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string namePart(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string errnoText() { return std::strerror(errno); }

// An exclusive lock on an output name, held while it is written: a lock file
// ".NAME.lock" beside it, locked with flock and removed on release. A writer
// that finds the lock taken fails at once with "output in use" instead of
// mixing its frames with the other's.
class OutputLock {
public:
    OutputLock() = default;
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;
    ~OutputLock() { release(); }

    bool take(const std::string& output, std::string& why) {
        release();
        path_ = directoryPart(output) + "/." + namePart(output) + ".lock";
        for (int attempt = 0; attempt < 8; ++attempt) {
            const int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd < 0) {
                why = "cannot lock '" + output + "': " + errnoText();
                return false;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                ::close(fd);
                why = error == EWOULDBLOCK ? "output in use: '" + output + "' is being written by another process"
                                           : "cannot lock '" + output + "': " + std::strerror(error);
                return false;
            }
            // The holder before may have removed the file after this one
            // opened it: the lock counts only on the file that has the name.
            struct stat held {};
            struct stat named {};
            if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                held.st_dev == named.st_dev) {
                fd_ = fd;
                return true;
            }
            ::close(fd);
        }
        why = "cannot lock '" + output + "': the lock file keeps changing";
        return false;
    }

    void release() {
        if (fd_ < 0) return;
        ::unlink(path_.c_str());
        ::close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_ = -1;
};

class Y4mFrameWriter final : public FrameWriter {
public:
    bool open(const OutputSpec& spec, std::string& why) {
        // A device is no file of ours: nothing to lock beside it.
        if (spec.path != "-" && !isCharacterDevice(spec.path) && !lock_.take(spec.path, why)) return false;
        writer_.setAspect(spec.aspectNumerator, spec.aspectDenominator);
        writer_.setChroma420(spec.chroma420);
        return writer_.open(spec.path, spec.width, spec.height, spec.rateNumerator, spec.rateDenominator, why);
    }
    bool writeFrame(const Picture& picture, std::string& why) override { return writer_.writeFrame(picture, why); }
    bool finish(std::string& why) override { return writer_.finish(why); }

private:
    OutputLock lock_; // released after the writer has committed or discarded
    Y4mWriter writer_;
};

class SinglePngWriter final : public FrameWriter {
public:
    explicit SinglePngWriter(std::string path) : path_(std::move(path)) {}
    bool open(std::string& why) { return path_ == "-" || lock_.take(path_, why); }
    bool writeFrame(const Picture& picture, std::string& why) override {
        if (written_) {
            why = "'" + path_ + "' holds one frame; use a %04d pattern for more";
            return false;
        }
        if (!encodePng(picture, bytes_, why)) return false;
        written_ = true;
        return true;
    }
    bool finish(std::string& why) override {
        if (!written_) {
            why = "no frame was written to '" + path_ + "'";
            return false;
        }
        return writeFileAtomically(path_, bytes_, why);
    }

private:
    OutputLock lock_;
    std::string path_;
    std::vector<unsigned char> bytes_;
    bool written_ = false;
};

// A PNG sequence is written into a temporary directory beside its frames and
// moved into place only by finish(): each frame replaces the frame of the
// same name (keeping that one's permission bits), and only then are the
// frames of an older sequence beyond the new count removed. Until then, and
// when the writer is abandoned, the sequence that was there stays whole.
class PngSequenceWriter final : public FrameWriter {
public:
    explicit PngSequenceWriter(FramePattern pattern, std::string path)
        : pattern_(std::move(pattern)), path_(std::move(path)), directory_(directoryPart(path_)) {}
    ~PngSequenceWriter() override { discard(); }

    bool open(std::string& why) {
        if (!lock_.take(path_, why)) return false;
        std::string name = directory_ + "/." + namePart(path_) + ".partial-XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back('\0');
        if (!::mkdtemp(buffer.data())) {
            why = "cannot create a directory beside '" + path_ + "': " + errnoText();
            return false;
        }
        staging_ = buffer.data();
        return true;
    }

    bool writeFrame(const Picture& picture, std::string& why) override {
        const std::string name = namePart(pattern_.name(frame_));
        if (!writePng(staging_ + "/" + name, picture, why)) return false;
        staged_.push_back(name);
        ++frame_;
        return true;
    }

    bool finish(std::string& why) override {
        for (const std::string& name : staged_) {
            const std::string from = staging_ + "/" + name;
            const std::string to = directory_ + "/" + name;
            struct stat old {};
            if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::chmod(from.c_str(), old.st_mode & 07777);
            if (::rename(from.c_str(), to.c_str()) != 0) {
                why = "cannot create '" + to + "': " + errnoText();
                return false;
            }
        }
        staged_.clear();
        removeOlderFrames();
        discard();
        return true;
    }

private:
    // Frames of the pattern numbered at or past the new count.
    void removeOlderFrames() {
        DIR* dir = ::opendir(directory_.c_str());
        if (!dir) return;
        std::vector<std::string> older;
        while (const dirent* entry = ::readdir(dir)) {
            int number = 0;
            if (pattern_.match(entry->d_name, number) && number >= frame_) older.push_back(entry->d_name);
        }
        ::closedir(dir);
        for (const std::string& name : older) ::unlink((directory_ + "/" + name).c_str());
    }

    void discard() {
        if (staging_.empty()) return;
        for (const std::string& name : staged_) ::unlink((staging_ + "/" + name).c_str());
        staged_.clear();
        ::rmdir(staging_.c_str());
        staging_.clear();
    }

    FramePattern pattern_;
    std::string path_;
    std::string directory_;
    OutputLock lock_;
    std::string staging_;
    std::vector<std::string> staged_;
    int frame_ = 0;
};

} // namespace

bool openClip(const std::string& path, OpenedClip& out, std::string& why) {
    unsigned char start[16] = {};
    auto source = fileSource(path, why);
    if (!source) return false;
    const size_t got = static_cast<size_t>(std::min<uint64_t>(source->size(), sizeof start));
    if (!source->read(0, start, got)) {
        why = "cannot read '" + path + "'";
        return false;
    }
    source.reset();
    const std::span<const unsigned char> head(start, got);
    if (looksLikePng(head)) {
        Picture picture;
        if (!readPng(path, picture, why)) return false;
        out.clip = std::make_unique<PictureClip>(std::move(picture));
        out.isY4m = false;
        out.rateNumerator = 25;
        out.rateDenominator = 1;
        return true;
    }
    if (looksLikeY4m(head)) {
        auto clip = Y4mClip::openFile(path, why);
        if (!clip) return false;
        out.rateNumerator = clip->header().rateNumerator;
        out.rateDenominator = clip->header().rateDenominator;
        out.isY4m = true;
        out.clip = std::move(clip);
        return true;
    }
    why = "'" + path + "' is neither a PNG picture nor a YUV4MPEG2 clip";
    return false;
}

bool FramePattern::hasConversion(const std::string& pattern) {
    for (size_t i = 0; i + 1 < pattern.size(); ++i) {
        if (pattern[i] != '%') continue;
        if (pattern[i + 1] == '%') {
            ++i;
            continue;
        }
        return true;
    }
    return false;
}

bool FramePattern::parse(const std::string& pattern, FramePattern& out, std::string& why) {
    out = FramePattern{};
    bool found = false;
    std::string* part = &out.prefix_;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%') {
            part->push_back(pattern[i]);
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        size_t j = i + 1;
        const bool zero = j < pattern.size() && pattern[j] == '0';
        if (zero) ++j;
        int width = 0;
        const size_t digitsStart = j;
        while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9') width = width * 10 + (pattern[j++] - '0');
        if (j >= pattern.size() || pattern[j] != 'd' || j - digitsStart > 1 || found) {
            why = found ? "pattern '" + pattern + "' has more than one frame number conversion"
                        : "pattern '" + pattern + "' may hold only %d, %Nd or %0Nd (N at most 9)";
            return false;
        }
        found = true;
        out.width_ = width;
        out.zeroPad_ = zero;
        part = &out.suffix_;
        i = j;
    }
    if (!found) {
        why = "pattern '" + pattern + "' has no frame number conversion such as %04d";
        return false;
    }
    if (out.suffix_.find('/') != std::string::npos) {
        why = "pattern '" + pattern + "' must number the file name, not a directory";
        return false;
    }
    return true;
}

bool FramePattern::match(const std::string& name, int& frame) const {
    const std::string prefix =
        prefix_.substr(prefix_.find_last_of('/') == std::string::npos ? 0 : prefix_.find_last_of('/') + 1);
    if (name.size() <= prefix.size() + suffix_.size() || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix_.size(), suffix_.size(), suffix_) != 0)
        return false;
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - suffix_.size());
    long long value = 0;
    for (const char c : digits) {
        if ((c < '0' || c > '9') && c != ' ') return false;
        if (c != ' ') value = value * 10 + (c - '0');
        if (value > 100000000) return false;
    }
    frame = static_cast<int>(value);
    return namePart(this->name(frame)) == name;
}

std::string FramePattern::name(int frame) const {
    std::string digits = std::to_string(frame);
    if (static_cast<int>(digits.size()) < width_)
        digits.insert(0, static_cast<size_t>(width_) - digits.size(), zeroPad_ ? '0' : ' ');
    return prefix_ + digits + suffix_;
}

namespace {

enum class OutputKind { y4m, pngSequence, singlePng, unknown };

OutputKind outputKind(const std::string& path) {
    // A character device (/dev/null) is a sink for a Y4M clip.
    if (path == "-" || endsWith(path, ".y4m") || isCharacterDevice(path)) return OutputKind::y4m;
    if (endsWith(path, ".png"))
        return FramePattern::hasConversion(path) ? OutputKind::pngSequence : OutputKind::singlePng;
    return OutputKind::unknown;
}

} // namespace

bool checkOutputName(const std::string& path, int frames, std::string& why) {
    if (path.empty()) {
        why = "the output needs a file name (NAME.y4m, NAME_%04d.png, NAME.png or -)";
        return false;
    }
    switch (outputKind(path)) {
    case OutputKind::y4m: return true;
    case OutputKind::pngSequence: {
        FramePattern pattern;
        return FramePattern::parse(path, pattern, why);
    }
    case OutputKind::singlePng:
        if (frames == 1) return true;
        why = "'" + path + "' holds one frame; use a pattern such as out/frame_%04d.png for " + std::to_string(frames) +
              " frames";
        return false;
    case OutputKind::unknown: break;
    }
    why = "cannot tell the output format of '" + path + "' (use .y4m, .png or -)";
    return false;
}

std::unique_ptr<FrameWriter> openFrameWriter(const OutputSpec& spec, std::string& why) {
    if (!sizeAllowed(spec.width, spec.height)) {
        why = "frame size " + std::to_string(spec.width) + "x" + std::to_string(spec.height) +
              " is outside 1x1 .. 3840x2160";
        return nullptr;
    }
    if (!checkOutputName(spec.path, spec.frames, why)) return nullptr;
    switch (outputKind(spec.path)) {
    case OutputKind::y4m: {
        auto writer = std::make_unique<Y4mFrameWriter>();
        if (!writer->open(spec, why)) return nullptr;
        return writer;
    }
    case OutputKind::pngSequence: {
        FramePattern pattern;
        if (!FramePattern::parse(spec.path, pattern, why)) return nullptr;
        auto writer = std::make_unique<PngSequenceWriter>(std::move(pattern), spec.path);
        if (!writer->open(why)) return nullptr;
        return writer;
    }
    case OutputKind::singlePng: {
        auto writer = std::make_unique<SinglePngWriter>(spec.path);
        if (!writer->open(why)) return nullptr;
        return writer;
    }
    case OutputKind::unknown: break;
    }
    return nullptr;
}

} // namespace vyn::app::media
