// images.cpp - the host's images: allocation and release (hostopcommon), the
// fields of clips A and B and their hand-back (hostop), and the storyboard
// clips (hostmain).
//
// Every image the host hands out is registered with its buffer, so that the
// host can count the images not yet released, refuse to release what it
// never handed out, and check an image's geometry against its buffer.
// Records of released images are kept (their pixels freed and the pixel
// pointer null) so that their addresses are not handed out again soon: an
// image released twice is then always recognised, and an image used after
// its release fails at once instead of touching another image.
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

struct ImageBuffer {
    OpImage record{};   // the record the operator gets
    OpImage original{}; // the record as the host made it
    std::vector<YCbCrPixel> pixels;
};

struct Clip {
    std::unique_ptr<ClipSource> source;
    ImageLayout layout;
};

constexpr size_t kRetiredRecords = 65536;

struct ImageState {
    std::unordered_map<const OpImage*, std::unique_ptr<ImageBuffer>> live;
    std::deque<std::unique_ptr<ImageBuffer>> retired; // kept across reset
    Clip clips[2];
    std::map<uint32_t, Clip> storyboard;
    FieldSink sink;
    int fieldsPut = 0;
    int failClip = -1;
};

ImageState& state()
{
    // Never destroyed: an operator may call the host while the process ends.
    static ImageState& images = *new ImageState;
    return images;
}

int nonNegative(int value) { return value < 0 ? 0 : value; }

// The picture of frame `index` of `clip` (at or past the last frame: the
// last), or false when the clip cannot give it.
bool clipFrame(Clip& clip, uint32_t index, Picture& out)
{
    if (!clip.source)
        return false;
    const int frames = clip.source->frameCount();
    if (frames <= 0)
        return false;
    const uint32_t last = static_cast<uint32_t>(frames - 1);
    if (!clip.source->frame(std::min(index, last), out))
        return false;
    return out.width > 0 && out.height > 0 &&
           out.pixels.size() == static_cast<size_t>(out.width) * static_cast<size_t>(out.height);
}

OpImage* imageOfFrame(Clip& clip, uint32_t index)
{
    Picture picture;
    if (!clipFrame(clip, index, picture))
        return nullptr;
    return detail::imageFromPicture(picture, clip.layout);
}

bool sameRecord(const OpImage& a, const OpImage& b)
{
    return a.pixels == b.pixels && a.stride == b.stride && a.bufferHeight == b.bufferHeight &&
           a.xOrigin == b.xOrigin && a.yOrigin == b.yOrigin && a.width == b.width && a.height == b.height;
}

// True when every word outside the visible area still holds kPaddingPixel.
bool paddingIntact(const ImageBuffer& buffer)
{
    const OpImage& image = buffer.original;
    const auto isPadding = [](YCbCrPixel word) { return word == kPaddingPixel; };
    const YCbCrPixel* const begin = buffer.pixels.data();
    for (int row = 0; row < image.bufferHeight; ++row) {
        const YCbCrPixel* line = begin + static_cast<size_t>(row) * image.stride;
        const bool visibleRow = row >= image.yOrigin && row < image.yOrigin + image.height;
        if (!visibleRow) {
            if (!std::all_of(line, line + image.stride, isPadding))
                return false;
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
std::unique_ptr<ImageBuffer> takeBack(OpImage* image, const char* call)
{
    auto found = state().live.find(image);
    if (found == state().live.end()) {
        detail::addFault(std::string(call) + " of an image the host did not hand out (or has back already)");
        return nullptr;
    }
    std::unique_ptr<ImageBuffer> buffer = std::move(found->second);
    state().live.erase(found);
    if (!sameRecord(buffer->record, buffer->original))
        detail::addFault(std::string(call) + " of an image whose record the operator changed");
    if (!paddingIntact(*buffer))
        detail::addFault(std::string(call) + " of an image written outside its visible area");
    return buffer;
}

// Keeps the record of a released image; its pixels go.
void retire(std::unique_ptr<ImageBuffer> buffer)
{
    buffer->pixels = {};
    buffer->record.pixels = nullptr;
    std::deque<std::unique_ptr<ImageBuffer>>& retired = state().retired;
    retired.push_back(std::move(buffer));
    if (retired.size() > kRetiredRecords)
        retired.pop_front();
}

// The visible area of a host image as a packed picture.
Picture visiblePicture(const OpImage& image)
{
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.pixels.resize(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        const YCbCrPixel* row = image.pixels + static_cast<size_t>(y + image.yOrigin) * image.stride + image.xOrigin;
        std::copy(row, row + image.width, picture.pixels.begin() + static_cast<ptrdiff_t>(y) * image.width);
    }
    return picture;
}

} // namespace

namespace detail {

bool sizeAccepted(int width, int height)
{
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide;
}

OpImage* newImage(int width, int height, const ImageLayout& layout)
{
    if (!sizeAccepted(width, height))
        return nullptr;
    const long stride = static_cast<long>(nonNegative(layout.xOrigin)) + width + nonNegative(layout.extraStride);
    const long rows = static_cast<long>(nonNegative(layout.yOrigin)) + height + nonNegative(layout.extraRows);
    if (stride > INT16_MAX || rows > INT16_MAX)
        return nullptr;
    auto buffer = std::make_unique<ImageBuffer>();
    buffer->pixels.assign(static_cast<size_t>(stride) * static_cast<size_t>(rows), kPaddingPixel);
    OpImage& record = buffer->record;
    record.pixels = buffer->pixels.data();
    record.stride = static_cast<int16_t>(stride);
    record.bufferHeight = static_cast<int16_t>(rows);
    record.xOrigin = static_cast<int16_t>(nonNegative(layout.xOrigin));
    record.yOrigin = static_cast<int16_t>(nonNegative(layout.yOrigin));
    record.width = static_cast<int16_t>(width);
    record.height = static_cast<int16_t>(height);
    buffer->original = record;
    OpImage* handle = &record;
    state().live.emplace(handle, std::move(buffer));
    return handle;
}

OpImage* imageFromPicture(const Picture& picture, const ImageLayout& layout)
{
    if (picture.pixels.size() != static_cast<size_t>(nonNegative(picture.width)) * nonNegative(picture.height))
        return nullptr;
    OpImage* image = newImage(picture.width, picture.height, layout);
    if (!image)
        return nullptr;
    for (int y = 0; y < picture.height; ++y) {
        auto from = picture.pixels.begin() + static_cast<ptrdiff_t>(y) * picture.width;
        std::copy(from, from + picture.width,
                  image->pixels + static_cast<size_t>(y + image->yOrigin) * image->stride + image->xOrigin);
    }
    return image;
}

bool isLiveImage(const OpImage* image)
{
    return image && state().live.count(image) != 0;
}

size_t imageCapacity(const OpImage* image)
{
    auto found = state().live.find(image);
    return found == state().live.end() ? 0 : found->second->pixels.size();
}

bool hasSoundGeometry(const OpImage* image)
{
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0 || image->xOrigin < 0 ||
        image->yOrigin < 0 || image->stride <= 0 || image->bufferHeight <= 0)
        return false;
    if (image->xOrigin + image->width > image->stride || image->yOrigin + image->height > image->bufferHeight)
        return false;
    auto found = state().live.find(image);
    if (found == state().live.end())
        return true; // not the host's: the record is all there is to go by
    const ImageBuffer& buffer = *found->second;
    return image->pixels == buffer.pixels.data() &&
           static_cast<size_t>(image->stride) * static_cast<size_t>(image->bufferHeight) <= buffer.pixels.size();
}

void resetImages()
{
    ImageState& images = state();
    for (auto& image : images.live)
        retire(std::move(image.second));
    std::deque<std::unique_ptr<ImageBuffer>> retired = std::move(images.retired);
    images = ImageState{};
    images.retired = std::move(retired);
}

} // namespace detail

void setClip(int clip, std::unique_ptr<ClipSource> source, ImageLayout layout)
{
    if (clip != 0 && clip != 1)
        return;
    state().clips[clip] = Clip{std::move(source), layout};
}

bool addStoryboardClip(uint32_t id, std::unique_ptr<ClipSource> source, ImageLayout layout)
{
    if (id == 0 || !source)
        return false;
    state().storyboard[id] = Clip{std::move(source), layout};
    return true;
}

void removeStoryboardClip(uint32_t id)
{
    state().storyboard.erase(id);
}

void setFieldSink(FieldSink sink)
{
    state().sink = std::move(sink);
}

int fieldsPut()
{
    return state().fieldsPut;
}

void failGetField(int clip)
{
    state().failClip = clip;
}

int liveImages()
{
    return static_cast<int>(state().live.size());
}

std::unique_ptr<ClipSource> stillClip(Picture picture, int frames)
{
    class StillClip : public ClipSource {
    public:
        StillClip(Picture picture, int frames) : picture_(std::move(picture)), frames_(frames) {}
        int frameCount() const override { return frames_; }
        int width() const override { return picture_.width; }
        int height() const override { return picture_.height; }
        bool frame(uint32_t, Picture& out) override
        {
            out = picture_;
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

OpImage* opAllocImage(int width, int height, int kind, int flags)
{
    (void)kind;
    (void)flags;
    if (detail::injectedFailure(HostCall::allocImage))
        return nullptr;
    if (width == -1 && height == -1) {
        width = fieldWidth();
        height = fieldHeight();
    }
    return detail::newImage(width, height, ImageLayout{});
}

void opFreeImage(OpImage* image)
{
    if (!image)
        return;
    if (std::unique_ptr<ImageBuffer> buffer = takeBack(image, "opFreeImage"))
        retire(std::move(buffer));
}

OpImage* opGetField(int clip, int fieldIndex)
{
    ImageState& images = state();
    if (detail::injectedFailure(HostCall::getField))
        return nullptr;
    if (clip != 0 && clip != 1)
        return nullptr;
    if (images.failClip == clip)
        return nullptr;
    if (fieldIndex < 0)
        return nullptr;
    return imageOfFrame(images.clips[clip], static_cast<uint32_t>(fieldIndex));
}

int opPutField(OpImage* image)
{
    if (!image)
        return -1;
    // The host owns the image from here on, whatever becomes of the field.
    std::unique_ptr<ImageBuffer> buffer = takeBack(image, "opPutField");
    if (!buffer)
        return -1;
    const bool intact = sameRecord(buffer->record, buffer->original);
    const Picture field = intact ? visiblePicture(buffer->original) : Picture{};
    retire(std::move(buffer));
    if (!intact)
        return -1;
    if (detail::previewRunning())
        return detail::putPreviewField(field);
    ImageState& images = state();
    ++images.fieldsPut;
    return images.sink ? images.sink(field) : 0;
}

int mainGetSceneLengthFromID(uint32_t scene, int flags)
{
    (void)flags;
    auto found = state().storyboard.find(scene);
    if (scene == 0 || found == state().storyboard.end())
        return -1;
    const int frames = found->second.source->frameCount();
    if (frames <= 0)
        return 0;
    return frames / 2 + frames % 2;
}

OpImage* mainGetFieldFromSceneID(uint32_t scene, uint32_t fieldIndex, int kind, int flags)
{
    (void)kind;
    (void)flags;
    if (detail::injectedFailure(HostCall::fieldFromScene))
        return nullptr;
    auto found = state().storyboard.find(scene);
    if (scene == 0 || found == state().storyboard.end())
        return nullptr;
    return imageOfFrame(found->second, fieldIndex);
}

} // extern "C"
