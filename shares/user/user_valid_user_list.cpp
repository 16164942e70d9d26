// Resolution of user and group lists into the names as stored.
#include <errno.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "user_int.hpp"
#include "velm/group.h"
#include "velm/wins.h"
#include "wins/wins_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/strutil.h"
#include "vlib/sysinfo.h"

namespace velm {

namespace {

/* Longest name as stored that a resolution copies. */
constexpr size_t kStoredNameMax = 1024;

// What stays the same for every name of one list. The two flags record that a cache is due for a
// rebuild, in which case a miss for a domain name proves nothing.
struct Resolution {
    PVELMGROUPDB pGroupDb;
    PVELMUSERDB pUserDb;
    bool groupOld;
    bool userOld;
};

/* The answer of a cache's existence check: 1 held, 0 absent (the cache's own "not found"),
 * -1 when the cache could not say (a read error, a value it cannot read): a list that dropped
 * such a name would lose it from a deny list. */
int Held(int found, int notFoundCode)
{
    if (found == 1)
        return 1;
    // This reads the library's last error, so the caller has to clear it before the check; a code
    // left from earlier work could pass for "not found".
    if (VLIBCErrGet() == notFoundCode)
        return 0;
    // A failed check that set no code still leaves the caller an error to report.
    if (VLIBCErrGet() == 0)
        VLIB_ERR(VLIB_ERR_READ);
    return -1;
}

/* What one name resolves to: "" when it is dropped. 0 / -1. */
int ResolveName(const Resolution &r, const char *szName, const std::string &upper,
                std::string &result)
{
    result.clear();
    char szStored[kStoredNameMax] = "";
    const bool domain = UserNameType(szName) == VELM_USER_TYPE_DOMAIN;
    int held;
    if (szName[0] == '@') {
        if (!r.pGroupDb) {
            VLIB_ERR(VLIB_ERR_MALFORMED);
            return -1;
        }
        // A domain name is passed on as it was given while the cache is due for a rebuild; looking
        // it up could drop a valid name. Local names are looked up regardless.
        if (domain && r.groupOld) {
            result = szName;
            return 0;
        }
        VLIBCErrSet(0);
        // The cache's key has no '@'. Skipping it makes the text one byte shorter, so upper.size()
        // already counts the terminator: "@STAFF" has size 6, and "STAFF" with its terminator is 6
        // bytes.
        held = Held(VELMGroupDBCheckExists(r.pGroupDb, upper.c_str() + 1, upper.size(), szStored,
                                           sizeof(szStored)),
                    VELM_ERR_GROUP_NOT_FOUND);
        if (held == 1)
            result = std::string("@") + szStored;
        return held < 0 ? -1 : 0;
    }
    if (domain && r.userOld) {
        result = szName;
        return 0;
    }
    VLIBCErrSet(0);
    held = Held(VELMUserDBCheckExists(r.pUserDb, upper.c_str(), upper.size() + 1, szStored,
                                      sizeof(szStored)),
                VELM_ERR_USER_NOT_FOUND);
    if (held == 1)
        result = szStored;
    return held < 0 ? -1 : 0;
}

// Each name is counted with one extra byte, which pays for the commas and the terminator: "ann"
// and "bob" need 8 bytes for "ann,bob". An empty list still needs 1, so the caller gets an empty
// string.
int WriteJoined(const std::vector<std::string> &names, char **pszBuf, size_t *pcbBuf)
{
    size_t cbNeed = 0;
    for (const std::string &n : names)
        cbNeed += n.size() + 1;
    if (cbNeed == 0)
        cbNeed = 1;
    // A buffer that comes with a capacity of zero contradicts itself and is refused before the
    // reallocation.
    if (*pszBuf && *pcbBuf == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCCheckAndRealloc((void **)pszBuf, pcbBuf, cbNeed) != 0)
        return -1;
    memset(*pszBuf, 0, *pcbBuf);
    std::string joined;
    // The empty test places the commas correctly because the caller leaves out empty names.
    for (const std::string &n : names)
        joined += (joined.empty() ? "" : ",") + n;
    memcpy(*pszBuf, joined.c_str(), joined.size() + 1);
    return 0;
}

}  // namespace

/* A failed membership query that still says "no member": no smb.conf, or no [global]
 * setting that makes one (the file server's defaults). */
static bool SaysNoMember()
{
    struct stat st;
    return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ||
           (stat(vlib::rooted(VELM_WIN_SMB_CONF).c_str(), &st) != 0 && errno == ENOENT);
}

// Answers 1, 0 or -1 and keeps the answer in domain, failures included, so a caller that passes
// the same object for several lists queries the membership once. Domain names count as on when the
// machine is a member and the file service is set to run.
int UserDomainNamesOn(UserDomainNames &domain)
{
    if (domain.on < 0 && domain.err == 0) {
        char szMember[1024] = "";
        int isDomain = 0, isSambaOn = 0;
        if (WINIQuery1(szMember, sizeof(szMember), &isDomain, nullptr) != 0) {
            isDomain = 0;
            if (!SaysNoMember())
                domain.err = VLIBCErrGet() ? VLIBCErrGet() : VLIB_ERR_READ;
        }
        // The service's setting is asked for a member alone. After a failed membership query
        // isDomain is 0, so the error noted above is not overwritten.
        if (isDomain && (isSambaOn = SambaRunSetting()) < 0)
            domain.err = VLIBCErrGet() ? VLIBCErrGet() : VLIB_ERR_READ;
        if (domain.err != 0)
            VLOG_ERR("the file service's state cannot be read: domain names cannot be resolved");
        else
            domain.on = isDomain && isSambaOn;
    }
    if (domain.err != 0) {
        // The kept error is set again on each call, since other library calls may have replaced it
        // in between.
        VLIB_ERR(domain.err);
        return -1;
    }
    return domain.on;
}

// Walks a null-terminated array and joins the stored names in the order given. "nobody", domain
// names while the domain is off, repeats and names absent from the caches are left out; a failure
// while resolving ends the whole call before the buffer is touched.
int UserGetValidUserList(const char *const *rgszNames, char **pszBuf, size_t *pcbBuf,
                         void *pGroupDb, PVELMUSERDB pUserDb, UserDomainNames &domain)
{
    Resolution r = {(PVELMGROUPDB)pGroupDb, pUserDb, false, false};
    r.groupOld = r.pGroupDb && VELMWinBdbIsNeedToRebuild(r.pGroupDb->pName) == 1;
    r.userOld = VELMWinBdbIsNeedToRebuild(pUserDb->pName) == 1;

    std::unordered_set<std::string> seen;
    std::vector<std::string> names;
    std::string upper, result;
    for (const char *const *pp = rgszNames; *pp; pp++) {
        const char *szName = *pp;
        if (strcasecmp(szName, "nobody") == 0)
            continue;
        // The domain's state is asked at the first domain name, so a list of local names does not
        // depend on it.
        if (UserNameType(szName) == VELM_USER_TYPE_DOMAIN) {
            const int domainOn = UserDomainNamesOn(domain);
            if (domainOn < 0)
                return -1;
            if (domainOn == 0)
                continue;
        }
        if (!UpperName(szName, 493, upper)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed, str=%s", szName);
            return -1;
        }
        // Repeats are found by the upper-case form: of "Bob" and "BOB" the first is resolved and
        // the second skipped.
        if (!seen.insert(upper).second)
            continue;
        if (ResolveName(r, szName, upper, result) != 0)
            return -1;
        if (!result.empty())
            names.push_back(result);
    }
    return WriteJoined(names, pszBuf, pcbBuf);
}

int UserGetValidUserListText(const char *szList, char **pszBuf, size_t *pcbBuf, void *pGroupDb,
                             PVELMUSERDB pUserDb, UserDomainNames &domain)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int n = VLIBCStrSep(szList, ",", &pList);
    std::vector<const char *> names;
    for (int i = 0; i < n; i++)
        names.push_back(VLIBCSzListGet(pList, i));
    // The null entry ends the loop in UserGetValidUserList.
    names.push_back(nullptr);
    // The array holds pointers obtained from pList, so the list is freed after this call. A failed
    // split gives -1 and leaves the buffer alone.
    int ret = n < 0 ? -1 : UserGetValidUserList(names.data(), pszBuf, pcbBuf, pGroupDb, pUserDb, domain);
    VLIBCSzListFree(pList);
    return ret;
}

}  // namespace velm
