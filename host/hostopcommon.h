/* hostopcommon.h - image allocation. */
#ifndef VYN_HOST_HOSTOPCOMMON_H
#define VYN_HOST_HOSTOPCOMMON_H

#include "hostimage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A packed image of width x height pixels, or null. Width and height -1 ask
 * for an image of the project's field size. The operators always pass 1 and 0
 * as the last two arguments. */
OpImage* opAllocImage(int width, int height, int kind, int flags);

/* Releases any image from opGetField, opAllocImage, txGetOpImage or
 * mainGetFieldFromSceneID. Null is accepted and ignored. */
void opFreeImage(OpImage* image);

#ifdef __cplusplus
}
#endif

#endif
