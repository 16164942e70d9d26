#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/root.h"

static int SetAll(const char *szPath, const VELMNFSRULELIST *pList)
{
    velm::NfsTableLock lock;
    if (!lock.Held())
        return -1;
    if (VELMNFSRuleSet(vlib::rooted(VELM_NFS_EXPORTS).c_str(), szPath, pList) < 0)
        return -1;
    if (!velm::NfsMapKeeps(szPath))
        return 0;
    std::string key;
    if (velm::NfsMapKey(szPath, key) < 0)
        return -1;
    return VELMNFSRuleSet(vlib::rooted(VELM_NFS_EXPORTS_MAP).c_str(), key.c_str(), pList);
}

int VELMNFSRuleSetAll(const char *szPath, const VELMNFSRULELIST *pList)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return SetAll(szPath, pList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
