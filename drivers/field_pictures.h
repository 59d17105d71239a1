// field_pictures.h - the two fields of a render command and their packed
// copies, picture A and picture B.
#pragma once

#include <cstdint>

#include "drivers/picture_view.h"
#include "host/operator.h"

namespace vyn::drivers {

struct FieldPictures {
    OpImage* fieldA = nullptr;   // handed back with opPutField
    PictureView output;          // field A's visible area: W x H
    uint32_t* pictureA = nullptr; // W x H packed pixels
    uint32_t* pictureB = nullptr;
    int width = 0;
    int height = 0;
};

// Fetches fields A and B, allocates and fills the pictures (Y'CbCr words,
// unchanged) and releases field B. On failure everything obtained is released,
// the code logged, and -1 returned. `missing` fills what field B lacks.
int fetchFieldPictures(const ActionMessage& message, uint32_t missing, FieldPictures& out);

// Frees the two pictures (field A stays).
void freePictures(FieldPictures& pictures);

} // namespace vyn::drivers
