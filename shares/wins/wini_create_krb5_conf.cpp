// "/etc/krb5.conf" for the realm of a join, written whole.
#include <string>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

// DNS lookup of the KDC is off only when a list is used and lookup is not 1. Without a list it
// must stay on, as the realm then has no kdc line to go by.
static std::string Krb5Config(const VELMWINJOIN &join, bool useList, int lookup)
{
    const bool lookupKdc = !useList || lookup == 1;
    std::string text = "[libdefaults]\n";
    text += std::string("\tdefault_realm = ") + join.szRealm + "\n";
    text += "\tdns_lookup_realm = true\n";
    text += std::string("\tdns_lookup_kdc = ") + (lookupKdc ? "true" : "false") + "\n\n";
    text += "[realms]\n";
    text += std::string("\t") + join.szRealm + " = {\n";
    if (useList) {
        for (const std::string &kdc : velm::ControllerEntries(join.szPasswordServer, true))
            text += "\t\tkdc = " + kdc + "\n";
    }
    text += "\t}\n";
    return text;
}

// Returns 1 on success, not 0, and -1 on failure; Login in the Kerberos step compares with 1.
int WINICreateKrb5Conf(const VELMWINJOIN *pJoin, int useList, int lookup)
{
    VLIB_CHECK_ARG(nullptr != pJoin, -1);
    VELMWINJOIN join;
    // Termination is checked before szRealm is read as a string.
    if (!velm::JoinRecordTerminated(*pJoin) || !velm::JoinRealmValid(pJoin->szRealm) ||
        !velm::JoinRecordUsable(*pJoin, join)) {
        VLOG_ERR("krb5 conf: bad realm or controller list");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        // An empty controller list counts as no list even when useList is set, which keeps KDC
        // lookup on.
        const bool list = useList && join.szPasswordServer[0];
        const std::string conf = vlib::rooted(velm::kKrb5Conf);
        if (velm::JoinFileWrite(conf, Krb5Config(join, list, lookup)) != 0)
            return -1;
        return 1;
    });
}
