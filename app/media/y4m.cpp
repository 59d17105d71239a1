// y4m.cpp - YUV4MPEG2 header parsing, frame index, 4:2:0 upsampling, writer.
#include "app/media/y4m.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/media/limits.h"

namespace vyn::app::media {

namespace {

constexpr std::string_view kMagic = "YUV4MPEG2";
constexpr size_t kMaxHeaderLine = 4096;
constexpr size_t kMaxFrameLine = 4096;

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {}
    uint64_t size() const override { return bytes_.size(); }
    bool read(uint64_t offset, void* into, size_t count) override {
        if (offset > bytes_.size() || count > bytes_.size() - offset) return false;
        if (count) std::memcpy(into, bytes_.data() + offset, count);
        return true;
    }

private:
    std::vector<unsigned char> bytes_;
};

class FileSource final : public ByteSource {
public:
    FileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
    ~FileSource() override { std::fclose(file_); }
    uint64_t size() const override { return size_; }
    bool read(uint64_t offset, void* into, size_t count) override {
        if (offset > size_ || count > size_ - offset) return false;
        if (::fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
        return std::fread(into, 1, count, file_) == count;
    }

private:
    std::FILE* file_;
    uint64_t size_;
};

// A decimal number of at most nine digits (no sign), the whole text.
bool parseCount(std::string_view text, int64_t& value) {
    if (text.empty() || text.size() > 9) return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parseRatio(std::string_view text, int64_t& numerator, int64_t& denominator) {
    const auto colon = text.find(':');
    return colon != std::string_view::npos && parseCount(text.substr(0, colon), numerator) &&
           parseCount(text.substr(colon + 1), denominator);
}

// Reads the line that starts at `offset`, up to `limit` bytes before the
// newline. False when no newline comes in time. Frame lines are short, so a
// small read is tried first: indexing a clip of many small frames then reads
// little more than the clip's headers.
bool readLine(ByteSource& bytes, uint64_t offset, size_t limit, std::string& line) {
    const uint64_t available = bytes.size() > offset ? bytes.size() - offset : 0;
    for (const size_t attempt : {std::min<size_t>(64, limit + 1), limit + 1}) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(available, attempt));
        line.resize(count);
        if (!bytes.read(offset, line.data(), count)) return false;
        const auto newline = line.find('\n');
        if (newline != std::string::npos) {
            line.resize(newline);
            return true;
        }
        if (count == available) return false;
    }
    return false;
}

} // namespace

std::unique_ptr<ByteSource> memorySource(std::vector<unsigned char> bytes) {
    return std::make_unique<MemorySource>(std::move(bytes));
}

std::unique_ptr<ByteSource> fileSource(const std::string& path, std::string& why) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        why = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(file);
        why = "'" + path + "' is not a regular file";
        return nullptr;
    }
    return std::make_unique<FileSource>(file, static_cast<uint64_t>(st.st_size));
}

uint64_t Y4mHeader::frameBytes() const {
    const uint64_t luma = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (chroma == ChromaLayout::yuv444) return luma * 3;
    const uint64_t chromaPlane = static_cast<uint64_t>((width + 1) / 2) * static_cast<uint64_t>((height + 1) / 2);
    return luma + 2 * chromaPlane;
}

bool looksLikeY4m(std::span<const unsigned char> bytes) {
    return bytes.size() >= kMagic.size() + 1 && std::memcmp(bytes.data(), kMagic.data(), kMagic.size()) == 0 &&
           (bytes[kMagic.size()] == ' ' || bytes[kMagic.size()] == '\n');
}

bool parseY4mHeader(std::string_view line, Y4mHeader& header, std::string& why) {
    if (line.substr(0, kMagic.size()) != kMagic || (line.size() > kMagic.size() && line[kMagic.size()] != ' ')) {
        why = "not a YUV4MPEG2 stream";
        return false;
    }
    header = Y4mHeader{};
    int64_t width = -1;
    int64_t height = -1;
    size_t position = kMagic.size();
    while (position < line.size()) {
        const size_t end = std::min(line.find(' ', position + 1), line.size());
        const std::string_view token = line.substr(position + 1, end - position - 1);
        position = end;
        if (token.empty()) continue;
        const char tag = token[0];
        const std::string_view value = token.substr(1);
        switch (tag) {
        case 'W':
            if (!parseCount(value, width)) {
                why = "bad width '" + std::string(value) + "'";
                return false;
            }
            break;
        case 'H':
            if (!parseCount(value, height)) {
                why = "bad height '" + std::string(value) + "'";
                return false;
            }
            break;
        case 'F': {
            int64_t numerator = 0;
            int64_t denominator = 0;
            if (!parseRatio(value, numerator, denominator) || (numerator == 0) != (denominator == 0)) {
                why = "bad frame rate '" + std::string(value) + "'";
                return false;
            }
            if (numerator != 0) { // 0:0 means unknown: the default stays
                header.rateNumerator = static_cast<int>(numerator);
                header.rateDenominator = static_cast<int>(denominator);
            }
            break;
        }
        case 'I':
            if (value != "p") {
                why = "interlacing 'I" + std::string(value) + "' is not supported (progressive 'Ip' only)";
                return false;
            }
            break;
        case 'A': {
            int64_t numerator = 0;
            int64_t denominator = 0;
            if (!parseRatio(value, numerator, denominator)) {
                why = "bad aspect ratio '" + std::string(value) + "'";
                return false;
            }
            break;
        }
        case 'C':
            if (value == "444") {
                header.chroma = ChromaLayout::yuv444;
            } else if (value == "420" || value == "420jpeg" || value == "420paldv" || value == "420mpeg2") {
                header.chroma = ChromaLayout::yuv420;
            } else {
                why = "colour space 'C" + std::string(value) +
                      "' is not supported (444, 420, 420jpeg, 420paldv, 420mpeg2)";
                return false;
            }
            break;
        case 'X': break;
        default: why = "unknown header tag '" + std::string(token.substr(0, 16)) + "'"; return false;
        }
    }
    if (width < 0 || height < 0) {
        why = width < 0 ? "header has no width (W)" : "header has no height (H)";
        return false;
    }
    if (!sizeAllowed(width, height)) {
        why = "frame size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1x1 .. 3840x2160";
        return false;
    }
    header.width = static_cast<int>(width);
    header.height = static_cast<int>(height);
    return true;
}

std::unique_ptr<Y4mClip> Y4mClip::open(std::unique_ptr<ByteSource> bytes, std::string& why) {
    std::string line;
    if (!readLine(*bytes, 0, kMaxHeaderLine, line)) {
        unsigned char start[10] = {};
        const bool magic = bytes->read(0, start, sizeof start) && looksLikeY4m(start);
        why = magic ? "stream header is not terminated" : "not a YUV4MPEG2 stream";
        return nullptr;
    }
    std::unique_ptr<Y4mClip> clip(new Y4mClip);
    if (!parseY4mHeader(line, clip->header_, why)) return nullptr;

    const uint64_t frameBytes = clip->header_.frameBytes();
    const uint64_t total = bytes->size();
    uint64_t offset = line.size() + 1;
    while (offset < total) {
        const size_t frameNumber = clip->frameOffsets_.size();
        if (frameNumber >= kMaxClipFrames) {
            why = "more than " + std::to_string(kMaxClipFrames) + " frames";
            return nullptr;
        }
        if (!readLine(*bytes, offset, kMaxFrameLine, line) || line.compare(0, 5, "FRAME") != 0 ||
            (line.size() > 5 && line[5] != ' ')) {
            why = "frame " + std::to_string(frameNumber) + " has no FRAME header";
            return nullptr;
        }
        offset += line.size() + 1;
        if (frameBytes > total - offset) {
            why = "frame " + std::to_string(frameNumber) + " is truncated";
            return nullptr;
        }
        clip->frameOffsets_.push_back(offset);
        offset += frameBytes;
    }
    if (clip->frameOffsets_.empty()) {
        why = "clip has no frames";
        return nullptr;
    }
    clip->bytes_ = std::move(bytes);
    return clip;
}

std::unique_ptr<Y4mClip> Y4mClip::openFile(const std::string& path, std::string& why) {
    auto bytes = fileSource(path, why);
    if (!bytes) return nullptr;
    auto clip = open(std::move(bytes), why);
    if (!clip) why = "'" + path + "': " + why;
    return clip;
}

bool Y4mClip::frame(uint32_t index, Picture& out) {
    const size_t last = frameOffsets_.size() - 1;
    const uint64_t offset = frameOffsets_[std::min<size_t>(index, last)];
    planes_.resize(static_cast<size_t>(header_.frameBytes()));
    if (!bytes_->read(offset, planes_.data(), planes_.size())) return false;

    const int w = header_.width;
    const int h = header_.height;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<size_t>(w) * h);
    const unsigned char* luma = planes_.data();
    const size_t lumaSize = static_cast<size_t>(w) * h;
    if (header_.chroma == ChromaLayout::yuv444) {
        const unsigned char* cb = luma + lumaSize;
        const unsigned char* cr = cb + lumaSize;
        for (size_t i = 0; i < lumaSize; ++i)
            out.pixels[i] = (uint32_t{luma[i]} << 24) | (uint32_t{cb[i]} << 16) | (uint32_t{cr[i]} << 8);
        return true;
    }
    const size_t chromaWidth = static_cast<size_t>((w + 1) / 2);
    const size_t chromaSize = chromaWidth * static_cast<size_t>((h + 1) / 2);
    const unsigned char* cb = luma + lumaSize;
    const unsigned char* cr = cb + chromaSize;
    uint32_t* pixel = out.pixels.data();
    for (int y = 0; y < h; ++y) {
        const size_t chromaRow = static_cast<size_t>(y / 2) * chromaWidth;
        for (int x = 0; x < w; ++x) {
            const size_t c = chromaRow + static_cast<size_t>(x / 2);
            *pixel++ = (uint32_t{*luma++} << 24) | (uint32_t{cb[c]} << 16) | (uint32_t{cr[c]} << 8);
        }
    }
    return true;
}

namespace {

#if defined(__SSE2__)
// Byte `shift / 8` of each of sixteen words: shifted down, masked to a byte
// and packed (the values fit, so the saturating packs change none).
inline __m128i planeBytes(const uint32_t* words, int shift) {
    const __m128i low = _mm_set1_epi32(0xFF);
    const __m128i c = _mm_cvtsi32_si128(shift);
    const auto* w = reinterpret_cast<const __m128i*>(words);
    const __m128i a = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(w), c), low);
    const __m128i b = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(w + 1), c), low);
    const __m128i d = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(w + 2), c), low);
    const __m128i e = _mm_and_si128(_mm_srl_epi32(_mm_loadu_si128(w + 3), c), low);
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(d, e));
}
#endif

// The Y, Cb and Cr bytes of `count` words into three planes, sixteen words
// at a time where SSE2 is there.
void splitPlanes(const uint32_t* words, unsigned char* y, unsigned char* cb, unsigned char* cr, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), planeBytes(words + i, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), planeBytes(words + i, 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), planeBytes(words + i, 8));
    }
#endif
    for (; i < count; ++i) {
        y[i] = static_cast<unsigned char>(words[i] >> 24);
        cb[i] = static_cast<unsigned char>(words[i] >> 16);
        cr[i] = static_cast<unsigned char>(words[i] >> 8);
    }
}

void lumaPlane(const uint32_t* words, unsigned char* y, size_t count) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= count; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), planeBytes(words + i, 24));
#endif
    for (; i < count; ++i) y[i] = static_cast<unsigned char>(words[i] >> 24);
}

// Chroma block `bx` of the row pair starting at `top` (`bottom` null on a
// last row of its own): each sample the rounded mean of the block's samples
// inside the picture.
void chromaBlock(const uint32_t* top, const uint32_t* bottom, int width, int bx, unsigned char* cb, unsigned char* cr) {
    unsigned sumB = 0, sumR = 0, n = 0;
    for (const uint32_t* row : {top, bottom}) {
        if (row == nullptr) continue;
        for (int x = 2 * bx; x < std::min(2 * bx + 2, width); ++x) {
            sumB += (row[x] >> 16) & 0xFF;
            sumR += (row[x] >> 8) & 0xFF;
            ++n;
        }
    }
    cb[bx] = static_cast<unsigned char>((sumB + n / 2) / n);
    cr[bx] = static_cast<unsigned char>((sumR + n / 2) / n);
}

// The whole 2 x 2 blocks of a row pair, eight at a time where SSE2 is there:
// the Cr and Cb bytes of each word as two 16-bit lanes, summed down the
// pair and across each block, then (sum + 2) / 4. Returns how many blocks
// it did; the caller does the rest.
int chromaBlocks(const uint32_t* top, const uint32_t* bottom, int blocks, unsigned char* cb, unsigned char* cr) {
    int bx = 0;
#if defined(__SSE2__)
    const __m128i two = _mm_set1_epi16(2);
    // Cr (byte 1) in the low 16 bits of each word, Cb (byte 2) in the high.
    const auto chromaLanes = [](const uint32_t* words) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
        return _mm_or_si128(_mm_and_si128(_mm_srli_epi32(w, 8), _mm_set1_epi32(0xFF)),
                            _mm_and_si128(w, _mm_set1_epi32(0x00FF0000)));
    };
    // Four blocks of eight words (from x = 2 * first): per 32-bit lane, the
    // block's Cr mean in the low half and its Cb mean in the high half.
    const auto fourBlocks = [&](int first) {
        __m128i means[2];
        for (int k = 0; k < 2; ++k) {
            const size_t x = static_cast<size_t>(2 * first + 4 * k);
            const __m128i t = chromaLanes(top + x);
            const __m128i b = chromaLanes(bottom + x);
            const __m128i down = _mm_add_epi16(t, b);
            const __m128i across = _mm_add_epi16(down, _mm_srli_epi64(down, 32)); // lanes 0 and 2
            means[k] = _mm_shuffle_epi32(_mm_srli_epi16(_mm_add_epi16(across, two), 2), _MM_SHUFFLE(2, 0, 2, 0));
        }
        return _mm_unpacklo_epi64(means[0], means[1]);
    };
    const __m128i lowHalf = _mm_set1_epi32(0xFFFF);
    for (; bx + 8 <= blocks; bx += 8) {
        const __m128i first = fourBlocks(bx), second = fourBlocks(bx + 4);
        const __m128i crWords = _mm_packs_epi32(_mm_and_si128(first, lowHalf), _mm_and_si128(second, lowHalf));
        const __m128i cbWords = _mm_packs_epi32(_mm_srli_epi32(first, 16), _mm_srli_epi32(second, 16));
        const __m128i bytes = _mm_packus_epi16(cbWords, crWords); // cb 0..7, cr 0..7
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cb + bx), bytes);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(cr + bx), _mm_srli_si128(bytes, 8));
    }
#else
    (void)top, (void)bottom, (void)blocks, (void)cb, (void)cr;
#endif
    return bx;
}

} // namespace

std::string Y4mWriter::headerLine(int width, int height, int rateNumerator, int rateDenominator, int aspectNumerator,
                                  int aspectDenominator, bool chroma420) {
    return "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) + " F" +
           std::to_string(rateNumerator) + ":" + std::to_string(rateDenominator) + " Ip A" +
           std::to_string(aspectNumerator) + ":" + std::to_string(aspectDenominator) +
           (chroma420 ? " C420jpeg" : " C444") + " XCOLORRANGE=FULL";
}

bool Y4mWriter::open(const std::string& path, int width, int height, int rateNumerator, int rateDenominator,
                     std::string& why) {
    if (!sizeAllowed(width, height)) {
        why = "frame size " + std::to_string(width) + "x" + std::to_string(height) + " is outside 1x1 .. 3840x2160";
        return false;
    }
    if (rateNumerator <= 0 || rateDenominator <= 0) {
        why = "bad frame rate";
        return false;
    }
    width_ = width;
    height_ = height;
    const std::string header =
        headerLine(width, height, rateNumerator, rateDenominator, aspectNumerator_, aspectDenominator_, chroma420_) +
        "\n";
    return file_.open(path, why) && file_.write(header.data(), header.size(), why);
}

bool Y4mWriter::writeFrame(const Picture& picture, std::string& why) {
    if (picture.width != width_ || picture.height != height_ ||
        picture.pixels.size() != static_cast<size_t>(width_) * height_) {
        why = "frame size " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
              " differs from the clip's " + std::to_string(width_) + "x" + std::to_string(height_);
        return false;
    }
    const size_t count = picture.pixels.size();
    if (chroma420_) {
        const int cw = (width_ + 1) / 2, ch = (height_ + 1) / 2;
        planes_.resize(count + 2 * static_cast<size_t>(cw) * ch);
        unsigned char* y = planes_.data();
        unsigned char* cb = y + count;
        unsigned char* cr = cb + static_cast<size_t>(cw) * ch;
        lumaPlane(picture.pixels.data(), y, count);
        for (int by = 0; by < ch; ++by) {
            const uint32_t* top = picture.pixels.data() + static_cast<size_t>(2 * by) * width_;
            const bool pair = 2 * by + 1 < height_;
            unsigned char* cbRow = cb + static_cast<size_t>(by) * cw;
            unsigned char* crRow = cr + static_cast<size_t>(by) * cw;
            const int done = pair ? chromaBlocks(top, top + width_, width_ / 2, cbRow, crRow) : 0;
            for (int bx = done; bx < cw; ++bx)
                chromaBlock(top, pair ? top + width_ : nullptr, width_, bx, cbRow, crRow);
        }
        static constexpr char kFrame[] = "FRAME\n";
        return file_.write(kFrame, sizeof kFrame - 1, why) && file_.write(planes_.data(), planes_.size(), why);
    }
    planes_.resize(count * 3);
    unsigned char* y = planes_.data();
    splitPlanes(picture.pixels.data(), y, y + count, y + 2 * count, count);
    static constexpr char kFrame[] = "FRAME\n";
    return file_.write(kFrame, sizeof kFrame - 1, why) && file_.write(planes_.data(), planes_.size(), why);
}

bool Y4mWriter::finish(std::string& why) { return file_.commit(why); }

} // namespace vyn::app::media
