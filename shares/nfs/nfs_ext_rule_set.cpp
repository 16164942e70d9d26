// Rewrites an export table for one folder: every other entry copied in order, the
// folder's entries replaced by the list's rules.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "nfs_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/unicode.h"

namespace {

/* 1 the table exists and can be read, 0 it is missing, -1 it cannot be read. */
int TableState(const char *szTable, struct stat &st)
{
    FILE *fp = fopen(szTable, "re");
    if (!fp) {
        if (errno == ENOENT)
            return 0;
        VLOG_ERR("%s NOT found, errno=%s", szTable, strerror(errno));
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    int rc = fstat(fileno(fp), &st) == 0 ? 1 : -1;
    fclose(fp);
    return rc;
}

bool CopyOthers(velm::ExportLib &lib, const char *szTable, const char *szKey, velm::ExportWriter &out)
{
    bool ok = true;
    lib.set(szTable, "r");
    while (PLAT_EXPORTENT *e = lib.get(0, 1)) {
        if (VLIBCUnicodeUTF8StrCaseCmp(e->szPath, szKey) == 0)
            continue;
        if (!out.Write(*e)) {
            ok = false;
            break;
        }
    }
    lib.end();
    return ok;
}

bool WriteRules(const VELMNFSRULELIST *pList, const char *szKey, velm::ExportWriter &out)
{
    std::string path = szKey[0] == '/' ? pList->szPath : szKey;
    for (const VELMNFSEXTRULE *r = pList->pExtRule; r; r = r->pNext) {
        PLAT_EXPORTENT e;
        velm::EntryFromExtRule(*r, path, e);
        if (!out.Write(e))
            return false;
    }
    return true;
}

int ExtRuleSet(const char *szTable, const char *szKey, const VELMNFSRULELIST *pList)
{
    struct stat st;
    int state = TableState(szTable, st);
    if (state < 0)
        return -1;
    velm::ExportLib lib;
    if (!lib.Ok())
        return -1;
    vlib::TempRewrite tmp(szTable);
    if (tmp.Open(state ? &st : nullptr) < 0) {
        VLOG_ERR("failed to open %s, errno=%s", szTable, strerror(errno));
        return -1;
    }
    velm::ExportWriter out(tmp.Out());
    if ((state && !CopyOthers(lib, szTable, szKey, out)) || (pList && !WriteRules(pList, szKey, out))) {
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    if (tmp.Commit() < 0) {
        VLOG_ERR("failed to rename a temporary file to %s, errno=%s", szTable, strerror(errno));
        return -1;
    }
    return 0;
}

/* The key, and the path written on the folder's line in its place, pass the table's
 * rules: clean volume paths (or, in the exports map, a disk key). */
bool WrittenPathOk(const char *szTable, const char *szKey, const VELMNFSRULELIST *pList)
{
    if (!velm::NfsKeyOk(szTable, szKey))
        return false;
    return szKey[0] != '/' || !pList ||
           (memchr(pList->szPath, '\0', sizeof(pList->szPath)) && velm::NfsPathOk(pList->szPath));
}

/* A client text is written as it stands, and privilege and insecure choose between two
 * options: a rule that could start another entry or option, or name a third value, is
 * refused before the table is touched. */
bool RuleOk(const VELMNFSEXTRULE &r)
{
    return memchr(r.szClient, '\0', sizeof(r.szClient)) && velm::NfsClientSafe(r.szClient) &&
           (r.privilege == VELM_NFS_READ_ONLY || r.privilege == VELM_NFS_READ_WRITE) &&
           (r.insecure == 0 || r.insecure == 1);
}

}  // namespace

int VELMNFSExtRuleSet(const char *szTable, const char *szKey, const VELMNFSRULELIST *pList)
{
    if (!szTable || !*szTable || !szKey) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!WrittenPathOk(szTable, szKey, pList)) {
        VLOG_ERR("Bad paramters: szTarget=%s", szKey);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const VELMNFSEXTRULE *r = pList ? pList->pExtRule : nullptr; r; r = r->pNext) {
        if (!RuleOk(*r)) {
            VLOG_ERR("Bad paramters: client of %s", szKey);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
    }
    try {
        return ExtRuleSet(szTable, szKey, pList);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
