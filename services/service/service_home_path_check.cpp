/*
 * Decides whether a path lies in a user's home and names that user. The path is split into
 * components, the leading ones are matched against the homes tree, and the next ones give the user
 * and the home path, which fill the result block; the user database is asked only on request. The
 * answer is 1 for a home, 0 for none and -1 for an error.
 */
#include <string.h>
#include <syslog.h>

#include <string>
#include <vector>

#include "services_int.hpp"
#include "velm/service.h"
#include "velm/share.h"
#include "velm/user.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/path_within.hpp"
#include "vlib/root.h"
#include "vlib/szhash.h"

namespace {

const size_t kMaxPath = 4095;
// Enough for the longest form that is evaluated: /var/services/homes/@DH-EXAMPLE/1/bob-1001 has
// six components. Deeper ones do not change whose home it is.
const size_t kMaxComponents = 6;
const char kHomes[] = "/var/services/homes";

// Error is kept apart from No so that a failed lookup ends as -1 and is not taken for "no home".
enum class Check { Yes, No, Error };

bool StartsWith(const std::string &text, const char *szPrefix)
{
    return text.compare(0, strlen(szPrefix), szPrefix) == 0;
}

// An empty text is no number, so a component such as "bob-" is refused by NameUser.
bool IsDecimal(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

/* The non-empty components of the path, at most six; false (logged) when it is too long.
 * dotted tells whether any component of the whole path is "." or "..". */
bool Components(const char *szPath, std::vector<std::string> &parts, bool &dotted)
{
    if (strlen(szPath) >= kMaxPath) {
        VLOG_ERR("Input length larget than VELM_MAXPATH! (errno=%m)");
        VLOG_ERR("Fail to tokenize %s! [0x%04X %s:%d]", szPath, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    dotted = false;
    std::string path(szPath);
    size_t pos = 0;
    // Repeated and trailing slashes give empty parts, which are dropped: "/volume1//homes/" yields
    // "volume1" and "homes".
    while (pos <= path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(pos, end - pos);
        if (part == "." || part == "..")
            dotted = true;
        if (!part.empty() && parts.size() < kMaxComponents)
            parts.push_back(part);
        pos = end + 1;
    }
    return true;
}

/* Step 3: whether the leading components name the homes tree (or the homes share); they
 * are taken off. */
Check InHomesTree(const std::vector<std::string> &parts, size_t &next, int shareLookup)
{
    // Relies on the caller having checked that there are at least three components.
    const std::string &first = parts[0];
    next = 1;
    if (!StartsWith(first, "volume")) {
        next = 3;
        return "/" + first + "/" + parts[1] + "/" + parts[2] == kHomes ? Check::Yes : Check::No;
    }
    bool usb = StartsWith(first, "volumeUSB");
    if (!shareLookup) {
        // A volumeUSB path has one more component before "homes": /volumeUSB1/x/homes/bob leaves
        // next at 3, /volume1/homes/bob at 2.
        if (usb)
            next++;
        if (next >= parts.size())
            return Check::No;
        return parts[next++] == "homes" ? Check::Yes : Check::No;
    }
    PVELMSHARE pShare = nullptr;
    if (VELMShareGet("homes", &pShare) != 0) {
        VELMShareFree(pShare);
        // A missing homes share is an answer, not a failure.
        if (VLIBCErrGet() == VELM_ERR_SHARE_NOT_FOUND)
            return Check::No;
        VLOG_ERR("VELMShareGet() failed! [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return Check::Error;
    }
    std::string sharePath = vlib::SysPath(pShare->szPath);
    VELMShareFree(pShare);
    // The components that should form the share's path: for /volume1/homes/bob they join to
    // /volume1/homes, and next then points at "bob".
    size_t count = usb ? 3 : 2;
    if (count > parts.size())
        return Check::No;
    std::string joined;
    for (size_t i = 0; i < count; i++)
        joined += "/" + parts[i];
    next = count;
    return vlib::PathWithin(joined, sharePath) ? Check::Yes : Check::No;
}

/* Step 4: the user named by the components from next; false when they name none. */
bool NameUser(const std::vector<std::string> &parts, size_t next, std::string &user,
              std::string &home, int &kind)
{
    // The homes directory itself names no user: /var/services/homes has three components and next
    // is 3.
    if (next >= parts.size())
        return false;
    const std::string &first = parts[next];
    bool domain = StartsWith(first, "@DH-"), ldap = StartsWith(first, "@LH-");
    if (!domain && !ldap) {
        kind = VELM_HOME_USER_LOCAL;
        user = first;
        // The home is always written under kHomes, whatever volume the path came by, so
        // /volume1/homes/bob gives /var/services/homes/bob. UserHasHome compares this text
        // exactly.
        home = std::string(kHomes) + "/" + first;
        return true;
    }
    if (next + 2 >= parts.size())
        return false;
    // Cuts after the first dash, the one in the prefix, so a domain name may hold dashes itself.
    std::string domainName = first.substr(first.find('-') + 1);
    const std::string &number = parts[next + 1], &third = parts[next + 2];
    // The last dash separates the name from the number, so "mary-ann-1001" gives the user
    // "mary-ann".
    size_t dash = third.rfind('-');
    if (domainName.empty() || !IsDecimal(number) || dash == std::string::npos || dash == 0 ||
        !IsDecimal(third.substr(dash + 1)))
        return false;
    std::string name = third.substr(0, dash);
    kind = domain ? VELM_HOME_USER_DOMAIN : VELM_HOME_USER_LDAP;
    // For "bob-1001" under "@DH-EXAMPLE" the user is "EXAMPLE\bob"; under "@LH-EXAMPLE" it is
    // "bob@EXAMPLE".
    user = domain ? domainName + "\\" + name : name + "@" + domainName;
    home = std::string(kHomes) + "/" + first + "/" + number + "/" + third;
    return true;
}

// Passes the two texts on through a hash, the form VELMServiceHomeCheckResultAlloc takes. The
// result holds its own copies, so the hash is freed whether or not that call worked.
bool AllocResult(VELM_HOME_CHECK_RESULT **ppResult, const std::string &user,
                 const std::string &home)
{
    PVLIB_SZHASH map = VLIBCSzHashAlloc(0);
    if (!map || VLIBCSzHashSetValue(&map, VELM_HOME_KEY_USER_NAME, user.c_str()) < 0 ||
        VLIBCSzHashSetValue(&map, VELM_HOME_KEY_HOME_PATH, home.c_str()) < 0) {
        VLIBCSzHashFree(map);
        VLOG_ERR("Fail to allocate config hash![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    int ret = VELMServiceHomeCheckResultAlloc(ppResult, map);
    VLIBCSzHashFree(map);
    if (ret != 0) {
        VLOG_ERR("Fail to allocate check result![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    return true;
}

/* Step 7: the user must exist and have this home. */
Check UserHasHome(VELM_HOME_CHECK_RESULT *pResult)
{
    PVELMUSER pUser = nullptr;
    if (VELMUserGet(pResult->szUserName, &pUser) != 0) {
        VELMUserFree(pUser);
        return VLIBCErrGet() == VELM_ERR_USER_NOT_FOUND ? Check::No : Check::Error;
    }
    // Expiry is only noted in the result; it does not change the answer.
    pResult->expired = VELMUserCheckExpired(pUser->expire) == 1 ? 1 : 0;
    // Compared before the user record is freed, since szHome belongs to it.
    bool same = strcmp(pUser->szHome, pResult->szHomePath) == 0;
    VELMUserFree(pUser);
    return same ? Check::Yes : Check::No;
}

int HomePathCheck(const char *szPath, int shareLookup, int userCheck,
                  VELM_HOME_CHECK_RESULT **ppResult)
{
    std::vector<std::string> parts;
    bool dotted = false;
    if (!Components(szPath, parts, dotted))
        return -1;
    // A "." or ".." component may lead anywhere: such a path is no home.
    if (dotted || parts.size() < 3)
        return 0;
    size_t next = 0;
    // A No does not end the check: the user is still named and the result filled, so the caller
    // can get 0 together with a result.
    Check tree = InHomesTree(parts, next, shareLookup);
    if (tree == Check::Error)
        return -1;
    std::string user, home;
    int kind = 0;
    if (!NameUser(parts, next, user, home, kind))
        return 0;
    if (!AllocResult(ppResult, user, home))
        return -1;
    VELM_HOME_CHECK_RESULT *pResult = *ppResult;
    pResult->shareLookup = shareLookup;
    pResult->userCheck = userCheck;
    pResult->userKind = kind;
    pResult->homeEnabled = VELMServiceUserHomeIsEnabled(kind, nullptr);
    bool isHome = tree == Check::Yes;
    // The home service being switched off counts against the path only with shareLookup; without
    // it the state is merely recorded.
    if (shareLookup && !pResult->homeEnabled)
        isHome = false;
    // Runs even when the path has already failed, so that expired is filled in. An error here
    // returns -1 with the result already allocated.
    if (userCheck) {
        Check has = UserHasHome(pResult);
        if (has == Check::Error)
            return -1;
        isHome = isHome && has == Check::Yes;
    }
    return isHome ? 1 : 0;
}

}  // namespace

// The caller owns *ppResult and frees it with VELMServiceHomeCheckResultFree whatever is returned.
// It must be null or an earlier result on entry. A path that names no user returns 0 and leaves it
// untouched, so an earlier result found there does not describe this path.
int VELMServiceHomePathCheck(const char *szPath, int shareLookup, int userCheck,
                             VELM_HOME_CHECK_RESULT **ppResult)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    VLIB_CHECK_ARG('/' == *szPath, -1);
    VLIB_CHECK_ARG(NULL != ppResult, -1);
    return velm::Guarded(-1, [&] { return HomePathCheck(szPath, shareLookup, userCheck, ppResult); });
}
