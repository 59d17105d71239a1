// working_buffers.h - the renderer's buffers that live from the initialise
// command to the release command, allocated once for the largest frame
// (3840 x 2160) so that no field allocates.
#pragma once

#include <cstddef>

#include "frame/module_state.h"

namespace vyn::frame {

// The buffers in their order of allocation.
enum class WorkingBuffer : int {
    frameBuffer,
    backgroundBuffer,
    edgeMask,
    sampleTile,
    depthBuffer,
    screenPoints,
    worldPoints,
    textureSlots,
    // Per field: the two pictures of the render command.
    pictureA,
    pictureB,
};

// Where the buffers come from and go: the general heap unless replaced.
// Replaceable so that tests linking the operator statically can make a given
// buffer fail and count what is held; not part of the library's exported
// interface.
struct BufferAllocator {
    void* (*allocate)(WorkingBuffer which, std::size_t bytes, bool zeroed); // null on failure
    void (*release)(void* buffer);                                          // accepts null
};
void setBufferAllocator(const BufferAllocator& allocator);
void useHeapAllocator();

// One buffer from the current allocator, and its release.
void* allocateBuffer(WorkingBuffer which, std::size_t bytes, bool zeroed = false);
void releaseBuffer(void* buffer);

// Bytes the heap's allocator keeps between fields for the two pictures of
// the render command (their blocks serve the next field); 0 after the
// release command.
std::size_t keptPictureBytes();

// Allocates the buffers in order; on a failure logs that buffer's code and
// returns -1, keeping what was obtained for the release command.
int allocateWorkingBuffers(ModuleState& state);

// Frees the buffers that exist, in the release order, and nulls them.
void freeWorkingBuffers(ModuleState& state);

} // namespace vyn::frame
