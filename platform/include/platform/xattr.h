/* Extended attributes of a path and the HFS+ resource fork file. On the appliance they are
 * the C library's calls and the driver's "%s/rsrc" file. In a folder that a sandbox declares
 * HFS+ ("/simfs/kinds", SIMULATED_FS.md), names without a namespace are kept as
 * "user.<name>" (and listed without it), and the fork file of a path lies under
 * "/simfs/rsrc" of the system root. Results are those of the C library's calls. */
#ifndef PLATFORM_XATTR_H
#define PLATFORM_XATTR_H

#include <stddef.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

ssize_t PLATListxattr(const char *szPath, char *pList, size_t cbList);
ssize_t PLATGetxattr(const char *szPath, const char *szName, void *pValue, size_t cbValue);
int PLATSetxattr(const char *szPath, const char *szName, const void *pValue, size_t cbValue, int flags);
/* The path of the fork file of szPath ("%s/rsrc"); 0, or -1 with ENAMETOOLONG. */
int PLATForkPath(const char *szPath, char *szBuf, size_t cbBuf);

#ifdef __cplusplus
}
#endif

#endif
