/*
 * Collects the rules an export table holds for one folder or disk key into a newly allocated list.
 * The public function checks the arguments, then the static one walks the table through the export
 * library and turns each entry whose path is exactly the same into a rule, chained in table order.
 * The result is 1 with a list the caller frees, 0 when nothing matches, or -1; *ppList is written
 * only for 1.
 */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

static int ExtRuleGet(const char *szTable, const char *szPath, VELMNFSRULELIST **ppList)
{
    struct stat st;
    // A table that does not exist holds no rules, so it counts as "none found" and not as a
    // failure.
    if (stat(szTable, &st) != 0 && errno == ENOENT)
        return 0;
    velm::ExportLib lib;
    if (!lib.Ok())
        return -1;
    VELMNFSRULELIST *pList = nullptr;
    VELMNFSEXTRULE **ppTail = nullptr;
    int rc = 0;
    lib.set(szTable, "r");
    while (PLAT_EXPORTENT *e = lib.get(0, 1)) {
        if (strcmp(e->szPath, szPath) != 0)
            continue;
        // Allocated at the first match only, so a null pList after the loop means that no entry
        // matched.
        if (!pList && !(pList = velm::NfsListAlloc(szPath))) {
            rc = -1;
            break;
        }
        if (!ppTail)
            ppTail = &pList->pExtRule;
        VELMNFSEXTRULE *r = static_cast<VELMNFSEXTRULE *>(calloc(1, sizeof(VELMNFSEXTRULE)));
        if (!r) {
            VLOG_ERR("Failed to allocate memory for: errno=%s", strerror(errno));
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            rc = -1;
            break;
        }
        velm::ExtRuleFromEntry(*e, *r);
        *ppTail = r;
        ppTail = &r->pNext;
    }
    lib.end();
    if (rc < 0) {
        VELMNFSExtRuleListFree(pList);
        return -1;
    }
    if (!pList)
        return 0;
    *ppList = pList;
    return 1;
}

int VELMNFSExtRuleGet(const char *szTable, const char *szPath, VELMNFSRULELIST **ppList)
{
    if (!szTable || !*szTable || !ppList || !szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // NfsKeyOk bounds the length of folder paths but not of disk keys, hence the separate length
    // test.
    if (!velm::NfsKeyOk(szTable, szPath) || strlen(szPath) >= sizeof(VELMNFSRULELIST::szPath)) {
        VLOG_ERR("Bad paramters: szTargetPath=%s", szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return ExtRuleGet(szTable, szPath, ppList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
