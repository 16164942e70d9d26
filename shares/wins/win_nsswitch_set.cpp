// The domain's words in the passwd, shadow and group lines of nsswitch.conf: "winbind"
// on or off, and with it on "ldap" again after it, in one rewrite of the file (a part of
// the join's change when one runs).
#include "join_int.hpp"

int VELMWinNsswitchSet(int on)
{
    return velm::NsswitchApply(velm::NsswitchSwitch("winbind", "ldap", on != 0, on == 1),
                               [](const std::string &path, const std::string &text) {
                                   return velm::JoinFileWrite(path, text);
                               });
}
