/*
 * Sets the kernel's time zone on the real root; under a sandbox root it appends the two values to
 * a journal instead, so the host's own setting stays as it is.
 */
#include <errno.h>
#include <stdio.h>
#include <sys/time.h>

#include <new>
#include <string>

#include "platform/timezone.h"
#include "vlib/root.h"

int PLATKernelTimeZoneSet(int minutesWest, int dstType)
{
    if (!*VLIBCRootGet()) {
        struct timezone tz = {minutesWest, dstType};
        return settimeofday(nullptr, &tz);
    }
    try {
        FILE *fp = fopen(vlib::rooted(PLAT_TZ_JOURNAL).c_str(), "ae");
        if (!fp)
            return -1;
        int ok = fprintf(fp, "minuteswest=%d dsttime=%d\n", minutesWest, dstType) > 0;
        // Buffered text may fail to reach the file until fclose, so both results count; fclose
        // stands first so that the stream is closed even after a failed fprintf.
        if (fclose(fp) != 0 || !ok)
            return -1;
        return 0;
    } catch (const std::bad_alloc &) {
        errno = ENOMEM;
        return -1;
    }
}
