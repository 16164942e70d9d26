#include <sys/stat.h>

#include "platform/clock.h"
#include "velm/wins.h"

/* Lists older than this are fetched again. */
static constexpr unsigned long long kListFreshSeconds = 301;

int WINIFileIsStale(const char *szPath)
{
    struct stat st;
    if (!szPath || stat(szPath, &st) != 0)
        return 1;
    /* Unsigned, so that a time in the future is stale too. */
    unsigned long long age = (unsigned long long)(PLATTimeNow() - st.st_mtime);
    return age >= kListFreshSeconds ? 1 : 0;
}
