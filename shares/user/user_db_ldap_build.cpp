/*
 * Adds the directory user list to the name file, using a passwd-shaped line with -1 for both ids.
 */
#include "user_int.hpp"
#include "vlib/root.h"

int UserDBLDAPBuild(VLIB_BDB *pNameDb)
{
    return velm::NoThrow([&] {
        return velm::LdapListBuild(pNameDb,
                                   vlib::rooted("/usr/velm/etc/private/ldap_user").c_str(),
                                   "%s:x:-1:-1:::", 984, "LDAP user");
    });
}
