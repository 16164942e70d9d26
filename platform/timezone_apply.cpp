#include <stdlib.h>
#include <time.h>

#include <new>
#include <string>

#include "platform/timezone.h"
#include "vlib/root.h"

/* The C library reads the zone file again only when TZ changed since the last tzset (or
 * the file's inode or modification second did): pass through a zone without a file
 * first, so that a file rewritten in place is always read. */
void PLATTimeZoneApply(void)
{
    try {
        const char *szOld = getenv("TZ");
        bool hadTz = szOld != nullptr;
        std::string old = hadTz ? szOld : "";
        setenv("TZ", "UTC0", 1);
        tzset();
        if (*VLIBCRootGet())
            setenv("TZ", (":" + vlib::rooted("/etc/localtime")).c_str(), 1);
        else if (hadTz)
            setenv("TZ", old.c_str(), 1);
        else
            unsetenv("TZ");
    } catch (const std::bad_alloc &) {
    }
    tzset();
}
