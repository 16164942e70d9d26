/* The system root: every fixed absolute path of the system is placed under it. */
#ifndef VLIB_ROOT_H
#define VLIB_ROOT_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The root prefix without a trailing slash ("" when the root is "/").
 * Taken from VELM_ROOT on first use; unset or empty means "/". */
const char *VLIBCRootGet(void);

/* Replaces the root (tests); null or "" means "/". */
void VLIBCRootSet(const char *szRoot);

/* Writes szAbs placed under the root into szBuf; -1 with 0x0100 when it does not fit,
 * 0x0D00 for a null argument. Returns the length written. */
int VLIBCRootPath(const char *szAbs, char *szBuf, size_t cbBuf);

#ifdef __cplusplus
}

#include <string>
#include <string_view>
namespace vlib {
/* The rooted form of a fixed absolute path. */
std::string rooted(std::string_view abs);
/* Paths of the appliance's own namespace ("/dev/md0", "/volume1") that callers may pass
 * as the appliance sees them or already placed under the root. HostPath places such a
 * path under the root unless it already lies there; SysPath strips the root from a path
 * that lies under it. With the root "/" both return the path unchanged. */
std::string HostPath(std::string_view path);
std::string SysPath(std::string_view path);
/* The text in single quotes for a shell command line. */
std::string ShellQuote(std::string_view text);
}
#endif

#endif
