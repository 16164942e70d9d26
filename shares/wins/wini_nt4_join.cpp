// The NT4-style (RPC) membership: the domain's NetBIOS name and controller, the join tool
// and the [global] keys.
#include <string.h>

#include "join_int.hpp"
#include "vlib/log.h"

namespace {

const char kFunc[] = "WININt4Join";

bool HoldsStar(const char *szList)
{
    return strchr(szList, '*') != nullptr;
}

/* The NetBIOS name: given, asked of the controller list, of the controllers found or of
 * the realm, or the domain itself when it is one. */
bool FindNetbiosName(VELMWINJOIN &join)
{
    if (join.szNetbiosName[0]) {
        VLOG(LOG_INFO, "rpc join: use NetBios name=%s", join.szNetbiosName);
        return true;
    }
    if (join.szPasswordServer[0] &&
        WINIWorkgroup(join.szNetbiosName, sizeof(join.szNetbiosName), join.szPasswordServer) == 0)
        VLOG(LOG_INFO, "rpc join: get domain netbios name=%s", join.szNetbiosName);
    // A list without '*' ends the search even when its controllers gave no name, so true can come
    // back with szNetbiosName still empty.
    if (join.szNetbiosName[0] || (join.szPasswordServer[0] && !HoldsStar(join.szPasswordServer)))
        return true;
    if (!strchr(join.szDomain, '.')) {
        // A name as long as the field would leave no room for strcpy's closing zero.
        if (strlen(join.szDomain) >= sizeof(join.szNetbiosName))
            return false;
        strcpy(join.szNetbiosName, join.szDomain);
        return true;
    }
    // Reached only for a dotted domain; the controller's address is preferred to the realm, and
    // with neither the search fails.
    const char *target = join.szDCIP[0] ? join.szDCIP : join.szRealm[0] ? join.szRealm : nullptr;
    if (target && WINIWorkgroup(join.szNetbiosName, sizeof(join.szNetbiosName), target) == 0)
        return true;
    VLOG_ERR("rpc join: query netbios name failed");
    return false;
}

// Tries "dc" and, only if that fails, "pdc", both into the same file. Nothing is returned, so the
// join goes on even when both fail.
void LookupController(const VELMWINJOIN &join)
{
    const std::string file = velm::PrivatePath("pdc_ip");
    for (const char *kind : {"dc", "pdc"}) {
        if (velm::ToolOutputInto({velm::kNet, "lookup", kind, join.szNetbiosName}, file) == 0)
            return;
    }
}

int Nt4Join(VELMWINJOIN &join)
{
    if (!FindNetbiosName(join))
        return -1;
    // Tested before the join, so that a clash with the machine's own name stops it with nothing
    // joined or configured.
    if (WINIHostNameIsDCName(join.szNetbiosName) == 1) {
        VELMWinState1Set(kFunc, velm::kErrWorkgroup);
        return -1;
    }
    if (velm::JoinNetbiosNameValid(join.szNetbiosName))
        LookupController(join);
    if (WINICheckAndJoinDomain(&join, 0, 0) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) rpc join failed\n", kFunc, __LINE__);
        return -1;
    }
    // The keys are changed only after the join call succeeded; a failure here returns -1 although
    // that call is done.
    if (ErrWINISmbConfModify1(&join, 0, 0) != 0) {
        VLIBCLog(LOG_ERR, "%s(%d) modify configuration failed\n", kFunc, __LINE__);
        VELMWinState1Set(kFunc, velm::kErrSystem);
        return -1;
    }
    return 0;
}

}  // namespace

int WININt4Join(VELMWINJOIN *pJoin)
{
    VLOG(LOG_INFO, "Use rpc join");
    // The null test comes first because the others read the record. Nt4Join runs strlen, strchr
    // and strcpy on the fields, which must end in a zero.
    if (!pJoin || !pJoin->szDomain || !pJoin->szUser || !pJoin->szPassword ||
        !velm::JoinRecordTerminated(*pJoin)) {
        VLOG_ERR("rpc join:invalid parameter");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] { return Nt4Join(*pJoin); });
}
