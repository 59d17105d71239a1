// Until the stand-in host is built: counts the rasteriser's abort polls.
#include "host/hostop.h"

int renderTestAbortPolls = 0;

extern "C" int opChkAbort(void)
{
    ++renderTestAbortPolls;
    return 0;
}
