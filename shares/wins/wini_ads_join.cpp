// The ADS attempt of a join: the realm, the controllers, the domain's NetBIOS name, the
// Kerberos login, the join tool and the [global] keys. Any failure gives up, and the
// join goes on with the NT4 attempt.
#include <string.h>
#include <strings.h>

#include <string>

#include "join_int.hpp"
#include "vlib/kvkeys.h"
#include "vlib/log.h"

namespace {

// In Samba's "password server" a star means that controllers are also located automatically. Such
// a list therefore does not bind the join to its named entries: FindNetbiosName and Login go on to
// other sources when it holds one.
bool HoldsStar(const char *szList)
{
    return strchr(szList, '*') != nullptr;
}

/* "net ads info" with the NetBIOS name, first with -w, then with -S. */
bool AdsInfoByName(const char *szName)
{
    if (!velm::JoinNetbiosNameValid(szName))
        return false;
    const std::string file = velm::PrivatePath("adsinfo");
    for (const char *flag : {"-w", "-S"}) {
        if (velm::ToolOutputInto({velm::kNet, "ads", "info", flag, szName}, file) == 0)
            return true;
    }
    return false;
}

// Settles join.szRealm from the first source that gives one: the realm already in the record, the
// controllers of szPasswordServer, the NetBIOS name, and last szDomain itself when it looks like a
// DNS name.
bool WINIGetRealm(VELMWINJOIN &join)
{
    if (join.szRealm[0]) {
        VLOG(LOG_INFO, "ads join: use FQDN=%s", join.szRealm);
        return true;
    }
    // The query by name runs only when there is no controller list or none of its entries
    // answered; both ways leave their answer in "adsinfo", which AdsInfoRealm reads.
    bool fetched = join.szPasswordServer[0] && WINIAdsInfoByDCList(join.szPasswordServer) == 0;
    if (!fetched && join.szNetbiosName[0])
        fetched = AdsInfoByName(join.szNetbiosName);
    // Not final: szDomain can still serve as the realm below.
    if (!fetched) {
        VLIBCLog(LOG_ERR, "%s(%d) can't get ads realm", "WINIGetRealm", __LINE__);
    } else {
        std::string realm = velm::AdsInfoRealm();
        // The size must be strictly smaller than the field, which leaves room for the terminator
        // that strcpy writes.
        if (!realm.empty() && realm.size() < sizeof(join.szRealm) &&
            strcasecmp(realm.c_str(), join.szRealm) != 0) {
            strcpy(join.szRealm, realm.c_str());
            VLIBCLog(LOG_INFO, "write realm = %s", join.szRealm);
            VLOG(LOG_INFO, "ads join: get FQDN=%s", join.szRealm);
        }
    }
    if (join.szRealm[0])
        return true;
    // A dot marks a DNS name: "corp.example" is taken as the realm, while "CORP" is not and the
    // ADS attempt ends.
    if (strchr(join.szDomain, '.') && strlen(join.szDomain) < sizeof(join.szRealm)) {
        strcpy(join.szRealm, join.szDomain);
        VLOG(LOG_INFO, "ads join: use FQDN=%s", join.szRealm);
        return true;
    }
    VLIBCLog(LOG_ERR, "%s(%d) ads get FQDN name fail", "WINIGetRealm", __LINE__);
    return false;
}

/* The controllers of the realm into szDCIP, one list line per controller. */
void FindControllers(VELMWINJOIN &join)
{
    VELMWinISearchLDAP(join.szRealm);
    char found[sizeof(join.szDCIP)] = "";
    bool ok = VELMWinIGetKDCIP(found, sizeof(found)) == 1;
    std::string list;
    // Line ends are dropped so that the answer fits on one line: "a,\nb\n" becomes "a,b". The
    // result is never longer than found, which has the size of szDCIP, so the copy below fits.
    for (const char *p = found; ok && *p; p++) {
        if (*p != '\n' && *p != '\r')
            list += *p;
    }
    if (ok && !list.empty() && velm::JoinHostListValid(list.c_str())) {
        strcpy(join.szDCIP, list.c_str());
        VLOG(LOG_INFO, "ads join: get dc ip=%s", join.szDCIP);
    } else {
        // Finding no controller does not stop the join. The emptied field makes FindNetbiosName
        // skip this source and ask with the realm instead.
        join.szDCIP[0] = '\0';
        VLOG_ERR("ads join: dc ip failed");
    }
}

// Fills szNetbiosName unless the record already holds one. The order of sources is the controller
// list, szDCIP from FindControllers, then the realm.
bool FindNetbiosName(VELMWINJOIN &join)
{
    char *name = join.szNetbiosName;
    const size_t cb = sizeof(join.szNetbiosName);
    if (name[0]) {
        VLOG(LOG_INFO, "ads join: use domain netbios name=%s", name);
        return true;
    }
    if (join.szPasswordServer[0] && WINIWorkgroup(name, cb, join.szPasswordServer) == 0)
        VLOG(LOG_INFO, "ads join: get domain netbios name=%s", name);
    // A list without a star ends the search here; szDCIP and the realm are asked only when there
    // is no list or it holds a star.
    if (name[0] || (join.szPasswordServer[0] && !HoldsStar(join.szPasswordServer)))
        return true;
    if (join.szDCIP[0] && WINIWorkgroup(name, cb, join.szDCIP) == 0)
        return true;
    if (WINIWorkgroup(name, cb, join.szRealm) == 0)
        return true;
    VLOG_ERR("ads join: query netbios name failed");
    return false;
}

// The first login writes the listed controllers into the Kerberos configuration. Only a list with
// a star gets a second login without them, where the KDC is looked up in DNS; a fixed list is not
// bypassed.
bool Login(VELMWINJOIN &join)
{
    if (WINIDoKrb5Login(&join, 1) == 0)
        return true;
    if (join.szPasswordServer[0] && HoldsStar(join.szPasswordServer)) {
        if (WINIDoKrb5Login(&join, 0) == 0)
            return true;
        VLOG_ERR("krb5 login without ip failed");
        return false;
    }
    VLOG_ERR("krb5 login with ip failed");
    return false;
}

}  // namespace

namespace velm {

/* The "Realm" of "adsinfo" ("Realm: X"); "" when it cannot be read or used. */
std::string AdsInfoRealm()
{
    PVLIB_SZLIST keys = VLIBCSzListAlloc(512);
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(1024);
    std::string realm;
    int got = -1;
    if (keys && pHash && VLIBCSzListPush(&keys, "Realm") >= 0)
        got = VLIBCFileGetKeys(velm::PrivatePath("adsinfo").c_str(), keys, &pHash, ":");
    if (got < 0) {
        VLIBCLog(LOG_ERR, "%s(%d) can't open file adsinfo, error is [%d]", "WINIGetRealm",
                 __LINE__, VLIBCErrGet());
    } else if (const char *value = VLIBCSzHashGetValue(pHash, "Realm")) {
        // Copied into the string because the hash that holds the value is freed below.
        realm = value;
    }
    VLIBCSzListFree(keys);
    VLIBCSzHashFree(pHash);
    if (got >= 0 && realm.empty())
        VLOG_ERR("get empty realm");
    // The realm comes from a tool's output and later goes into krb5.conf, smb.ads and tool
    // arguments. One that fails the check is returned as "", which callers treat as not found.
    if (!realm.empty() && !velm::JoinRealmValid(realm.c_str())) {
        VLOG_ERR("adsinfo holds a realm that cannot be used");
        realm.clear();
    }
    return realm;
}

// The order of steps matters, since each fills fields of join that later ones read: the realm is
// needed to find controllers, szDCIP helps to find the NetBIOS name, and login and join need them
// all. Fields filled before a failure stay in the caller's record.
int WINIAdsJoin(VELMWINJOIN &join)
{
    VLOG(LOG_INFO, "Use ads join");
    if (!join.szDomain || !join.szUser || !join.szPassword || !*join.szDomain) {
        VLOG_ERR("ads join:invalid parameter");
        return -1;
    }
    if (!WINIGetRealm(join))
        return -1;
    FindControllers(join);
    if (!FindNetbiosName(join))
        return -1;
    // The appliance cannot carry the same NetBIOS name as the domain it joins, so this stops
    // before any login and sets its own state message.
    if (WINIHostNameIsDCName(join.szNetbiosName) == 1) {
        VELMWinState1Set("WINIAdsJoin", kErrWorkgroup);
        return -1;
    }
    // The outcome is not looked at here, so the join goes on either way.
    if (join.szRealm[0])
        CheckDNSHostConflict(join);
    if (!Login(join))
        return -1;
    // The first try is made without LDAP signing. Only when it fails is the whole step, join and
    // configuration, repeated with signing on.
    if (WINIAdsJoinSetConf(&join, 0) != 0 && WINIAdsJoinSetConf(&join, 1) != 0)
        return -1;
    return 0;
}

}  // namespace velm
