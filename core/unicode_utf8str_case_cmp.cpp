// Caseless comparison of UTF-8 texts in collation order.
#include <unicode/ucol.h>

#include "unicode_internal.hpp"
#include "vlib/error.h"
#include "vlib/unicode.h"

using vlib::detail::UBuf;

namespace {

UBuf UpperUtf16(const char *szText)
{
    int32_t len = 0;
    UBuf wide = vlib::detail::Utf8ToUtf16(szText, &len);
    if (!wide)
        return nullptr;
    int32_t lenUpper = 0;
    // The upper-cased length is dropped because the text is NUL-terminated and the collator reads
    // it up to there.
    return vlib::detail::Utf16Upper(wide.get(), len, &lenUpper);
}

}  // namespace

// Both texts are upper-cased before the collator compares them, so "Abc" and "aBC" both become
// "ABC" and give 0. Failures return -2, which keeps them apart from the order results -1, 0 and 1.
int VLIBCUnicodeUTF8StrCaseCmp(const char *szA, const char *szB)
{
    if (!szA || !szB) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -2;
    }
    UCollator *coll = static_cast<UCollator *>(VLIBCUnicodeOpenCollator());
    if (!coll)
        return -2;
    UBuf a = UpperUtf16(szA);
    if (!a)
        return -2;
    UBuf b = UpperUtf16(szB);
    if (!b)
        return -2;
    switch (ucol_strcoll(coll, a.get(), -1, b.get(), -1)) {
    case UCOL_LESS:
        return -1;
    case UCOL_EQUAL:
        return 0;
    default:
        return 1;
    }
}
