/*
 * Maps attribute names to the form the file system keeps: in a declared HFS+ folder "color" is
 * stored as "user.color", while "user.color" stays as it is.
 */
#include "fs_kind_sim.hpp"
#include "xattr_sim.hpp"

bool velmplat::HasXattrNamespace(const std::string &name)
{
    for (const char *ns : {"user.", "trusted.", "security.", "system."})
        if (name.rfind(ns, 0) == 0)
            return true;
    return false;
}

std::string velmplat::StoredXattrName(const char *szPath, const char *szName)
{
    // The name is tested first, so the folder is looked at only for a name without a namespace.
    if (!HasXattrNamespace(szName) && DeclaredHfs(szPath))
        return std::string("user.") + szName;
    return szName;
}

bool velmplat::IsStandInXattr(const std::string &name)
{
    return name.rfind("user.velm.", 0) == 0;
}
