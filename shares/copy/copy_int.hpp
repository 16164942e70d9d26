// Internal pieces of the copy family.
#ifndef VELM_SHARES_COPY_INT_HPP
#define VELM_SHARES_COPY_INT_HPP

#include <stddef.h>
#include <sys/types.h>

namespace velm::copy {

/* Writes the whole buffer with repeated writes: the bytes written (fewer only when a
 * write wrote nothing), or -1 with errno. */
ssize_t CopyWriteAll(int fd, const char *pBuf, size_t cb);

}  // namespace velm::copy

#endif
