// Upper-casing of UTF-16 text for the collation locale, growing the caller's buffer.
#include <cstdlib>
#include <unicode/ustring.h>

#include "vlib/error.h"
#include "vlib/unicode.h"

namespace {

// The error code is reset for each run because ICU does nothing when it is handed a failure code.
// The source length of -1 means that pSrc must be NUL-terminated.
int32_t ToUpper(const uint16_t *pSrc, uint16_t *pBuf, int32_t cap, const char *szLocale,
                UErrorCode *pErr)
{
    *pErr = U_ZERO_ERROR;
    return u_strToUpper(reinterpret_cast<UChar *>(pBuf), cap,
                        reinterpret_cast<const UChar *>(pSrc), -1, szLocale, pErr);
}

}  // namespace

// *ppBuf must come from malloc, as it may be reallocated, and pSrc must not lie inside it, as it
// is read again after that.
int VLIBCUnicodeUTF16StrUpper(const uint16_t *pSrc, uint16_t **ppBuf, int cchBuf)
{
    if (!pSrc || !ppBuf || !*ppBuf || cchBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szLocale = nullptr;
    if (VLIBCUnicodeGetLocale(nullptr, &szLocale) < 0)
        return -1;
    UErrorCode err;
    int32_t len = ToUpper(pSrc, *ppBuf, cchBuf, szLocale, &err);
    // A result that exactly fills the buffer is left unterminated: grow for it too.
    if (U_SUCCESS(err) && err != U_STRING_NOT_TERMINATED_WARNING)
        return len;
    if (U_FAILURE(err) && err != U_BUFFER_OVERFLOW_ERROR && len < cchBuf) {
        VLIB_ERR(VLIB_ERR_UNICODE);
        return -1;
    }
    // When the buffer is too small, len is the full length needed. "straße" with a 7-unit buffer
    // gives the 7 units of "STRASSE" without a NUL, so the buffer grows to 8. If realloc fails,
    // the caller still owns the old block.
    void *grown = std::realloc(*ppBuf, sizeof(uint16_t) * (static_cast<size_t>(len) + 1));
    if (!grown) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    *ppBuf = static_cast<uint16_t *>(grown);
    len = ToUpper(pSrc, *ppBuf, len + 1, szLocale, &err);
    if (U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING) {
        VLIB_ERR(VLIB_ERR_UNICODE);
        return -1;
    }
    return len;
}
