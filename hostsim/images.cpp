// images.cpp - the host's images: allocation and release (hostopcommon), the
// fields of clips A and B and their hand-back (hostop), and the storyboard
// clips (hostmain).
//
// Every image the host hands out is registered with its buffer, so that the
// host can count the images not yet released, refuse to release what it
// never handed out, and check an image's geometry against its buffer.
// Records of released images are kept for a while (their pixel pointer
// null) so that their addresses are not handed out again soon: an image
// released twice is then recognised, and an image used after its release
// fails at once instead of touching another image. The oldest retired
// record is the next one reused, so at most kRetiredRecords records exist
// beside the live ones.
//
// Released pixel buffers go to a small pool and serve later images of the
// same or a smaller size: the memory the host holds stays the same from one
// field to the next, and a field touches no fresh pages.
#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <unordered_map>
#include <utility>

#include "host/hostmain.h"
#include "host/hostop.h"
#include "host/hostopcommon.h"
#include "hostsim/internal.h"

namespace hostsim {
namespace {

using PixelBuffer = std::vector<YCbCrPixel>;

struct ImageBuffer {
    OpImage record{};   // the record the operator gets
    OpImage original{}; // the record as the host made it
    PixelBuffer pixels; // empty for a view of a clip's picture
    size_t viewWords = 0;

    size_t words() const { return pixels.empty() ? viewWords : pixels.size(); }
};

struct Clip {
    std::unique_ptr<ClipSource> source;
    ImageLayout layout;
    Picture frame; // the last frame asked for; its buffer serves the next one
};

constexpr size_t kRetiredRecords = kRetainedRecords;
// Released buffers kept for reuse: enough for every image of a field of
// any operator (A, B, a background scene field, a texture, the previews).
constexpr size_t kPooledBuffers = 8;

struct ImageState {
    std::unordered_map<const OpImage*, std::unique_ptr<ImageBuffer>> live;
    std::deque<std::unique_ptr<ImageBuffer>> retired; // kept across reset
    std::vector<PixelBuffer> pool;                    // released buffers for reuse
    Clip clips[2];
    std::map<uint32_t, Clip> storyboard;
    FieldSink sink;
    FieldWordsSink wordsSink;
    int fieldsPut = 0;
    int failClip = -1;
};

ImageState& state() {
    // Never destroyed: an operator may call the host while the process ends.
    static ImageState& images = *new ImageState;
    return images;
}

int nonNegative(int value) { return value < 0 ? 0 : value; }

// The picture of frame `index` of `clip` (at or past the last frame: the
// last), or false when the clip cannot give it.
bool clipFrame(Clip& clip, uint32_t index, Picture& out) {
    if (!clip.source) return false;
    const int frames = clip.source->frameCount();
    if (frames <= 0) return false;
    const uint32_t last = static_cast<uint32_t>(frames - 1);
    if (!clip.source->frame(std::min(index, last), out)) return false;
    return out.width > 0 && out.height > 0 &&
           out.pixels.size() == static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
}

bool sameRecord(const OpImage& a, const OpImage& b) {
    return a.pixels == b.pixels && a.stride == b.stride && a.bufferHeight == b.bufferHeight && a.xOrigin == b.xOrigin &&
           a.yOrigin == b.yOrigin && a.width == b.width && a.height == b.height;
}

// True when every word outside the visible area still holds kPaddingPixel.
bool paddingIntact(const ImageBuffer& buffer) {
    const OpImage& image = buffer.original;
    const auto isPadding = [](YCbCrPixel word) { return word == kPaddingPixel; };
    const YCbCrPixel* const begin = image.pixels;
    for (int row = 0; row < image.bufferHeight; ++row) {
        const YCbCrPixel* line = begin + static_cast<size_t>(row) * image.stride;
        const bool visibleRow = row >= image.yOrigin && row < image.yOrigin + image.height;
        if (!visibleRow) {
            if (!std::all_of(line, line + image.stride, isPadding)) return false;
            continue;
        }
        if (!std::all_of(line, line + image.xOrigin, isPadding) ||
            !std::all_of(line + image.xOrigin + image.width, line + image.stride, isPadding))
            return false;
    }
    return true;
}

// Takes a handed-out image back from the operator (null when the host never
// handed it out or has it back already) and notes what the operator did to
// it that it must not do.
std::unique_ptr<ImageBuffer> takeBack(OpImage* image, const char* call) {
    auto found = state().live.find(image);
    if (found == state().live.end()) {
        detail::addFault(std::string(call) + " of an image the host did not hand out (or has back already)");
        return nullptr;
    }
    std::unique_ptr<ImageBuffer> buffer = std::move(found->second);
    state().live.erase(found);
    if (!sameRecord(buffer->record, buffer->original))
        detail::addFault(std::string(call) + " of an image whose record the operator changed");
    if (!paddingIntact(*buffer)) detail::addFault(std::string(call) + " of an image written outside its visible area");
    return buffer;
}

// Puts a released buffer into the pool; when the pool is full the smallest
// buffer (the one least likely to serve the next image) is dropped.
void pool(PixelBuffer pixels) {
    std::vector<PixelBuffer>& buffers = state().pool;
    if (pixels.capacity() == 0) return;
    if (buffers.size() < kPooledBuffers) {
        buffers.push_back(std::move(pixels));
        return;
    }
    auto smallest = std::min_element(buffers.begin(), buffers.end(), [](const PixelBuffer& a, const PixelBuffer& b) {
        return a.capacity() < b.capacity();
    });
    if (smallest->capacity() < pixels.capacity()) *smallest = std::move(pixels);
}

// A buffer of `words` words (contents undefined): the smallest pooled one
// that holds them, else a new one.
PixelBuffer pooledBuffer(size_t words) {
    std::vector<PixelBuffer>& buffers = state().pool;
    auto best = buffers.end();
    for (auto it = buffers.begin(); it != buffers.end(); ++it) {
        if (it->capacity() >= words && (best == buffers.end() || it->capacity() < best->capacity())) best = it;
    }
    PixelBuffer pixels;
    if (best != buffers.end()) {
        pixels = std::move(*best);
        buffers.erase(best);
    }
    pixels.resize(words);
    return pixels;
}

// A record for a new image: the oldest retired one once kRetiredRecords
// are kept, else a new one.
std::unique_ptr<ImageBuffer> newRecord() {
    std::deque<std::unique_ptr<ImageBuffer>>& retired = state().retired;
    if (retired.size() < kRetiredRecords) return std::make_unique<ImageBuffer>();
    std::unique_ptr<ImageBuffer> record = std::move(retired.front());
    retired.pop_front();
    *record = ImageBuffer{};
    return record;
}

// Keeps the record of a released image; its pixels go to the pool.
void retire(std::unique_ptr<ImageBuffer> buffer) {
    pool(std::move(buffer->pixels));
    buffer->pixels = PixelBuffer{};
    buffer->record.pixels = nullptr;
    std::deque<std::unique_ptr<ImageBuffer>>& retired = state().retired;
    retired.push_back(std::move(buffer));
    if (retired.size() > kRetiredRecords) retired.pop_front();
}

// Copies the visible area of a host image, packed, to `out`.
void copyVisibleArea(const OpImage& image, YCbCrPixel* out) {
    for (int y = 0; y < image.height; ++y) {
        const YCbCrPixel* row = image.pixels + static_cast<size_t>(y + image.yOrigin) * image.stride + image.xOrigin;
        std::copy(row, row + image.width, out + static_cast<size_t>(y) * image.width);
    }
}

// Fills every word of the image's buffer outside its visible area with
// kPaddingPixel, and the visible area too when `visible` is set.
void fillPadding(const OpImage& image, bool visible) {
    for (int row = 0; row < image.bufferHeight; ++row) {
        YCbCrPixel* line = image.pixels + static_cast<size_t>(row) * image.stride;
        const bool visibleRow = row >= image.yOrigin && row < image.yOrigin + image.height;
        if (!visibleRow || visible) {
            std::fill(line, line + image.stride, kPaddingPixel);
            continue;
        }
        std::fill(line, line + image.xOrigin, kPaddingPixel);
        std::fill(line + image.xOrigin + image.width, line + image.stride, kPaddingPixel);
    }
}

} // namespace

namespace detail {

bool sizeAccepted(int width, int height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

} // namespace detail

namespace {

// A registered image whose visible area is left to the caller to fill
// (every other word is kPaddingPixel), in `pixels` when it holds the
// buffer's words, else in a pooled buffer. Null when the size is refused.
OpImage* registeredImage(int width, int height, const ImageLayout& layout, PixelBuffer pixels = {}) {
    if (!detail::sizeAccepted(width, height)) {
        pool(std::move(pixels));
        return nullptr;
    }
    const long stride = static_cast<long>(nonNegative(layout.xOrigin)) + width + nonNegative(layout.extraStride);
    const long rows = static_cast<long>(nonNegative(layout.yOrigin)) + height + nonNegative(layout.extraRows);
    if (stride > INT16_MAX || rows > INT16_MAX) {
        pool(std::move(pixels));
        return nullptr;
    }
    const size_t words = static_cast<size_t>(stride) * static_cast<size_t>(rows);
    std::unique_ptr<ImageBuffer> buffer = newRecord();
    if (pixels.size() == words) {
        buffer->pixels = std::move(pixels);
    } else {
        pool(std::move(pixels));
        buffer->pixels = pooledBuffer(words);
    }
    OpImage& record = buffer->record;
    record.pixels = buffer->pixels.data();
    record.stride = static_cast<int16_t>(stride);
    record.bufferHeight = static_cast<int16_t>(rows);
    record.xOrigin = static_cast<int16_t>(nonNegative(layout.xOrigin));
    record.yOrigin = static_cast<int16_t>(nonNegative(layout.yOrigin));
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    buffer->original = record;
    fillPadding(record, false);
    OpImage* handle = &record;
    state().live.emplace(handle, std::move(buffer));
    return handle;
}

// Whether an image's visible area is its whole buffer, row after row.
bool packedImage(const OpImage& image) {
    return image.xOrigin == 0 && image.yOrigin == 0 && image.stride == image.width &&
           image.bufferHeight == image.height;
}

bool packedLayout(const ImageLayout& layout) {
    return layout.extraStride <= 0 && layout.xOrigin <= 0 && layout.yOrigin <= 0 && layout.extraRows <= 0;
}

// A registered packed image of `width` x `height` that shows `words` (a
// clip's picture the operator only reads) instead of a buffer of its own.
OpImage* viewImage(const YCbCrPixel* words, int width, int height) {
    if (!detail::sizeAccepted(width, height)) return nullptr;
    std::unique_ptr<ImageBuffer> buffer = newRecord();
    OpImage& record = buffer->record;
    record.pixels = const_cast<YCbCrPixel*>(words);
    record.stride = static_cast<int16_t>(width);
    record.bufferHeight = static_cast<int16_t>(height);
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    buffer->original = record;
    buffer->viewWords = static_cast<size_t>(width) * static_cast<size_t>(height);
    OpImage* handle = &record;
    state().live.emplace(handle, std::move(buffer));
    return handle;
}

// `readOnly`: the operator only reads the image (clip B, storyboard fields),
// so a view of the clip's own picture serves as well as a copy.
OpImage* imageOfFrame(Clip& clip, uint32_t index, bool readOnly) {
    if (clip.source && packedLayout(clip.layout) && clip.source->frameCount() > 0) {
        // A clip's own picture, or memory it lends for the image the
        // operator writes, where it offers one.
        const uint32_t at = std::min(index, static_cast<uint32_t>(clip.source->frameCount() - 1));
        const uint32_t* words = readOnly ? clip.source->view(at) : clip.source->writableView(at);
        if (words) return viewImage(words, clip.source->width(), clip.source->height());
    }
    if (!packedLayout(clip.layout)) {
        if (!clipFrame(clip, index, clip.frame)) return nullptr;
        return detail::imageFromPicture(clip.frame, clip.layout);
    }
    // A packed image is the frame itself: the clip writes the frame straight
    // into a released buffer, which becomes the image's. A clip that puts
    // a buffer of its own in its place keeps it, and the frame is copied.
    const size_t words = static_cast<size_t>(nonNegative(clip.source ? clip.source->width() : 0)) *
                         static_cast<size_t>(nonNegative(clip.source ? clip.source->height() : 0));
    if (clip.frame.pixels.capacity() < words) clip.frame.pixels = pooledBuffer(words);
    const YCbCrPixel* supplied = clip.frame.pixels.data();
    if (!clipFrame(clip, index, clip.frame)) return nullptr;
    if (clip.frame.pixels.data() != supplied) return detail::imageFromPicture(clip.frame, clip.layout);
    return registeredImage(clip.frame.width, clip.frame.height, ImageLayout{}, std::move(clip.frame.pixels));
}

} // namespace

namespace detail {

OpImage* newImage(int width, int height, const ImageLayout& layout) {
    OpImage* image = registeredImage(width, height, layout);
    if (image) fillPadding(*image, true);
    return image;
}

OpImage* imageFromPicture(const Picture& picture, const ImageLayout& layout) {
    if (picture.pixels.size() != static_cast<size_t>(nonNegative(picture.width)) * nonNegative(picture.height))
        return nullptr;
    OpImage* image = registeredImage(picture.width, picture.height, layout);
    if (!image) return nullptr;
    for (int y = 0; y < picture.height; ++y) {
        auto from = picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width;
        std::copy(from, from + picture.width,
                  image->pixels + static_cast<size_t>(y + image->yOrigin) * image->stride + image->xOrigin);
    }
    return image;
}

bool isLiveImage(const OpImage* image) { return image && state().live.count(image) != 0; }

size_t imageCapacity(const OpImage* image) {
    auto found = state().live.find(image);
    return found == state().live.end() ? 0 : found->second->words();
}

bool hasSoundGeometry(const OpImage* image) {
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0 || image->xOrigin < 0 ||
        image->yOrigin < 0 || image->stride <= 0 || image->bufferHeight <= 0)
        return false;
    if (image->xOrigin + image->width > image->stride || image->yOrigin + image->height > image->bufferHeight)
        return false;
    auto found = state().live.find(image);
    if (found == state().live.end()) return true; // not the host's: the record is all there is to go by
    const ImageBuffer& buffer = *found->second;
    return image->pixels == buffer.original.pixels &&
           static_cast<size_t>(image->stride) * static_cast<size_t>(image->bufferHeight) <= buffer.words();
}

void resetImages() {
    ImageState& images = state();
    for (auto& image : images.live) retire(std::move(image.second));
    std::deque<std::unique_ptr<ImageBuffer>> retired = std::move(images.retired);
    images = ImageState{}; // the pooled buffers go
    images.retired = std::move(retired);
}

} // namespace detail

void setClip(int clip, std::unique_ptr<ClipSource> source, ImageLayout layout) {
    if (clip != 0 && clip != 1) return;
    state().clips[clip] = Clip{std::move(source), layout, {}};
}

bool addStoryboardClip(uint32_t id, std::unique_ptr<ClipSource> source, ImageLayout layout) {
    if (id == 0 || !source) return false;
    state().storyboard[id] = Clip{std::move(source), layout, {}};
    return true;
}

void removeStoryboardClip(uint32_t id) { state().storyboard.erase(id); }

void setFieldSink(FieldSink sink) { state().sink = std::move(sink); }

void setFieldWordsSink(FieldWordsSink sink) { state().wordsSink = std::move(sink); }

int fieldsPut() { return state().fieldsPut; }

void failGetField(int clip) { state().failClip = clip; }

int liveImages() { return static_cast<int>(state().live.size()); }

size_t retainedImageBytes() {
    const ImageState& images = state();
    size_t bytes = 0;
    for (const auto& image : images.live) bytes += image.second->pixels.capacity() * sizeof(YCbCrPixel);
    for (const auto& record : images.retired) bytes += record->pixels.capacity() * sizeof(YCbCrPixel);
    for (const PixelBuffer& pixels : images.pool) bytes += pixels.capacity() * sizeof(YCbCrPixel);
    for (const Clip& clip : images.clips) bytes += clip.frame.pixels.capacity() * sizeof(uint32_t);
    for (const auto& clip : images.storyboard) bytes += clip.second.frame.pixels.capacity() * sizeof(uint32_t);
    return bytes;
}

int imageRecords() { return static_cast<int>(state().live.size() + state().retired.size()); }

std::unique_ptr<ClipSource> stillClip(Picture picture, int frames) {
    class StillClip : public ClipSource {
    public:
        StillClip(Picture picture, int frames) : picture_(std::move(picture)), frames_(frames) {}
        int frameCount() const override { return frames_; }
        int width() const override { return picture_.width; }
        int height() const override { return picture_.height; }
        const uint32_t* view(uint32_t) override { return picture_.whole(); }
        bool frame(uint32_t, Picture& out) override {
            out.width = picture_.width;
            out.height = picture_.height;
            out.pixels.resize(picture_.pixels.size());
            // In pieces of 64 KB: the C library copies a whole large picture
            // with stores that bypass the caches, and the operator reads the
            // image soon after (measured faster in the pipeline bench).
            constexpr size_t kPiece = 16384;
            const size_t words = picture_.pixels.size();
            for (size_t i = 0; i < words; i += kPiece)
                std::copy_n(picture_.pixels.data() + i, std::min(kPiece, words - i), out.pixels.data() + i);
            return true;
        }

    private:
        Picture picture_;
        int frames_;
    };
    return std::make_unique<StillClip>(std::move(picture), frames < 1 ? 1 : frames);
}

} // namespace hostsim

using namespace hostsim;

extern "C" {

OpImage* opAllocImage(int width, int height, int kind, int flags) {
    (void)kind;
    (void)flags;
    if (detail::injectedFailure(HostCall::allocImage)) return nullptr;
    if (width == -1 && height == -1) {
        width = fieldWidth();
        height = fieldHeight();
    }
    return detail::newImage(width, height, ImageLayout{});
}

void opFreeImage(OpImage* image) {
    if (!image) return;
    if (std::unique_ptr<ImageBuffer> buffer = takeBack(image, "opFreeImage")) retire(std::move(buffer));
}

OpImage* opGetField(int clip, int fieldIndex) {
    ImageState& images = state();
    if (detail::injectedFailure(HostCall::getField)) return nullptr;
    if (clip != 0 && clip != 1) return nullptr;
    if (images.failClip == clip) return nullptr;
    if (fieldIndex < 0) return nullptr;
    return imageOfFrame(images.clips[clip], static_cast<uint32_t>(fieldIndex), clip == 1);
}

int opPutField(OpImage* image) {
    if (!image) return -1;
    // The host owns the image from here on, whatever becomes of the field.
    std::unique_ptr<ImageBuffer> buffer = takeBack(image, "opPutField");
    if (!buffer) return -1;
    const bool intact = sameRecord(buffer->record, buffer->original);
    ImageState& images = state();
    if (intact && images.wordsSink && !detail::previewRunning()) {
        // Where the operator left it when packed (the image's own buffer or
        // a clip's memory), else its visible area packed into a buffer.
        const OpImage image = buffer->original;
        PixelBuffer held = std::move(buffer->pixels); // none for a view
        retire(std::move(buffer));
        FieldWords field{image.width, image.height, image.pixels};
        if (!packedImage(image)) {
            PixelBuffer packed = pooledBuffer(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
            copyVisibleArea(image, packed.data());
            pool(std::move(held));
            held = std::move(packed);
            field.pixels = held.data();
        }
        ++images.fieldsPut;
        const int result = images.wordsSink(field);
        pool(std::move(held));
        return result;
    }
    // The sink may put another field (a preview inside a render): each put
    // has a picture of its own. A packed image hands its buffer over as the
    // picture; any other is copied into a released buffer.
    Picture field;
    if (intact) {
        const OpImage& image = buffer->original;
        field.width = image.width;
        field.height = image.height;
        if (!buffer->pixels.empty() && packedImage(image)) {
            field.pixels = std::move(buffer->pixels);
        } else {
            field.pixels = pooledBuffer(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
            copyVisibleArea(image, field.pixels.data());
        }
    }
    retire(std::move(buffer));
    if (!intact) return -1;
    int result = 0;
    if (detail::previewRunning()) {
        result = detail::putPreviewField(field);
    } else {
        ++images.fieldsPut;
        result = images.sink ? images.sink(field) : 0;
    }
    pool(std::move(field.pixels));
    return result;
}

int mainGetSceneLengthFromID(uint32_t scene, int flags) {
    (void)flags;
    auto found = state().storyboard.find(scene);
    if (scene == 0 || found == state().storyboard.end()) return -1;
    const int frames = found->second.source->frameCount();
    if (frames <= 0) return 0;
    return frames / 2 + frames % 2;
}

OpImage* mainGetFieldFromSceneID(uint32_t scene, uint32_t fieldIndex, int kind, int flags) {
    (void)kind;
    (void)flags;
    if (detail::injectedFailure(HostCall::fieldFromScene)) return nullptr;
    auto found = state().storyboard.find(scene);
    if (scene == 0 || found == state().storyboard.end()) return nullptr;
    return imageOfFrame(found->second, fieldIndex, true);
}

} // extern "C"
