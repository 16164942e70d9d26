// Number of code points of a UTF-8 text.
#include <unicode/ustring.h>

#include "unicode_internal.hpp"
#include "vlib/error.h"
#include "vlib/unicode.h"

int VLIBCUnicodeUTF8StrCountChar(const char *szText)
{
    if (!szText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int32_t len = 0;
    vlib::detail::UBuf wide = vlib::detail::Utf8ToUtf16(szText, &len);
    if (!wide)
        return -1;
    // A surrogate pair counts once: "a" followed by one emoji is 5 bytes and 3 UTF-16 units, but
    // gives 2.
    return u_countChar32(wide.get(), len);
}
