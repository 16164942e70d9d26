/*
 * Converts between export-table entries and extended rules, renders entries as table text, and
 * checks the paths, keys and client texts the tables may hold. On a write, EntryFromExtRule fills
 * an entry and ExportWriter::Write turns it into text with the help of Options and NfsPathEscaped;
 * on a read, ExtRuleFromEntry goes the other way. The two conversions must change together, or a
 * rule read back will differ from the one written. The table lock and the choice of a folder's key
 * in the exports map are here too.
 */
#include <ctype.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "nfs_int.hpp"
#include "share/share_int.hpp"
#include "velm/ebox.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

struct Flavor {
    int number;
    const char *name;
    int VELMNFSEXTRULE::*field;
};

// Both conversions and the "sec=" text go through this table. Its order is the order in which a
// rule's flavors are written: a rule with krb5p and sys set gives "sec=sys:krb5p".
const Flavor kFlavors[] = {
    {PLAT_EXP_FLAVOR_SYS, "sys", &VELMNFSEXTRULE::sys},
    {PLAT_EXP_FLAVOR_KRB5, "krb5", &VELMNFSEXTRULE::krb5},
    {PLAT_EXP_FLAVOR_KRB5I, "krb5i", &VELMNFSEXTRULE::krb5i},
    {PLAT_EXP_FLAVOR_KRB5P, "krb5p", &VELMNFSEXTRULE::krb5p},
};

const char *FlavorName(int number)
{
    for (const Flavor &f : kFlavors)
        if (f.number == number)
            return f.name;
    return nullptr;
}

}  // namespace

std::string velm::NfsPathEscaped(const char *szPath)
{
    std::string out;
    // Read as unsigned because iscntrl and isspace are undefined for negative values, which bytes
    // of UTF-8 names can be. A blank (32) becomes "\040", always three digits, as LinePath expects
    // when it decodes.
    for (const unsigned char *p = (const unsigned char *)szPath; *p; ++p) {
        if (iscntrl(*p) || isspace(*p) || *p == '"' || *p == '#' || *p == '\\') {
            char esc[8];
            snprintf(esc, sizeof(esc), "\\%03o", *p);
            out += esc;
        } else {
            out += (char)*p;
        }
    }
    return out;
}

namespace {

// Ids 5 and 7 under "squash_uids=" give "squash_uids=5,7,"; a null or empty array gives no text at
// all. The final comma lets the next option follow directly.
std::string IdList(const char *szName, const int *pIds, int n)
{
    if (!pIds || n <= 0)
        return "";
    std::string out = szName;
    for (int i = 0; i < n; ++i)
        out += (i ? "," : "") + std::to_string(pIds[i]);
    return out + ",";
}

// Each option brings its own trailing comma, so an optional one can be left out freely. The
// anonymous ids are always written and come last, where they close the bracket that Write opened.
std::string Options(const PLAT_EXPORTENT &e)
{
    int f = e.flags;
    std::string o = (f & PLAT_EXP_READONLY) ? "ro," : "rw,";
    o += (f & PLAT_EXP_ASYNC) ? "async,no_wdelay," : "sync,no_wdelay,";
    if (f & PLAT_EXP_NOHIDE)
        o += "nohide,";
    if (f & PLAT_EXP_CROSSMOUNT)
        o += "crossmnt,";
    if (f & PLAT_EXP_INSECURE_PORT)
        o += "insecure,";
    o += (f & PLAT_EXP_ROOTSQUASH) ? "root_squash," : "no_root_squash,";
    if (f & PLAT_EXP_ALLSQUASH)
        o += "all_squash,";
    // Only the absence of the flag is written out. EntryFromExtRule sets the flag, so entries made
    // from rules never get this option.
    if (!(f & PLAT_EXP_NOSUBTREECHECK))
        o += "subtree_check,";
    if (f & PLAT_EXP_NOAUTHNLM)
        o += "insecure_locks,";
    if (f & PLAT_EXP_NOACL)
        o += "noacl,";
    if (f & PLAT_EXP_FSID)
        o += "fsid=" + std::to_string(e.fsid) + ",";
    if (e.szUuid)
        o += std::string("fsid=") + e.szUuid + ",";
    // An empty mount point text is not the same as null: it gives the bare option "mountpoint",
    // without "=".
    if (e.szMountPoint)
        o += std::string("mountpoint") + (*e.szMountPoint ? std::string("=") + e.szMountPoint : "") + ",";
    if (e.fsLocMethod == PLAT_EXP_FSLOC_REFER || e.fsLocMethod == PLAT_EXP_FSLOC_REPLICA)
        o += std::string(e.fsLocMethod == PLAT_EXP_FSLOC_REFER ? "refer=" : "replicas=") +
             (e.szFsLocData ? e.szFsLocData : "") + ",";
    else if (e.fsLocMethod != PLAT_EXP_FSLOC_NONE)
        VLOG_ERR("unknown fsloc method for %s:%s", e.szClient, e.szPath);
    std::string sec;
    // The list ends at the first zero flavor. Flavors without a row in kFlavors are skipped, and
    // if none is left no "sec=" is written.
    for (int i = 0; i <= PLAT_EXP_SEC_MAX && e.sec[i].flavor; ++i)
        if (const char *name = FlavorName(e.sec[i].flavor))
            sec += (sec.empty() ? "sec=" : ":") + std::string(name);
    if (!sec.empty())
        o += sec + ",";
    o += IdList("squash_uids=", e.pSquashUids, e.nSquashUids);
    o += IdList("squash_gids=", e.pSquashGids, e.nSquashGids);
    return o + "anonuid=" + std::to_string(e.anonUid) + ",anongid=" + std::to_string(e.anonGid) + ")";
}

}  // namespace

bool velm::ExportWriter::Write(const PLAT_EXPORTENT &e)
{
    std::string text;
    // The line end goes before the path, not after the options, so that a following entry of the
    // same path can still join the line. Clients a and b of /volume1/x give one line: the path,
    // then a tab and "a(...)", then a tab and "b(...)".
    if (!any_ || lastPath_ != e.szPath)
        text = "\n" + velm::NfsPathEscaped(e.szPath);
    text += std::string("\t") + e.szClient + "(" + Options(e);
    any_ = true;
    lastPath_ = e.szPath;
    return fputs(text.c_str(), fp_) >= 0;
}

void velm::EntryFromExtRule(const VELMNFSEXTRULE &r, const std::string &path, PLAT_EXPORTENT &e)
{
    // Zeroing leaves the pointers null and the flavor list ended, so Options omits whatever a rule
    // cannot express.
    memset(&e, 0, sizeof(e));
    snprintf(e.szClient, sizeof(e.szClient), "%s", r.szClient);
    snprintf(e.szPath, sizeof(e.szPath), "%s", path.c_str());
    e.flags = PLAT_EXP_NOSUBTREECHECK | PLAT_EXP_NOAUTHNLM;
    if (r.privilege == VELM_NFS_READ_ONLY)
        e.flags |= PLAT_EXP_READONLY;
    if (r.squash != VELM_NFS_NO_SQUASH)
        e.flags |= PLAT_EXP_ROOTSQUASH;
    // The field runs opposite to the flag: 0 sets PLAT_EXP_ASYNC. ExtRuleFromEntry reads it back
    // in the same sense.
    if (r.async == 0)
        e.flags |= PLAT_EXP_ASYNC;
    if (r.insecure)
        e.flags |= PLAT_EXP_INSECURE_PORT;
    // Without squashing the uid is 1025 as well; that does no harm on reading, where the missing
    // root-squash flag decides first.
    e.anonUid = r.squash == VELM_NFS_SQUASH_1024 ? 1024 : 1025;
    e.anonGid = 100;
    int n = 0;
    for (const Flavor &f : kFlavors)
        if (r.*(f.field) == 1)
            e.sec[n++].flavor = f.number;
}

void velm::ExtRuleFromEntry(const PLAT_EXPORTENT &e, VELMNFSEXTRULE &r)
{
    memset(&r, 0, sizeof(r));
    snprintf(r.szClient, sizeof(r.szClient), "%.1023s", e.szClient);
    r.privilege = (e.flags & PLAT_EXP_READONLY) ? VELM_NFS_READ_ONLY : VELM_NFS_READ_WRITE;
    if (!(e.flags & PLAT_EXP_ROOTSQUASH))
        r.squash = VELM_NFS_NO_SQUASH;
    else
        r.squash = e.anonUid == 1024 ? VELM_NFS_SQUASH_1024 : VELM_NFS_SQUASH_1025;
    r.async = (e.flags & PLAT_EXP_ASYNC) ? 0 : 1;
    r.insecure = (e.flags & PLAT_EXP_INSECURE_PORT) ? 1 : 0;
    for (int i = 0; i <= PLAT_EXP_SEC_MAX && e.sec[i].flavor; ++i)
        for (const Flavor &f : kFlavors)
            if (f.number == e.sec[i].flavor)
                r.*(f.field) = 1;
}

bool velm::NfsClientSafe(const char *szClient)
{
    /* No host is every host, and a leading '-' makes the entry the folder's default options. */
    if (!*szClient || *szClient == '-')
        return false;
    // The control bytes include tab and newline, which separate clients and lines in the table.
    for (const unsigned char *p = (const unsigned char *)szClient; *p; ++p)
        if (iscntrl(*p) || *p == ' ' || strchr("(),#\"", *p))
            return false;
    return true;
}

bool velm::NfsIsExportsMap(const char *szTable)
{
    // Callers pass names built with vlib::rooted, so the name goes through vlib::SysPath before it
    // is compared.
    return vlib::SysPath(szTable) == VELM_NFS_EXPORTS_MAP;
}

bool velm::NfsPathOk(const char *szPath)
{
    return velm::VolumePathIsClean(szPath) && strlen(szPath) < sizeof(VELMNFSRULELIST::szPath);
}

bool velm::NfsKeyOk(const char *szTable, const char *szKey)
{
    if (szKey && szKey[0] == '/')
        return NfsPathOk(szKey);
    return NfsIsExportsMap(szTable) && szKey && *szKey;
}

bool velm::NfsMapKeeps(const char *szPath)
{
    // The first 10 characters are the whole of "/volumeUSB", so /volumeUSB1/share matches too.
    return VELMEBoxIsSupport() == 1 || strncmp(szPath, "/volumeUSB", 10) == 0 ||
           strcmp(szPath, "/volumeSATA") == 0;
}

int velm::NfsMapKey(const char *szPath, std::string &key)
{
    char szGuid[256];
    int partNo = 0;
    int found = VELMFSExtDevGuidPartNumGet(szPath, szGuid, sizeof(szGuid), &partNo);
    if (found < 0)
        return -1;
    if (found == 0)
        key = szPath;
    else
        key = partNo > 1 ? std::string(szGuid) + "|" + std::to_string(partNo) : std::string(szGuid) + "|";
    return 0;
}

VELMNFSRULELIST *velm::NfsListAlloc(const char *szPath)
{
    if (strlen(szPath) >= sizeof(VELMNFSRULELIST::szPath)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return nullptr;
    }
    // Zeroed memory leaves both rule chains null, so a list without rules can be freed like any
    // other.
    VELMNFSRULELIST *pList = static_cast<VELMNFSRULELIST *>(calloc(1, sizeof(VELMNFSRULELIST)));
    if (!pList) {
        VLOG_ERR("Failed to allocate memory for: errno=%s", strerror(errno));
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return nullptr;
    }
    snprintf(pList->szPath, sizeof(pList->szPath), "%s", szPath);
    return pList;
}

velm::NfsTableLock::NfsTableLock()
{
    // A constructor has no result to return, so users must test Held() before they touch a table.
    held_ = VLIBCFileLock(kLockExports | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) == 0;
    if (!held_)
        VLOG_ERR("Cannot lock the NFS tables [0x%04X]", VLIBCErrGet());
}

int velm::NfsTableLock::Release()
{
    if (!held_)
        return 0;
    // Cleared before unlocking, so the destructor's call after an explicit Release does not unlock
    // a second time.
    held_ = false;
    return VLIBCFileUnlock(kLockExports);
}

// Lets the NfsMapChain template report a failed allocation without using the log and error macros
// in the header.
void velm::NfsLogNoMemory()
{
    VLOG_ERR("Failed to allocate memory");
    VLIB_ERR(VLIB_ERR_NO_MEMORY);
}
