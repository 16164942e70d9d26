#include <errno.h>

#include "ea_int.hpp"
#include "vlib/error.h"
#include "vlib/proc.h"
#include "vlib/root.h"

int velm::ea::RunTool(const char *szAbs, const char *a1, const char *a2, const char *a3, const char *a4)
{
    std::string tool = vlib::rooted(szAbs);
    int rc = VLIBCExec(tool.c_str(), a1, a2, a3, a4);
    return rc == 255 ? -1 : rc;
}

velm::ea::PathParts velm::ea::SplitPath(const std::string &path)
{
    std::string p = path;
    if (p.size() > 1 && p.back() == '/')
        p.pop_back();
    PathParts parts;
    size_t slash = p.rfind('/');
    parts.slash = slash != std::string::npos;
    parts.dir = parts.slash ? p.substr(0, slash) : std::string();
    parts.name = parts.slash ? p.substr(slash + 1) : p;
    return parts;
}

int velm::ea::NameTooLong()
{
    VLIB_ERR(VELM_ERR_EA_NAME_TOO_LONG);
    errno = ENAMETOOLONG;
    return -1;
}

const char *const velm::ea::kHiddenDirs[2] = {VELM_EA_DIR, "@tmp"};
