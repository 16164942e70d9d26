// The attribute name a declared HFS+ folder keeps for a name.
#ifndef PLATFORM_XATTR_SIM_HPP
#define PLATFORM_XATTR_SIM_HPP

#include <string>

namespace velmplat {

/* "user.<name>" for a name without a namespace in a declared HFS+ folder, else the name. */
std::string StoredXattrName(const char *szPath, const char *szName);
/* Whether a name is one the stand-ins keep for themselves ("user.velm."). */
bool IsStandInXattr(const std::string &name);
/* Whether a name carries one of the kernel's namespaces. */
bool HasXattrNamespace(const std::string &name);

}  // namespace velmplat

#endif
