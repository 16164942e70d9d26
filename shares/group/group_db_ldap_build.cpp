/*
 * Feeds the rooted ldap_group list to LdapListBuild, with entries shaped like /etc/group lines:
 * "staff:x:-1:".
 */
#include "user/user_int.hpp"
#include "velm/group.h"
#include "vlib/root.h"

int GroupDBLDAPBuild(VLIB_BDB *pNameDb)
{
    return velm::NoThrow([&] {
        return velm::LdapListBuild(pNameDb,
                                   vlib::rooted("/usr/velm/etc/private/ldap_group").c_str(),
                                   "%s:x:-1:", 256, "ldap group");
    });
}
