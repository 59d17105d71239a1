#include "frame/working_buffers.h"

#include <cstdlib>

#include "frame/failure_log.h"

namespace vyn::frame {
namespace {

constexpr std::size_t kPictureBytes = static_cast<std::size_t>(kMaxFramePixels) * 4; // 33177600
constexpr std::size_t kMaskBytes = static_cast<std::size_t>(kMaxFramePixels);        // 8294400
constexpr std::size_t kPointBytes = kPointArraySize * sizeof(Point3);

// The two pictures of the render command are asked for every field. The
// heap keeps the block of each when it is released and hands it out again
// for the next field of that size or smaller: a field then reuses the last
// field's memory instead of fresh pages, and what is held stays the same
// from field to field. The kept blocks go with the working buffers.
struct KeptPicture {
    void* block = nullptr;
    std::size_t bytes = 0;
    bool inUse = false;
};
KeptPicture gKept[2];

KeptPicture* keptFor(WorkingBuffer which) {
    if (which == WorkingBuffer::pictureA) return &gKept[0];
    if (which == WorkingBuffer::pictureB) return &gKept[1];
    return nullptr;
}

void* heapAllocate(WorkingBuffer which, std::size_t bytes, bool zeroed) {
    KeptPicture* kept = keptFor(which);
    if (kept == nullptr || kept->inUse || zeroed) return zeroed ? std::calloc(1, bytes) : std::malloc(bytes);
    if (kept->block != nullptr && kept->bytes >= bytes) {
        kept->inUse = true;
        return kept->block;
    }
    std::free(kept->block);
    *kept = {};
    void* block = std::malloc(bytes);
    if (block != nullptr) *kept = {block, bytes, true};
    return block;
}

void heapRelease(void* buffer) {
    for (KeptPicture& kept : gKept) {
        if (kept.inUse && kept.block == buffer) {
            kept.inUse = false;
            return;
        }
    }
    std::free(buffer);
}

// Frees the kept picture blocks that are not in use.
void dropKeptPictures() {
    for (KeptPicture& kept : gKept) {
        if (kept.inUse) continue;
        std::free(kept.block);
        kept = {};
    }
}

constexpr BufferAllocator kHeap{heapAllocate, heapRelease};
BufferAllocator gAllocator = kHeap;

template <typename T>
bool obtain(T*& buffer, WorkingBuffer which, std::size_t bytes, int code, bool zeroed = false) {
    buffer = static_cast<T*>(allocateBuffer(which, bytes, zeroed));
    if (buffer != nullptr) return true;
    logFailure(code);
    return false;
}

template <typename T>
void release(T*& buffer) {
    releaseBuffer(buffer);
    buffer = nullptr;
}

} // namespace

void* allocateBuffer(WorkingBuffer which, std::size_t bytes, bool zeroed) {
    return gAllocator.allocate(which, bytes, zeroed);
}

void releaseBuffer(void* buffer) {
    if (buffer != nullptr) gAllocator.release(buffer);
}

void setBufferAllocator(const BufferAllocator& allocator) { gAllocator = allocator; }

std::size_t keptPictureBytes() { return gKept[0].bytes + gKept[1].bytes; }

void useHeapAllocator() { gAllocator = kHeap; }

int allocateWorkingBuffers(ModuleState& state) {
    state.fieldMemory.forgetWorkingBuffers(); // new buffers hold nothing known
    RenderState& r = state.render;
    const BufferCodes& codes = thisOperator().bufferCodes;
    const auto factor = static_cast<std::size_t>(r.smoothingFactor < 0 ? 0 : r.smoothingFactor);
    const std::size_t tileBytes = factor * factor * 24;

    if (!obtain(r.frameBuffer, WorkingBuffer::frameBuffer, kPictureBytes, codes.frameBuffer)) return -1;
    if (codes.backgroundBuffer != 0 &&
        !obtain(r.backgroundBuffer, WorkingBuffer::backgroundBuffer, kPictureBytes, codes.backgroundBuffer))
        return -1;
    if (!obtain(r.edgeMask, WorkingBuffer::edgeMask, kMaskBytes, codes.edgeMask)) return -1;
    // A smoothing factor of 0 needs no tile; that is not a failure.
    if (tileBytes != 0 && !obtain(r.sampleTile, WorkingBuffer::sampleTile, tileBytes, codes.sampleTile)) return -1;
    r.sampleTileCapacity = static_cast<int>(tileBytes / sizeof(uint32_t));
    if (!obtain(r.depthBuffer, WorkingBuffer::depthBuffer, kPictureBytes, codes.depthBuffer)) return -1;
    if (!obtain(r.screenPoints, WorkingBuffer::screenPoints, kPointBytes, codes.screenPoints)) return -1;
    if (!obtain(r.worldPoints, WorkingBuffer::worldPoints, kPointBytes, codes.worldPoints)) return -1;
    // The slot table starts zero-filled: unfilled slots hold no pixels.
    if (!obtain(r.textureSlots, WorkingBuffer::textureSlots, kTextureSlotCount * sizeof(TextureSlot),
                codes.textureSlots, true))
        return -1;
    return 0;
}

void freeWorkingBuffers(ModuleState& state) {
    dropKeptPictures();
    state.fieldMemory.forgetWorkingBuffers();
    RenderState& r = state.render;
    release(r.depthBuffer);
    release(r.frameBuffer);
    // An operator without a background buffer of its own only ever lends a
    // field's picture to backgroundBuffer, and takes it back after the field.
    if (thisOperator().bufferCodes.backgroundBuffer != 0) release(r.backgroundBuffer);
    r.backgroundBuffer = nullptr;
    release(r.edgeMask);
    release(r.sampleTile);
    r.sampleTileCapacity = 0;
    release(r.screenPoints);
    release(r.worldPoints);
    release(r.textureSlots);
}

} // namespace vyn::frame
