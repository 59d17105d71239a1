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

// Where the buffers come from: must return memory that std::free releases
// (zero-filled when `zeroed`), or null. Replaceable so that tests linking the
// operator statically can make a given buffer fail; not part of the library's
// exported interface.
using BufferAllocator = void* (*)(WorkingBuffer which, std::size_t bytes, bool zeroed);
void setBufferAllocator(BufferAllocator allocator); // null: the general heap
void* heapAllocator(WorkingBuffer which, std::size_t bytes, bool zeroed);

// One buffer from the current allocator; release it with std::free.
void* allocateBuffer(WorkingBuffer which, std::size_t bytes, bool zeroed = false);

// Allocates the buffers in order; on a failure logs that buffer's code and
// returns -1, keeping what was obtained for the release command.
int allocateWorkingBuffers(ModuleState& state);

// Frees the buffers that exist, in the release order, and nulls them.
void freeWorkingBuffers(ModuleState& state);

} // namespace vyn::frame
