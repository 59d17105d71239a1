// field_pictures.h - the two fields of a render command and their packed
// copies, picture A and picture B.
#pragma once

#include <cstdint>

#include "drivers/picture_view.h"
#include "host/hostimage.h"

namespace vyn::drivers {

struct FieldPictures {
    OpImage* fieldA = nullptr;    // handed back with opPutField
    PictureView output;           // field A's visible area: W x H
    uint32_t* pictureA = nullptr; // W x H packed pixels
    uint32_t* pictureB = nullptr;
    int width = 0;
    int height = 0;
};

} // namespace vyn::drivers
