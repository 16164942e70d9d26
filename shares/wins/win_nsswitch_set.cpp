// The domain's words in the passwd, shadow and group lines of nsswitch.conf: "winbind"
// on or off, and with it on "ldap" again after it.
#include "join_int.hpp"
#include "velm/group.h"

int VELMWinNsswitchSet(int on)
{
    const char *databases[] = {"passwd", "shadow", "group"};
    for (const char *db : databases) {
        if (VELMLDAPNssSet(db, "ldap", 0) != 0)
            return -1;
    }
    for (const char *db : databases) {
        if (VELMLDAPNssSet(db, "winbind", on) != 0)
            return -1;
    }
    if (on == 1) {
        for (const char *db : databases) {
            if (VELMLDAPNssSet(db, "ldap", 1) != 0)
                return -1;
        }
    }
    return 0;
}
