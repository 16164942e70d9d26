// UTF-8 to UTF-16 conversion and upper-casing steps shared by the Unicode helpers.
#include <climits>
#include <cstring>
#include <unicode/ustring.h>

#include "unicode_internal.hpp"
#include "vlib/error.h"
#include "vlib/unicode.h"

namespace vlib::detail {

UBuf Utf8ToUtf16(const char *szSrc, int32_t *pLen)
{
    size_t n = std::strlen(szSrc);
    // The limit keeps both the 2n + 1 units and their 4n + 2 bytes within an int32_t.
    if (n > (INT32_MAX - 1) / 4) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    // UTF-8 never yields more UTF-16 units than it has bytes, so there is always room for the
    // terminating NUL that later steps rely on.
    int32_t cap = static_cast<int32_t>(2 * n + 1);
    UBuf buf(static_cast<UChar *>(std::malloc(sizeof(UChar) * cap)));
    if (!buf) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8(buf.get(), cap, pLen, szSrc, static_cast<int32_t>(n), &err);
    if (U_FAILURE(err)) {
        VLIB_ERR(VLIB_ERR_UNICODE);
        return nullptr;
    }
    return buf;
}

UBuf Utf16Upper(const UChar *pSrc, int32_t len, int32_t *pLenOut)
{
    if (len > (INT32_MAX - 1) / 2) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    int32_t cap = 2 * len + 1;
    uint16_t *raw = static_cast<uint16_t *>(std::malloc(sizeof(UChar) * cap));
    if (!raw) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    // The call may move the buffer, so out takes ownership only afterwards. On failure raw still
    // points to a valid block, which out then frees. The length len only sizes the buffer; the
    // text is read up to its NUL.
    int r = VLIBCUnicodeUTF16StrUpper(reinterpret_cast<const uint16_t *>(pSrc), &raw, cap);
    UBuf out(reinterpret_cast<UChar *>(raw));
    if (r < 0)
        return nullptr;
    *pLenOut = r;
    return out;
}

}  // namespace vlib::detail
