// "ldap" on or off in the passwd, shadow and group lines ("winbind" again after it), in one
// rewrite of nsswitch.conf.
#include "nsswitch_int.hpp"
#include "velm/group.h"
#include "vlib/rewrite.hpp"

int VELMLDAPNsswitchSet(int on)
{
    return velm::NsswitchApply(velm::NsswitchSwitch("ldap", "winbind", on != 0, on == 1),
                               [](const std::string &path, const std::string &text) {
                                   return vlib::ReplaceFile(path.c_str(), text);
                               });
}
