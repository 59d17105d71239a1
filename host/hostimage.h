/* hostimage.h - the host's picture record, shared by every host service.
 *
 * Pixels are YCbCrPixel words: a uint32_t read little-endian, byte 0 carries
 * no colour, byte 1 Cr, byte 2 Cb, byte 3 Y (each 0..255, Cb and Cr centred
 * on 128). The colour 0xEB8080FF is Y 235, Cb 128, Cr 128, byte 0 0xFF.
 *
 * Pixel (x, y) of the visible area lies at pixel index
 *   (y + yOrigin) * stride + xOrigin + x
 * Images from opAllocImage and txGetOpImage are packed: stride equals the
 * width and bufferHeight the height.
 *
 * Images are created and released by the host; an operator releases every
 * image it obtains with opFreeImage, except field A of a render command,
 * which it hands back with opPutField.
 */
#ifndef VYN_HOST_HOSTIMAGE_H
#define VYN_HOST_HOSTIMAGE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t YCbCrPixel;

typedef struct OpImage {
    YCbCrPixel* pixels;   /* pixel buffer of stride * bufferHeight words */
    int16_t stride;       /* row stride in pixels */
    int16_t bufferHeight; /* rows in the buffer */
    int16_t xOrigin;      /* column of the visible area's left edge */
    int16_t yOrigin;      /* row of the visible area's top edge */
    int16_t width;        /* visible width in pixels */
    int16_t height;       /* visible height in pixels */
} OpImage;

#ifdef __cplusplus
}
#endif

#endif
