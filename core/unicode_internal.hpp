// Conversions shared by the Unicode helpers. Buffers are malloc'd: the upper-casing
// step may reallocate them.
#ifndef VLIB_CORE_UNICODE_INTERNAL_HPP
#define VLIB_CORE_UNICODE_INTERNAL_HPP

#include <cstdlib>
#include <memory>
#include <unicode/utypes.h>

namespace vlib::detail {

struct MallocFree {
    void operator()(void *p) const { std::free(p); }
};
using UBuf = std::unique_ptr<UChar, MallocFree>;

/* UTF-8 to a new UTF-16 buffer of 2n + 1 code units; null with the error recorded. */
UBuf Utf8ToUtf16(const char *szSrc, int32_t *pLen);

/* Upper-cased copy of a UTF-16 text; null with the error recorded. */
UBuf Utf16Upper(const UChar *pSrc, int32_t len, int32_t *pLenOut);

}  // namespace vlib::detail

#endif
