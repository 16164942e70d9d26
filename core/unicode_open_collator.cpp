// The process's collator: opened once for the collation locale and kept.
#include <unicode/ucol.h>

#include "vlib/error.h"
#include "vlib/unicode.h"

namespace {
UCollator *gCollator = nullptr;
}

// The same collator is returned to every caller, so none of them may close it.
void *VLIBCUnicodeOpenCollator(void)
{
    if (gCollator)
        return gCollator;
    const char *szLocale = nullptr;
    // A failure here or in ucol_open leaves gCollator null, and the next call tries again.
    if (VLIBCUnicodeGetLocale(nullptr, &szLocale) < 0)
        return nullptr;
    UErrorCode err = U_ZERO_ERROR;
    UCollator *coll = ucol_open(szLocale, &err);
    if (U_FAILURE(err) || !coll) {
        if (coll)
            ucol_close(coll);
        VLIB_ERR(VLIB_ERR_OPEN);
        return nullptr;
    }
    gCollator = coll;
    return gCollator;
}
