// field_fetch.h - the two fields of a render command fetched from the host
// into the per-field pictures.
#pragma once

#include <cstdint>

#include "drivers/field_pictures.h"
#include "host/operator.h"

namespace vyn::frame {

// Fetches fields A and B, allocates the pictures and input-converts the
// fields into them in one pass (byte 3 as `spare` says), and releases field
// B. On failure everything obtained is released, the code logged, and -1
// returned. `missing` (a Y'CbCr word) fills what field B lacks.
int fetchFieldPictures(const ActionMessage& message, uint32_t missing, drivers::Spare spare,
                       drivers::FieldPictures& out);

// Frees the two pictures (field A stays).
void freePictures(drivers::FieldPictures& pictures);

} // namespace vyn::frame
