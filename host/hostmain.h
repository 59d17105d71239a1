/* hostmain.h - storyboard scenes, the scene requester and the host version. */
#ifndef VYN_HOST_HOSTMAIN_H
#define VYN_HOST_HOSTMAIN_H

#include "hostimage.h"
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Length of storyboard scene `scene` (second argument 0), or -1 when no such
 * scene exists. Identifier 0 never exists. */
int mainGetSceneLengthFromID(uint32_t scene, int flags);

/* Field fieldIndex of storyboard scene `scene` (then the constants 1 and 0),
 * or null. The caller releases it with opFreeImage. */
OpImage* mainGetFieldFromSceneID(uint32_t scene, uint32_t fieldIndex, int kind, int flags);

/* Lets the user pick a storyboard scene (argument 0); 0 means no choice. */
uint32_t mainSelectSceneRequester(int flags);

/* The host's version number (argument -1). */
int mainVersion(int which);

#ifdef __cplusplus
}
#endif

#endif
