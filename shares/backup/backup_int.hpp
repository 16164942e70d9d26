// Internal pieces of the share-to-share backup hooks.
#ifndef VELM_BACKUP_INT_HPP
#define VELM_BACKUP_INT_HPP

#include "velm/share.h"

namespace velm {

inline constexpr const char *kS2sRemove = "/usr/velm/bin/s2s_rmWatchedShare";
inline constexpr const char *kS2sAdd = "/usr/velm/bin/s2s_addWatchedShare";
inline constexpr const char *kS2sSync = "/usr/velm/bin/s2s_syncShareRealtimeTask";

/* True when the model has the share-to-share backup ("support_s2s"). */
bool S2sSupported();
/* True when the rooted tool is a regular file. */
bool S2sToolExists(const char *szTool);
/* "1" for an encrypted share, else "0". */
const char *S2sEncFlag(const VELMSHARE *pShare);
/* Runs a tool; a non-zero exit is logged with its status. Its result: the exit status, or
 * negative when it could not be run. */
int S2sRun(const char *szTool, const char *szArg1, const char *szArg2, const char *szArg3,
           const char *szArg4);

}  // namespace velm

#endif
