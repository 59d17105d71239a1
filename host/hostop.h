/* hostop.h - field input and output, previews and abort polling.
 *
 * All calls come from the host's thread inside OperatorAction.
 */
#ifndef VYN_HOST_HOSTOP_H
#define VYN_HOST_HOSTOP_H

#include "hostimage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Field fieldIndex of clip 0 (A, outgoing) or clip 1 (B, incoming), or null.
 * The operator writes its output into the clip-A image and returns it with
 * opPutField; it releases the clip-B image with opFreeImage once copied. */
OpImage* opGetField(int clip, int fieldIndex);

/* Hands the finished field back to the host. The result is what the render
 * command returns to the host, unchanged. The host takes ownership. */
int opPutField(OpImage* image);

/* Asks the host for a preview of the current settings (argument 0).
 * -1 means the preview failed. */
int opPreview(int mode);

/* Polled once per triangle by the rasteriser; non-zero when the user asked
 * to abort. The operators do not act on the answer. */
int opChkAbort(void);

#ifdef __cplusplus
}
#endif

#endif
