/* hosttex.h - texture pictures, tiling and the texture requester.
 *
 * The texture preferences are a 112-byte area inside the operator's settings
 * block (texturePrefs). Their content belongs to the host; the stand-in host
 * lays them out as TexturePrefs below. Operators copy them byte for byte and
 * never interpret them.
 */
#ifndef VYN_HOST_HOSTTEX_H
#define VYN_HOST_HOSTTEX_H

#include "hostimage.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TEXTURE_PREFS_SIZE 112
#define TEXTURE_PATH_SIZE 104

/* How txTileOpImagePrefs lays the picture into a field-sized image. */
enum TextureTiling {
    TEXTURE_TILE = 0,   /* repeat the picture from the top-left corner */
    TEXTURE_CENTRE = 1, /* repeat it so that one copy sits in the centre */
    TEXTURE_STRETCH = 2 /* scale one copy to the whole image */
};

typedef struct TexturePrefs {
    char path[TEXTURE_PATH_SIZE]; /* NUL-terminated path of a PNG picture */
    uint32_t tiling;              /* a TextureTiling value */
    uint32_t reserved;            /* zero */
} TexturePrefs;

/* The picture that the preferences name (then the constants 1 and 0), as a
 * packed image, or null (no such picture, an empty path, or a path not
 * terminated within TEXTURE_PATH_SIZE bytes). */
OpImage* txGetOpImage(void* prefs, int kind, int flags);

/* Fills the visible area of dst with the visible area of src laid out as the
 * preferences' tiling says. Mode 4 gives the plain layout, mode 12 the same
 * layout mirrored left to right (pixel (x, y) of the mode-12 image is pixel
 * (width - 1 - x, y) of the mode-4 image). The layouts are given exactly in
 * hostsim/texture.cpp. */
void txTileOpImagePrefs(OpImage* dst, OpImage* src, void* prefs, int mode);

/* Texture requester: allocate (0), set prefs, set types (15), run (0),
 * then status 1 means accepted and txGetPrefs copies the new prefs back. */
void* txAllocRequest(int flags);
void txSetPrefs(void* request, void* prefs);
void txSetTypes(void* request, int types);
int txRequest(void* request, int flags);
int txGetStatus(void* request);
void txGetPrefs(void* request, void* prefs, int size);
void txFreeRequest(void* request);

#ifdef __cplusplus
}
#endif

#endif
