#include "velm/group.h"

int VELMLDAPNsswitchSet(int on)
{
    static const char *const kDatabases[] = {"passwd", "shadow", "group"};
    for (const char *db : kDatabases)
        if (VELMLDAPNssSet(db, "winbind", 0) != 0)
            return -1;
    for (const char *db : kDatabases)
        if (VELMLDAPNssSet(db, "ldap", on) != 0)
            return -1;
    if (on == 1)
        for (const char *db : kDatabases)
            if (VELMLDAPNssSet(db, "winbind", 1) != 0)
                return -1;
    return 0;
}
