// Formatted text in heap buffers that grow to fit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/strutil.h"

namespace {

// Formats text into a heap buffer that grows until the text fits. VLIBCStrGet starts with a new
// buffer and VLIBCStrSet can reuse the caller's; both call FormatOnce until it reports something
// other than Again. The caller owns the returned buffer.
enum class Step { Done, Again, Failed };

/* One formatting attempt; a text that did not fit grows the buffer to its size. */
Step FormatOnce(char **pszNew, size_t *pcbAlloc, int *pLen, const char *format, va_list ap)
{
    VLIB_CHECK_ARG(((void *)0) != pszNew, Step::Failed);
    VLIB_CHECK_ARG(((void *)0) != *pszNew, Step::Failed);
    VLIB_CHECK_ARG(((void *)0) != pcbAlloc, Step::Failed);
    VLIB_CHECK_ARG(0 != *pcbAlloc, Step::Failed);
    VLIB_CHECK_ARG(NULL != format, Step::Failed);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(*pszNew, *pcbAlloc, format, ap);
#pragma GCC diagnostic pop
    if (n < 0) {
        VLIB_ERR(VLIB_ERR_FORMAT_STR);
        // A formatting or growth failure frees the buffer, even one passed to VLIBCStrSet, so the
        // caller must not use that pointer afterwards.
        std::free(*pszNew);
        *pszNew = nullptr;
        return Step::Failed;
    }
    // n leaves out the terminator: 256 characters do not fit in 256 bytes, so the buffer grows to
    // 257.
    if (static_cast<size_t>(n) >= *pcbAlloc) {
        char *grown = static_cast<char *>(std::realloc(*pszNew, static_cast<size_t>(n) + 1));
        if (!grown) {
            std::free(*pszNew);
            *pszNew = nullptr;
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            return Step::Failed;
        }
        *pszNew = grown;
        *pcbAlloc = static_cast<size_t>(n) + 1;
        return Step::Again;
    }
    if (pLen)
        *pLen = n;
    return Step::Done;
}

char *NewBuffer(size_t *pcb)
{
    char *buf = static_cast<char *>(std::malloc(256));
    if (!buf) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    *pcb = 256;
    return buf;
}

}  // namespace

char *VLIBCStrGet(const char *format, ...)
{
    VLIB_CHECK_ARG(((void *)0) != format, nullptr);
    size_t cb = 0;
    char *buf = NewBuffer(&cb);
    if (!buf)
        return nullptr;
    Step step;
    do {
        va_list ap;
        // The list is started anew for each attempt, because vsnprintf uses it up.
        va_start(ap, format);
        step = FormatOnce(&buf, &cb, nullptr, format, ap);
        va_end(ap);
    } while (step == Step::Again);
    return step == Step::Done ? buf : nullptr;
}

char *VLIBCStrSet(char *szBuf, size_t *pcb, int *pLen, const char *format, ...)
{
    size_t cbNew = 0;
    size_t *pcbUse = pcb;
    if (!szBuf) {
        szBuf = NewBuffer(&cbNew);
        if (!szBuf)
            return nullptr;
        pcbUse = &cbNew;
    }
    Step step;
    do {
        va_list ap;
        va_start(ap, format);
        step = FormatOnce(&szBuf, pcbUse, pLen, format, ap);
        va_end(ap);
    } while (step == Step::Again);
    if (step != Step::Done) {
        // An argument check can fail before FormatOnce frees anything; after its other failures
        // the pointer is null and free does nothing.
        if (pcbUse == &cbNew)
            std::free(szBuf);
        return nullptr;
    }
    // Only a new buffer needs its size handed over here; for a reused one FormatOnce has updated
    // *pcb itself.
    if (pcb && pcbUse == &cbNew)
        *pcb = cbNew;
    // Growth may have moved the block, so the caller must go on with this pointer.
    return szBuf;
}
