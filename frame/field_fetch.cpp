/*
 * Obtains both input fields, checks the size, allocates two pictures and converts the fields into
 * them. Each failing step undoes the earlier ones before it logs its own code, so the caller has
 * nothing to free. On success field A stays open and travels in the result with the pictures.
 */
#include "frame/field_fetch.h"

#include "drivers/picture_view.h"
#include "engine/render/render_state.h"
#include "frame/failure_log.h"
#include "frame/working_buffers.h"
#include "host/hostop.h"
#include "host/hostopcommon.h"
#include "ops/variant.h"

namespace vyn::frame {
namespace {

using drivers::FieldPictures;
using drivers::PictureView;

bool fitsWorkingBuffers(const PictureView& v) {
    return v.width > 0 && v.height > 0 && v.width <= kMaxFrameWidth && v.height <= kMaxFrameHeight;
}

int fail(int code) {
    logFailure(code);
    return -1;
}

} // namespace

// Nulls the pointers so that the struct keeps no stale addresses; renderCommand still uses fieldA
// afterwards.
void freePictures(FieldPictures& p) {
    releaseBuffer(p.pictureA);
    releaseBuffer(p.pictureB);
    p.pictureA = nullptr;
    p.pictureB = nullptr;
}

int fetchFieldPictures(const ActionMessage& message, uint32_t missing, drivers::Spare spare, FieldPictures& out) {
    const FieldCodes& codes = thisOperator().fieldCodes;
    const int index = static_cast<int>(message.fieldIndex);
    OpImage* a = opGetField(0, index);
    if (a == nullptr) return fail(codes.fieldA);
    OpImage* b = opGetField(1, index);
    if (b == nullptr) {
        opFreeImage(a);
        return fail(codes.fieldB);
    }
    // The visible area of field A sets the size of both pictures.
    const PictureView output = drivers::visibleArea(a);
    if (!fitsWorkingBuffers(output)) {
        opFreeImage(b);
        opFreeImage(a);
        return fail(codes.fieldTooLarge);
    }
    // Four bytes per pixel; the cast comes first so that the product is formed in size_t.
    const std::size_t bytes = static_cast<std::size_t>(output.width) * output.height * 4;
    auto* pictureA = static_cast<uint32_t*>(allocateBuffer(WorkingBuffer::pictureA, bytes));
    if (pictureA == nullptr) {
        opFreeImage(b);
        opFreeImage(a);
        return fail(codes.pictureA);
    }
    auto* pictureB = static_cast<uint32_t*>(allocateBuffer(WorkingBuffer::pictureB, bytes));
    if (pictureB == nullptr) {
        releaseBuffer(pictureA);
        opFreeImage(b);
        opFreeImage(a);
        return fail(codes.pictureB);
    }
    drivers::convertPicture(output, pictureA, output.width, output.height, missing, spare);
    // Field B is converted to A's dimensions, so both pictures share one width and height.
    drivers::convertPicture(drivers::visibleArea(b), pictureB, output.width, output.height, missing, spare);
    opFreeImage(b);
    // Written only on success; a failed fetch leaves the caller's struct untouched.
    out = FieldPictures{a, output, pictureA, pictureB, output.width, output.height};
    return 0;
}

} // namespace vyn::frame
