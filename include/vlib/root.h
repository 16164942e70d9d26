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
}
#endif

#endif
