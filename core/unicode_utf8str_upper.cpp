// Upper-casing of UTF-8 text through UTF-16.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <unicode/ustring.h>

#include "unicode_internal.hpp"
#include "vlib/error.h"
#include "vlib/unicode.h"

// The result is the byte length of the upper-cased text without its NUL, whether or not it fitted.
// A null szOut with cbOut 0 therefore asks for the size alone.
int VLIBCUnicodeUTF8StrUpper(const char *szSrc, char *szOut, int cbOut)
{
    if (!szSrc || cbOut < 0 || (!szOut && cbOut > 0)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (*szSrc == '\0') {
        if (cbOut > 0)
            szOut[0] = '\0';
        return 0;
    }
    int32_t len = 0;
    vlib::detail::UBuf wide = vlib::detail::Utf8ToUtf16(szSrc, &len);
    if (!wide)
        return -1;
    int32_t lenUpper = 0;
    vlib::detail::UBuf upper = vlib::detail::Utf16Upper(wide.get(), len, &lenUpper);
    if (!upper)
        return -1;
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so 6 per unit is ample; this limit keeps cap
    // from overflowing.
    if (lenUpper > (INT32_MAX - 1) / 6) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int32_t cap = 6 * lenUpper + 1;
    std::unique_ptr<char, vlib::detail::MallocFree> utf8(static_cast<char *>(std::malloc(cap)));
    if (!utf8) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t cb = 0;
    u_strToUTF8(utf8.get(), cap, &cb, upper.get(), lenUpper, &err);
    if (U_FAILURE(err)) {
        VLIB_ERR(VLIB_ERR_UNICODE);
        return -1;
    }
    // The strict comparison reserves a byte for the NUL. A 2-byte result needs cbOut of 3; with 2,
    // szOut becomes empty and 2 is still returned.
    if (cb < cbOut) {
        std::memcpy(szOut, utf8.get(), cb);
        szOut[cb] = '\0';
    } else if (cbOut > 0) {
        szOut[0] = '\0';
    }
    return cb;
}
