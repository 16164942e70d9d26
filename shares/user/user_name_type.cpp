/*
 * Sorts names by their separator; the backslash is tested first, so DOM\a@b is a domain name.
 */
#include <string.h>

#include "user_int.hpp"

int velm::UserNameType(const char *szName)
{
    if (strchr(szName, '\\'))
        return VELM_USER_TYPE_DOMAIN;
    if (strchr(szName, '@'))
        return VELM_USER_TYPE_LDAP;
    return VELM_USER_TYPE_LOCAL;
}
