// Shared pieces of the keyed cache files.
#ifndef VLIB_CORE_BDB_INTERNAL_HPP
#define VLIB_CORE_BDB_INTERNAL_HPP

#include <sys/types.h>

#include "vlib/bdb.h"

namespace vlib {

/* Opens a cache file created with mode; a superuser's open also takes group and
 * others' write permission away (and, for private files, every other permission). */
VLIB_BDB *BdbOpenMode(const char *szPath, int flags, int dup, mode_t mode, bool isPrivate);

/* Error code of a failed Berkeley DB call from errno: EIO, EINTR and (where the
 * operation can run out of room) ENOSPC have their own codes, others the fallback. */
int BdbErrCode(int err, bool withNoSpace, int fallback);

/* Before a handle's first change of its file: the file's verdict record is removed. */
void BdbWillChange(VLIB_BDB *pDb);

/* Stores a 4-byte integer under a metadata key. */
int BdbSetInt(VLIB_BDB *pDb, const char *szKey, size_t cbKey, int32_t value);
/* Reads a 4-byte integer stored under a metadata key; -1 when absent or not 4 bytes. */
int BdbGetInt(VLIB_BDB *pDb, const char *szKey, size_t cbKey, int32_t *pValue);

/* Scrambles (or unscrambles) cb bytes of pIn into pOut, which may be pIn; only those
 * bytes are written. False (logged) when the scrambler's tables cannot be built. */
bool BdbScramble(const void *pIn, size_t cb, void *pOut);

}  // namespace vlib

#endif
