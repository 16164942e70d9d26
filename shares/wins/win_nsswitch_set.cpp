// The domain's words in the passwd, shadow and group lines of nsswitch.conf: "winbind"
// on or off, and with it on "ldap" again after it, in one rewrite of the file (a part of
// the join's change when one runs). A box still bound to a directory keeps "ldap" when
// winbind goes (a leave, a workgroup rename).
#include "join_int.hpp"
#include "user/user_int.hpp"

int VELMWinNsswitchSet(int on)
{
    const bool ldapAgain = on == 1 || (on == 0 && velm::LdapBinded());
    return velm::NsswitchApply(velm::NsswitchSwitch("winbind", "ldap", on != 0, ldapAgain),
                               [](const std::string &path, const std::string &text) {
                                   return velm::JoinFileWrite(path, text);
                               });
}
